"""The SOQL subset of the simulated org filters, sorts, limits and projects records like an org."""

import os
import unittest

from simorg import soql
from simorg.harness import DEFAULT_FIXTURES
from simorg.org import Org

ROWS = [
    {"Id": "1", "Name": "Acme", "Industry": "Energy", "Rank": 2, "Parent": {"Name": "Holding"}},
    {"Id": "2", "Name": "globex", "Industry": "Retail", "Rank": None, "Parent": None},
    {"Id": "3", "Name": "Initech", "Industry": "Energy", "Rank": 1, "Parent": {"Name": "Holding"}},
    {"Id": "4", "Name": "O'Hara", "Industry": None, "Rank": 3, "Parent": {"Name": "Other"}},
]


class SoqlRunTest(unittest.TestCase):
    def test_where_order_and_limit(self):
        cases = [
            ("SELECT Id FROM Account", ["1", "2", "3", "4"]),
            ("SELECT Id FROM Account WHERE Industry = 'energy'", ["1", "3"]),
            ("SELECT Id FROM Account WHERE Industry = null", ["4"]),
            ("SELECT Id FROM Account WHERE Industry != 'Energy'", ["2", "4"]),
            ("SELECT Id FROM Account WHERE Name IN ('Acme', 'Initech') AND Rank = 1", ["3"]),
            ("SELECT Id FROM Account WHERE Name NOT IN ('Acme')", ["2", "3", "4"]),
            ("SELECT Id FROM Account WHERE Name = 'O\\'Hara'", ["4"]),
            ("SELECT Id FROM Account WHERE Parent.Name = 'Holding'", ["1", "3"]),
            ("select id from Account order by Name", ["1", "2", "3", "4"]),
            ("SELECT Id FROM Account ORDER BY Rank", ["2", "3", "1", "4"]),
            ("SELECT Id FROM Account ORDER BY Industry DESC, Name ASC LIMIT 3", ["2", "1", "3"]),
            ("SELECT Id FROM Account LIMIT 0", []),
        ]
        for text, expected in cases:
            with self.subTest(text):
                self.assertEqual([r["Id"] for r in soql.run(soql.parse(text), ROWS)], expected)

    def test_refused_queries(self):
        cases = [
            "SELECT FROM Account",
            "SELECT Id Account",
            "SELECT Id FROM Account WHERE Name LIKE 'A%'",
            "SELECT Id FROM Account LIMIT -1",
            "SELECT Id FROM Account WHERE Name = 'open",
            "SELECT Id FROM Account GROUP BY Name",
        ]
        for text in cases:
            with self.subTest(text), self.assertRaises(soql.SoqlError) as raised:
                soql.parse(text)
            self.assertEqual(raised.exception.code, "MALFORMED_QUERY")


class OrgQueryTest(unittest.TestCase):
    def setUp(self):
        self.org = Org.from_fixture("src", os.path.join(DEFAULT_FIXTURES, "src"), "token")

    def test_relationship_fields_come_back_nested_with_attributes(self):
        answer, _, _ = self.org.query(
            "SELECT EntityDefinition.QualifiedApiName, QualifiedApiName FROM FieldDefinition "
            "WHERE EntityDefinitionId IN ('Product2') LIMIT 2000",
            tooling=True,
        )
        self.assertEqual(
            answer["records"],
            [
                {"attributes": {"type": "FieldDefinition"},
                 "EntityDefinition": {"attributes": {"type": "EntityDefinition"}, "QualifiedApiName": "Product2"},
                 "QualifiedApiName": qualified}
                for qualified in ("Name", "TideloomExternalId__c")
            ],
        )

    def test_unknown_objects_and_fields_are_refused_with_the_orgs_codes(self):
        cases = [
            ("SELECT Id FROM Nope__c", False, "INVALID_TYPE"),
            ("SELECT Id FROM Account", True, "INVALID_TYPE"),
            ("SELECT Colour__c FROM Account", False, "INVALID_FIELD"),
            ("SELECT Id FROM Account WHERE Colour__c = 'red'", False, "INVALID_FIELD"),
        ]
        for text, tooling, code in cases:
            with self.subTest(text), self.assertRaises(soql.SoqlError) as raised:
                self.org.query(text, tooling)
            self.assertEqual(raised.exception.code, code)

    def test_the_org_answers_for_its_own_organization_and_user(self):
        answer, _, _ = self.org.query("SELECT Id, IsSandbox FROM Organization LIMIT 1", False)
        self.assertEqual((answer["records"][0]["Id"], answer["records"][0]["IsSandbox"]), (self.org.org_id, False))
        answer, _, _ = self.org.query("SELECT ProfileId FROM User WHERE Username = 'ADMIN@source.sim' LIMIT 1", False)
        self.assertEqual(answer["totalSize"], 1)

    def test_permission_containers_follow_the_metadata_with_their_polymorphic_licence(self):
        answer, _, _ = self.org.query(
            "SELECT Id, Name, IsOwnedByProfile, ProfileId, Profile.Name, TYPEOF License WHEN "
            "PermissionSetLicense THEN DeveloperName WHEN UserLicense THEN Name END FROM PermissionSet "
            "WHERE Type != 'Group'",
            False,
        )
        by_name = {
            (r["Profile"]["Name"] if r["IsOwnedByProfile"] else r["Name"]): r for r in answer["records"]
        }
        billing = by_name["Billing"]
        self.assertEqual(billing["Id"], self.org.metadata.component_id("PermissionSet", "Billing"))
        self.assertEqual((billing["ProfileId"], billing["License"]), (None, None))
        admin = next(r for r in answer["records"] if r["IsOwnedByProfile"])
        self.assertEqual(admin["ProfileId"], self.org.metadata.component_id("Profile", "Admin"))
        self.assertEqual(
            admin["License"], {"attributes": {"type": "UserLicense"}, "Name": "Salesforce"}
        )
        for text in ("SELECT TYPEOF License END FROM PermissionSet",
                     "SELECT TYPEOF License WHEN UserLicense Name END FROM PermissionSet"):
            with self.subTest(text), self.assertRaises(soql.SoqlError):
                self.org.query(text, False)


if __name__ == "__main__":
    unittest.main()
