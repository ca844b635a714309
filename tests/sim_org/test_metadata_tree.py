"""The simulated org's metadata tree lists, cuts out and merges components as the Metadata API does."""

import os
import unittest

from simorg.harness import DEFAULT_FIXTURES
from simorg.metadata_tree import MetadataTree, manifest_types, package_xml

ACCOUNT_WITH_NEW_FIELD = b"""<?xml version="1.0" encoding="UTF-8"?>
<CustomObject xmlns="http://soap.sforce.com/2006/04/metadata">
    <fields><fullName>Region__c</fullName><label>Area</label><type>Text</type></fields>
    <fields><fullName>Score__c</fullName><label>Score</label><type>Number</type></fields>
</CustomObject>
"""


class MetadataTreeTest(unittest.TestCase):
    def setUp(self):
        self.tree = MetadataTree.load(os.path.join(DEFAULT_FIXTURES, "src", "metadata"))

    def test_components_of_each_kind_of_type(self):
        cases = [
            ("ApexClass", ["AccountService", "AccountServiceTest", "ns__Helper"]),
            ("CustomObject", ["Account", "Alert__e", "Invoice__c", "Rate__mdt"]),
            ("CustomField", ["Account.Region__c", "Account.Tier__c", "Invoice__c.Amount__c"]),
            ("ValidationRule", ["Account.Region_Required"]),
            ("Layout", ["Account-Account Layout"]),
            ("Flow", ["Route_Invoices"]),
            ("LightningComponentBundle", ["invoiceCard"]),
            ("NotAType", []),
        ]
        for type_name, names in cases:
            with self.subTest(type_name):
                self.assertEqual([c.full_name for c in self.tree.components(type_name)], names)

    def test_selecting_children_cuts_the_object_file_down_to_them(self):
        chosen, missing = self.tree.select({"CustomField": ["Account.Tier__c", "Account.Nope__c"], "ApexClass": ["*"]})
        self.assertEqual(missing, [("CustomField", "Account.Nope__c")])
        files = self.tree.extract(chosen)
        self.assertIn(b"<fullName>Tier__c</fullName>", files["objects/Account.object"])
        self.assertNotIn(b"Region__c", files["objects/Account.object"])
        self.assertNotIn(b"validationRules", files["objects/Account.object"])
        self.assertIn("classes/ns__Helper.cls-meta.xml", files)

    def test_a_whole_object_wins_over_its_children(self):
        chosen, _ = self.tree.select({"CustomObject": ["Account"], "CustomField": ["Account.Tier__c"]})
        self.assertEqual(self.tree.extract(chosen)["objects/Account.object"], self.tree.files["objects/Account.object"])

    def test_deploying_an_object_file_merges_child_by_child(self):
        self.tree.apply({"objects/Account.object": ACCOUNT_WITH_NEW_FIELD})
        fields = {c.full_name for c in self.tree.components("CustomField") if c.full_name.startswith("Account.")}
        self.assertEqual(fields, {"Account.Region__c", "Account.Tier__c", "Account.Score__c"})
        self.assertIn(b"<label>Area</label>", self.tree.files["objects/Account.object"])
        self.assertEqual([c.full_name for c in self.tree.components("ValidationRule")], ["Account.Region_Required"])

    def test_deleting_a_child_or_a_file_component(self):
        chosen, _ = self.tree.select({"CustomField": ["Account.Tier__c"], "ApexClass": ["AccountService"]})
        for component in chosen:
            self.tree.delete(component)
        self.assertEqual([c.full_name for c in self.tree.components("CustomField")][:1], ["Account.Region__c"])
        self.assertNotIn("classes/AccountService.cls-meta.xml", self.tree.files)

    def test_package_xml_round_trips(self):
        chosen, _ = self.tree.select({"CustomField": ["*"], "Layout": ["Account-Account Layout"]})
        types = manifest_types(package_xml(chosen, "62.0"))
        self.assertEqual(types["Layout"], ["Account-Account Layout"])
        self.assertEqual(len(types["CustomField"]), 3)


if __name__ == "__main__":
    unittest.main()
