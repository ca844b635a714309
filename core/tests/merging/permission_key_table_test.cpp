// The key table of permission entries: every key found again with its value however its hash
// collides with the others', as the table grows from its first size.
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "documents/permission_models.h"

namespace quillmark::merging {
namespace {

TEST(PermissionKeyTable, FindsEveryKeyAfterGrowingWhateverItsHashCollidesWith) {
  using Key = documents::PermissionKeyTable::Key;
  struct Case {
    std::string_view what;
    // The hash a key is stored under, from its number and its own hash.
    std::uint64_t (*hash)(std::size_t number, std::uint64_t own);
  };
  const Case cases[] = {
      {"own hashes", [](std::size_t, std::uint64_t own) { return own; }},
      {"one hash for all", [](std::size_t, std::uint64_t) { return std::uint64_t{0x1234}; }},
      // One home slot, the upper half that tells slots apart different for each.
      {"one home slot",
       [](std::size_t number, std::uint64_t) { return std::uint64_t{number + 1} << 32; }},
      // Homes spread, every slot's upper half alike: only the entries tell keys apart.
      {"one upper half", [](std::size_t number, std::uint64_t) { return std::uint64_t{number}; }},
  };
  constexpr std::size_t kKeys = 600;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < kKeys / 2; ++i) {
    names.push_back(fmt::format("Object{}__c.Field_{}__c", i % 7, i));
  }
  // Each name under two kinds: two keys.
  const auto key_of = [&](const Case& c, std::size_t number) {
    const documents::PermissionSubjectKind kind =
        number % 2 == 0 ? documents::PermissionSubjectKind::FIELD
                        : documents::PermissionSubjectKind::RECORD_TYPE;
    const Key own = documents::PermissionKeyTable::key(kind, names[number / 2]);
    return Key{own.kind, own.name, c.hash(number, own.hash)};
  };
  for (const Case& c : cases) {
    documents::PermissionKeyTable table;
    for (std::size_t number = 0; number < kKeys; ++number) {
      EXPECT_EQ(table.find(key_of(c, number)), documents::PermissionKeyTable::kNoValue) << c.what;
      table[key_of(c, number)] = static_cast<std::uint32_t>(number);
      if (number == kKeys / 3) {
        // Making room on the way keeps what is there.
        table.reserve(kKeys);
      }
    }
    ASSERT_EQ(table.size(), kKeys) << c.what;
    for (std::size_t number = 0; number < kKeys; ++number) {
      ASSERT_EQ(table.find(key_of(c, number)), number) << c.what << ": key " << number;
      // An existing key is found, not added again.
      ASSERT_EQ(table[key_of(c, number)], number) << c.what << ": key " << number;
    }
    EXPECT_EQ(table.size(), kKeys) << c.what;
    // A name the table lacks, and a present name under a kind it was never added with.
    Key absent = key_of(c, 0);
    absent.name = "Object0__c.Missing__c";
    EXPECT_EQ(table.find(absent), documents::PermissionKeyTable::kNoValue) << c.what;
    absent = key_of(c, 1);
    absent.kind = documents::PermissionSubjectKind::TAB;
    EXPECT_EQ(table.find(absent), documents::PermissionKeyTable::kNoValue) << c.what;
  }
  EXPECT_EQ(documents::PermissionKeyTable().find(
                documents::PermissionKeyTable::key(documents::PermissionSubjectKind::TAB, "T")),
            documents::PermissionKeyTable::kNoValue);
}

} // namespace
} // namespace quillmark::merging
