// What a permission grant is about: a field, an object, an Apex class or page, a tab or a
// record type.
#pragma once

#include <compare>
#include <string>
#include <variant>

namespace quillmark::domain {

struct FieldSubject {
  std::string object;
  std::string field;
  friend auto operator<=>(const FieldSubject&, const FieldSubject&) = default;
};

struct ObjectSubject {
  std::string object;
  friend auto operator<=>(const ObjectSubject&, const ObjectSubject&) = default;
};

struct ApexClassSubject {
  std::string name;
  friend auto operator<=>(const ApexClassSubject&, const ApexClassSubject&) = default;
};

struct ApexPageSubject {
  std::string name;
  friend auto operator<=>(const ApexPageSubject&, const ApexPageSubject&) = default;
};

struct TabSubject {
  std::string name;
  friend auto operator<=>(const TabSubject&, const TabSubject&) = default;
};

struct RecordTypeSubject {
  std::string object;
  std::string record_type;
  friend auto operator<=>(const RecordTypeSubject&, const RecordTypeSubject&) = default;
};

// The alternative order is the subject order: subjects sort by kind in this order, then by
// their texts compared as unsigned bytes, a prefix first (std::string's own order).
using PermissionSubject = std::variant<FieldSubject, ObjectSubject, ApexClassSubject,
                                       ApexPageSubject, TabSubject, RecordTypeSubject>;

} // namespace quillmark::domain
