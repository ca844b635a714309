// The byte-level input and output the framing works on, with descriptor-backed implementations.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quillmark::protocol {

// The text of an input or output failure, as the operating system describes it.
struct StreamError {
  std::string text;
};

// A source of bytes; reading 0 bytes means end of input.
class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual std::expected<std::size_t, StreamError> read_some(std::span<char> buffer) = 0;
};

// A sink of bytes that is flushed after every message.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual std::expected<void, StreamError> write_all(std::string_view bytes) = 0;
  virtual std::expected<void, StreamError> flush() = 0;
};

// Reads a file descriptor it does not own; interrupted reads are retried.
class FdInputStream final : public InputStream {
 public:
  explicit FdInputStream(int fd) : fd_(fd) {}
  std::expected<std::size_t, StreamError> read_some(std::span<char> buffer) override;

 private:
  int fd_;
};

// Writes a file descriptor it does not own, unbuffered, so flushing has nothing left to do.
class FdOutputStream final : public OutputStream {
 public:
  explicit FdOutputStream(int fd) : fd_(fd) {}
  std::expected<void, StreamError> write_all(std::string_view bytes) override;
  std::expected<void, StreamError> flush() override { return {}; }

 private:
  int fd_;
};

} // namespace quillmark::protocol
