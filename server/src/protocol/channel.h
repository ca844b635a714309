// An unbounded first-in-first-out channel with many senders and one receiver.
//
// The receiver sees every value sent before the last sender was released, in order, and then
// learns that the channel is closed; once the receiver is gone every send hands its value back.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quillmark::protocol {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> values;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value, or hands it back when the receiver is gone or this sender was released.
  std::expected<void, T> send(T value) {
    if (!state_) {
      return std::unexpected(std::move(value));
    }
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) {
        return std::unexpected(std::move(value));
      }
      state_->values.push_back(std::move(value));
    }
    state_->changed.notify_one();
    return {};
  }

  void release() {
    if (!state_) {
      return;
    }
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->changed.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  ~Receiver() {
    if (!state_) {
      return;
    }
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->values);
    }
    // `dropped` is released here, outside the lock: its values may own arbitrary resources.
  }

  // The next value, waiting while the channel is empty; std::nullopt once it is closed and
  // drained.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->values.empty() || state_->senders == 0; });
    if (state_->values.empty()) {
      return std::nullopt;
    }
    T value = std::move(state_->values.front());
    state_->values.pop_front();
    return value;
  }

 private:
  std::shared_ptr<ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

} // namespace quillmark::protocol
