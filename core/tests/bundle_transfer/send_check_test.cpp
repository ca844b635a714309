// The decision before sending: refusals, matching by key value and natural key, and the fields
// an update carries.
#include <gtest/gtest.h>

#include "bundle_transfer/send_check.h"
#include "fake_record_port.h"

namespace quillmark::bundle_transfer {
namespace {

using testing::describe_of;
using testing::external_id_field;
using testing::plain_field;
using testing::reference_field;

constexpr std::string_view kSourceId = "01t000000000001AAA";
constexpr std::string_view kSourceKey = "AAA100000000000t10";

struct CheckFixture {
  CheckFixture() {
    // The false second argument marks StockKeepingUnit as not updateable, so a difference in it is
    // reported on an UnchangedDecision instead of being carried in an update (see the
    // not-updateable case below).
    const cli::SObjectDescribe product = describe_of(
        "Product2",
        {plain_field("Name"), plain_field("Family"), plain_field("StockKeepingUnit", false),
         reference_field("BasedOnId", "BasedOn"), external_id_field("TideloomExternalId__c")});
    schemas.target.emplace("Product2", product);
    schemas.source.emplace("Product2", product);
    // The key field is an external id, so an empty key value in a target copy gets the source key
    // value stamped into the update; a MatchingField key is never stamped (see
    // MatchingFieldsAreNeverStamped).
    schemas.key_fields.emplace(
        "Product2", TransferKeyField{"TideloomExternalId__c", TransferKeyKind::ExternalId});
    const cli::SObjectDescribe component =
        describe_of("ProductRelatedComponent",
                    {reference_field("ParentProductId", "ParentProduct"),
                     reference_field("ChildProductId", "ChildProduct"),
                     reference_field("ProductComponentGroupId", "ProductComponentGroup"),
                     reference_field("ProductRelationshipTypeId", "ProductRelationshipType"),
                     plain_field("Quantity")});
    schemas.target.emplace("ProductRelatedComponent", component);
    schemas.source.emplace("ProductRelatedComponent", component);

    record.key = ProductKey{"Kit"};
    record.fields = {{"Family", "Bikes"}, {"StockKeepingUnit", "SKU-1"}};
    // The reference resolves through target_ids to "0ZL-frames", which is the value matching_copy
    // holds, so the default copy needs no repointing.
    record.references = {{"BasedOnId", ClassificationKey{"Frames"}}};
    // Exactly one source row: no rows gives gone_from_source, and two rows give an ambiguous
    // refusal.
    source[record.key] = {source_row()};
  }

  static OrgRecord source_row() {
    OrgRecord row;
    // The row carries only this Id and no key_value, yet the check still finds the copy indexed
    // under kSourceKey, as KeyValueMatchWinsOverTheNaturalKey shows.
    row.id = std::string(kSourceId);
    return row;
  }

  // A target copy that matches the record in everything.
  static OrgRecord matching_copy(std::string id) {
    OrgRecord row;
    row.id = std::move(id);
    // The key value already equals the source's, so the external key field is never stamped for
    // this copy.
    row.key_value = std::string(kSourceKey);
    row.values = {{"Family", "Bikes"}, {"StockKeepingUnit", "SKU-1"}};
    row.reference_ids = {{"BasedOnId", "0ZL-frames"}};
    return row;
  }

  SendDecision check() const {
    // The inputs are built afresh from the fixture's members on each call, so a test can change
    // any member between two checks.
    return check_before_sending(
        record, SendCheckInputs{schemas, source, target, key_index, target_ids, reference_data});
  }

