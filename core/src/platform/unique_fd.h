// An owned file descriptor: closed exactly once, when dropped or closed explicitly.
#pragma once

#include <utility>

#include <unistd.h>

namespace quillmark::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }

  // Closes now and reports the result: some file systems report a failed write-back only here.
  bool close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

  void reset() {
    if (fd_ >= 0) {
      // Not retried on EINTR: on Linux the descriptor is released even then, and a retry
      // could close a descriptor another thread has just been given.
      ::close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

} // namespace quillmark::platform
