// The display text of a permission subject.
#include "domain/permission_document.h"

#include <variant>

namespace quillmark::domain {

namespace {

// One overload per PermissionSubject alternative; std::visit will not compile if an alternative is
// added without one.
struct SubjectText {
  // FieldSubject{"Account", "Rating__c"} gives "Account.Rating__c"; the texts are joined as
  // stored, with no trimming or case change.
  std::string operator()(const FieldSubject& s) const { return s.object + "." + s.field; }
  std::string operator()(const ObjectSubject& s) const { return s.object; }
  std::string operator()(const ApexClassSubject& s) const { return s.name; }
  std::string operator()(const ApexPageSubject& s) const { return s.name; }
  std::string operator()(const TabSubject& s) const { return s.name; }
  std::string operator()(const RecordTypeSubject& s) const {
    return s.object + "." + s.record_type;
  }
};

} // namespace

std::string format_permission_subject(const PermissionSubject& subject) {
  return std::visit(SubjectText{}, subject);
}

} // namespace quillmark::domain