  TransferSchemas schemas;
  TransferRecord record;
  RecordsByNaturalKey source;
  RecordsByNaturalKey target;
  TargetKeyIndex key_index;
  // This is the only way the record's ClassificationKey reference resolves; clearing it leaves
  // BasedOnId unresolved.
  TargetIds target_ids{{ClassificationKey{"Frames"}, "0ZL-frames"}};
  TransferReferenceData reference_data;
};

// A slot is the object, the key field and the value, and it addresses key_index.
KeyValueSlot external_slot(std::string value) {
  return {"Product2", "TideloomExternalId__c", std::move(value)};
}

// Each block checks one refusal with the later conditions also present, which shows the order: a
// missing field before an empty source, and source ambiguity even when the target has a match.
TEST(SendCheck, RefusalsComeBeforeAnyMatching) {
  {
    CheckFixture f;
    // Colour is absent from the target describe, and the source is also cleared, so the field
    // check must come before the source lookup.
    f.record.fields["Colour"] = "red";
    f.source.clear();
    EXPECT_EQ(f.check(),
              (SendDecision{RefuseDecision{"the target no longer has the field Product2.Colour",
                                           {},
                                           RefuseReason::missing_field}}));
  }
  {
    CheckFixture f;
    f.source.clear();
    EXPECT_EQ(f.check(),
              (SendDecision{RefuseDecision{
                  "it no longer exists in the source", {}, RefuseReason::gone_from_source}}));
  }
  {
    CheckFixture f;
    // Two source rows plus a single matching target copy still refuse, because source ambiguity is
    // checked before any target matching; the refusal lists no target ids.
    f.source[f.record.key].push_back(CheckFixture::source_row());
    f.target[f.record.key] = {CheckFixture::matching_copy("t1")};
    EXPECT_EQ(f.check(),
              (SendDecision{RefuseDecision{
                  "Product2 Kit matches 2 records in the source", {}, RefuseReason::ambiguous}}));
  }
}

TEST(SendCheck, KeyValueMatchWinsOverTheNaturalKey) {
  CheckFixture f;
  // The copy was renamed in the target, so only its external key finds it.
  f.key_index[external_slot(std::string(kSourceKey))] = {CheckFixture::matching_copy("t-key")};
  // A natural-key match exists too, but the decision names t-key, so the key-value lookup is tried
  // first.
  f.target[f.record.key] = {CheckFixture::matching_copy("t-name")};
  EXPECT_EQ(f.check(), (SendDecision{UnchangedDecision{"t-key", {}, {}}}));

  // With key_value set to LEGACY, hits under both LEGACY and kSourceKey are combined, so t-key and
  // t-legacy together make the match ambiguous, with both ids listed.
  f.source[f.record.key][0].key_value = "LEGACY";
  f.key_index[external_slot("LEGACY")] = {CheckFixture::matching_copy("t-legacy")};
  EXPECT_EQ(f.check(), (SendDecision{RefuseDecision{"Product2 Kit matches 2 records in the target",
                                                    {"t-key", "t-legacy"},
                                                    RefuseReason::ambiguous}}));
}

TEST(SendCheck, NaturalKeyIsTheFallback) {
  CheckFixture f;
  f.source[f.record.key][0].id = "01t000000000001";
  // A blank key_value and a different Id mean the kSourceKey index entry is no longer hit, so with
  // no natural-key match in the target the record proceeds.
  f.source[f.record.key][0].key_value = "  ";
  f.key_index[external_slot(std::string(kSourceKey))] = {CheckFixture::matching_copy("t-key")};
  EXPECT_EQ(f.check(), (SendDecision{ProceedDecision{}}));

  // One natural-key match that agrees in every field and reference gives Unchanged.
  f.target[f.record.key] = {CheckFixture::matching_copy("t1")};
  EXPECT_EQ(f.check(), (SendDecision{UnchangedDecision{"t1", {}, {}}}));

  f.target[f.record.key].push_back(CheckFixture::matching_copy("t2"));
  EXPECT_EQ(f.check(), (SendDecision{RefuseDecision{"Product2 Kit matches 2 records in the target",
                                                    {"t1", "t2"},
                                                    RefuseReason::ambiguous}}));
}

// The second member of an UpdateDecision holds the field values to write, and the last member
// holds two lists: references the update repoints, then references that did not resolve.
TEST(SendCheck, AnUpdateCarriesWhatDiffers) {
  struct Case {
    std::string_view name;
    void (*change)(OrgRecord& copy, CheckFixture& f);
    SendDecision expected;
  };
  const Case cases[] = {
      {"key field empty in the target",
       [](OrgRecord& copy, CheckFixture&) { copy.key_value.reset(); },
       UpdateDecision{"t1", {{"TideloomExternalId__c", std::string(kSourceKey)}}, {}, {}}},
      {"updateable field differs",
       [](OrgRecord& copy, CheckFixture&) { copy.values["Family"] = "Old"; },
       UpdateDecision{"t1", {{"Family", "Bikes"}}, {}, {}}},
      {"field missing from the copy counts as different",
       [](OrgRecord& copy, CheckFixture&) { copy.values.erase("Family"); },
       UpdateDecision{"t1", {{"Family", "Bikes"}}, {}, {}}},
      {"not updateable field differs",
       [](OrgRecord& copy, CheckFixture&) { copy.values["StockKeepingUnit"] = "OLD"; },
       UnchangedDecision{"t1", {"StockKeepingUnit"}, {}}},
      {"reference points elsewhere",
       [](OrgRecord& copy, CheckFixture&) { copy.reference_ids["BasedOnId"] = "0ZL-old"; },
       UpdateDecision{"t1", {{"BasedOnId", "0ZL-frames"}}, {}, {{"BasedOnId"}, {}}}},
      {"reference unresolved", [](OrgRecord&, CheckFixture& f) { f.target_ids.clear(); },
       UnchangedDecision{"t1", {}, {{}, {"BasedOnId"}}}},
      {"dangling reference repointed is no problem",
       [](OrgRecord& copy, CheckFixture&) {
         // A dangling reference that the update repoints does not cause a refusal.
         copy.reference_ids["BasedOnId"] = "0ZL-gone";
         copy.dangling_references = {"BasedOnId"};
       },
       UpdateDecision{"t1", {{"BasedOnId", "0ZL-frames"}}, {}, {{"BasedOnId"}, {}}}},
  };
  for (const Case& c : cases) {
    // A fresh fixture for each case keeps a case's changes to f from reaching the next case.
    CheckFixture f;
    OrgRecord copy = CheckFixture::matching_copy("t1");
    c.change(copy, f);
    f.target[f.record.key] = {copy};
    EXPECT_EQ(f.check(), c.expected) << c.name;
  }
}

// Only the Kit reference resolves. ParentProductId already equals the resolved id, so the update
// would not touch it, and the group and type fields are not among the record's references.
// ChildProductId stays dangling because Wheel does not resolve.
TEST(SendCheck, DanglingReferencesTheUpdateLeavesAloneRefuseTheRecord) {
  CheckFixture f;
  f.record.key = RelatedComponentKey{"Kit", "Wheel", std::nullopt};
  f.record.fields = {{"Quantity", "2"}};
  f.record.references = {{"ParentProductId", ProductKey{"Kit"}},
                         {"ChildProductId", ProductKey{"Wheel"}}};
  f.source[f.record.key] = {CheckFixture::source_row()};
  // Only Kit has a target id; Wheel does not, so ChildProductId cannot be repointed.
  f.target_ids = {{ProductKey{"Kit"}, "01t-kit"}};
  OrgRecord copy;
  copy.id = "0dS1";
  copy.values = {{"Quantity", "2"}};
  copy.reference_ids = {{"ParentProductId", "01t-kit"}, {"ChildProductId", "01t-gone"}};
  copy.dangling_references = {"ParentProductId", "ProductComponentGroupId", "ChildProductId",
                              "ProductRelationshipTypeId"};
  f.target[f.record.key] = {copy};

  const SendDecision decision = f.check();
  ASSERT_TRUE(std::holds_alternative<RefuseDanglingDecision>(decision));
  const auto& refused = std::get<RefuseDanglingDecision>(decision);
  EXPECT_EQ(refused.target_id, "0dS1");
  // The problem text groups the dangling fields into clauses by cause, in their order in
  // dangling_references: those the update would leave alone come first, then those whose reference
  // did not resolve.
  EXPECT_EQ(refused.problem,
            "the target's copy points at a record the target does not have in ParentProductId, "
            "ProductComponentGroupId, ProductRelationshipTypeId, and this update would not "
            "replace it; the target refuses every save of such a record; the target's copy "
            "points at a record the target does not have in ChildProductId, and the reference "
            "did not resolve in the target, so this update could not replace it; the target "
            "refuses every save of such a record");
  // The message prefixes each clause with "not sent" and appends advice that depends on the cause.
  EXPECT_EQ(refused.message,
            "not sent: the target's copy points at a record the target does not have in "
            "ParentProductId, ProductComponentGroupId, ProductRelationshipTypeId, and this "
            "update would not replace it; the target refuses every save of such a record \u2014 "
            "fix or delete it in the target by hand; not sent: the target's copy points at a "
            "record the target does not have in ChildProductId, and the reference did not "
            "resolve in the target, so this update could not replace it; the target refuses "
            "every save of such a record \u2014 fix the reference's own row in this result, or "
            "the record in the target by hand");
}

TEST(SendCheck, MatchingFieldsAreNeverStamped) {
  CheckFixture f;
  // With a MatchingField key, an empty key value in the copy is not stamped, unlike the ExternalId
  // case in AnUpdateCarriesWhatDiffers.
  f.schemas.key_fields["Product2"] = TransferKeyField{"Legacy__c", TransferKeyKind::MatchingField};
  OrgRecord copy = CheckFixture::matching_copy("t1");
  copy.key_value.reset();
  f.target[f.record.key] = {copy};
  EXPECT_EQ(f.check(), (SendDecision{UnchangedDecision{"t1", {}, {}}}));
}

} // namespace
} // namespace quillmark::bundle_transfer
