// The order of permission subjects, which every map of grants iterates in.
#include <set>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/permission_subject.h"

namespace quillmark::domain {
namespace {

TEST(PermissionSubject, OrderedByKindThenTextsAsUnsignedBytes) {
  const std::set<PermissionSubject> subjects = {
      RecordTypeSubject{"Account", "Business"},
      TabSubject{"standard-Account"},
      ApexPageSubject{"Home"},
      ApexClassSubject{"Zeta"},
      ApexClassSubject{"Alpha"},
      ObjectSubject{"Account"},
      FieldSubject{"Account", "Name__c"},
      FieldSubject{"Account", "Name"},
      FieldSubject{"Account", "name"},
      FieldSubject{"Acc", "Z"},
      // A byte above 0x7f sorts after every ASCII letter.
      FieldSubject{"\xc3\x89tude__c", "A"},
  };
  const std::vector<PermissionSubject> expected = {
      FieldSubject{"Acc", "Z"},
      FieldSubject{"Account", "Name"},
      FieldSubject{"Account", "Name__c"},
      FieldSubject{"Account", "name"},
      FieldSubject{"\xc3\x89tude__c", "A"},
      ObjectSubject{"Account"},
      ApexClassSubject{"Alpha"},
      ApexClassSubject{"Zeta"},
      ApexPageSubject{"Home"},
      TabSubject{"standard-Account"},
      RecordTypeSubject{"Account", "Business"},
  };
  EXPECT_THAT(std::vector<PermissionSubject>(subjects.begin(), subjects.end()),
              ::testing::ElementsAreArray(expected));
}

TEST(PermissionSubject, SameTextsOfDifferentKindsAreDifferentSubjects) {
  EXPECT_NE(PermissionSubject{ApexClassSubject{"Home"}},
            PermissionSubject{ApexPageSubject{"Home"}});
  EXPECT_LT(PermissionSubject{ApexClassSubject{"Zeta"}},
            PermissionSubject{ApexPageSubject{"Alpha"}});
}

} // namespace
} // namespace quillmark::domain
