"""The real `sf` describes objects and lists metadata components of the simulated orgs."""

import unittest

from simorg.testing import SimulatorTestCase


class SfDescribeAndListingTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        cls.results = cls.run_together(
            sim,
            {
                "describe": (["sobject", "describe", "--sobject", "Account", "--target-org", "src", "--json"], None),
                "describe_missing": (
                    ["sobject", "describe", "--sobject", "Nope__c", "--target-org", "src", "--json"],
                    None,
                ),
                "classes": (
                    ["org", "list", "metadata", "--metadata-type", "ApexClass", "--target-org", "src", "--json"],
                    None,
                ),
                "fields": (
                    ["org", "list", "metadata", "--metadata-type", "CustomField", "--target-org", "tgt", "--json"],
                    None,
                ),
            },
        )

    def test_describe_fills_every_field_attribute(self):
        result = self.assert_success(self.results["describe"])["result"]
        self.assertEqual(result["name"], "Account")
        parent = next(f for f in result["fields"] if f["name"] == "ParentId")
        self.assertEqual((parent["type"], parent["referenceTo"], parent["relationshipName"]),
                         ("reference", ["Account"], "Parent"))
        region = next(f for f in result["fields"] if f["name"] == "Region__c")
        self.assertEqual((region["custom"], region["length"], region["createable"]), (True, 40, True))

    def test_describe_of_a_missing_object_is_not_found(self):
        result = self.results["describe_missing"]
        self.assertEqual(result.exit_code, 1)
        self.assertEqual((result.json["name"], result.json["data"]["errorCode"]), ("NOT_FOUND", "NOT_FOUND"))

    def test_apex_classes_are_listed_with_ids_and_package_state(self):
        entries = {e["fullName"]: e for e in self.assert_success(self.results["classes"])["result"]}
        self.assertEqual(sorted(entries), ["AccountService", "AccountServiceTest", "ns__Helper"])
        self.assertEqual(entries["AccountService"]["id"], "01p5g00000AcctSAAA")
        self.assertEqual(entries["AccountService"]["manageableState"], "unmanaged")
        self.assertNotIn("namespacePrefix", entries["AccountService"])
        self.assertEqual((entries["ns__Helper"]["namespacePrefix"], entries["ns__Helper"]["manageableState"]),
                         ("ns", "installed"))

    def test_custom_fields_are_listed_from_the_object_files_of_that_org(self):
        entries = self.assert_success(self.results["fields"])["result"]
        self.assertEqual([(e["fullName"], e["fileName"]) for e in entries], [("Account.Tier__c", "objects/Account.object")])

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


if __name__ == "__main__":
    unittest.main()
