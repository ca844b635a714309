// The failure of carrying permissions across: the operation was cancelled, or one complete
// sentence for the user.
#pragma once

#include <string>
#include <variant>

namespace quillmark::merging {

struct PermissionTransferError {
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };
  struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
  };

  std::variant<Cancelled, Message> value;

  static PermissionTransferError cancelled() { return {Cancelled{}}; }
  static PermissionTransferError message(std::string text) { return {Message{std::move(text)}}; }

  friend bool operator==(const PermissionTransferError&, const PermissionTransferError&) = default;
};

} // namespace quillmark::merging
