"""The real `sf` lists the simulated orgs and runs data and Tooling API queries against them."""

import unittest

from simorg.testing import SimulatorTestCase

DEPENDENCY_QUERY = (
    "SELECT MetadataComponentId, RefMetadataComponentId, RefMetadataComponentType, RefMetadataComponentName "
    "FROM MetadataComponentDependency WHERE MetadataComponentId IN ('01p5g00000AcctS', '01p5g00000AcctT')"
)
REFUSED_QUERY = "SELECT DurableId FROM EntityDefinition WHERE QualifiedApiName IN ('Refused__c')"

FIELD_QUERY = (
    "SELECT EntityDefinition.QualifiedApiName, QualifiedApiName, DataType FROM FieldDefinition "
    "WHERE EntityDefinitionId IN ('Account', 'Product2') LIMIT 2000"
)


class SfQueryTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        sim.fail_queries("src", "Refused__c", "chunk refused", "QUERY_TIMEOUT")
        cls.results = cls.run_together(
            sim,
            {
                "orgs": (["org", "list", "--json"], None),
                "accounts": (
                    ["data", "query", "--query", "SELECT Id, Name FROM Account ORDER BY Name DESC", "--target-org",
                     "src", "--json"],
                    None,
                ),
                "count": (
                    ["data", "query", "--query", "SELECT COUNT() FROM Account WHERE Industry = 'Energy'",
                     "--target-org", "src", "--json"],
                    None,
                ),
                "organization": (
                    ["data", "query", "--query", "SELECT OrganizationType, IsSandbox FROM Organization LIMIT 1",
                     "--target-org", "tgt", "--json"],
                    None,
                ),
                "fields": (
                    ["data", "query", "--query", FIELD_QUERY, "--use-tooling-api", "--target-org", "src", "--json"],
                    None,
                ),
                "dependencies": (
                    ["data", "query", "--query", DEPENDENCY_QUERY, "--use-tooling-api", "--target-org", "src",
                     "--json"],
                    None,
                ),
                "refused": (
                    ["data", "query", "--query", REFUSED_QUERY, "--use-tooling-api", "--target-org", "src", "--json"],
                    None,
                ),
                "bad_field": (
                    ["data", "query", "--query", "SELECT Nope__c FROM Account", "--target-org", "src", "--json"],
                    None,
                ),
            },
        )

    def test_org_list_shows_both_orgs_connected_in_their_groups(self):
        result = self.assert_success(self.results["orgs"])["result"]
        by_alias = {o["alias"]: o for o in result["nonScratchOrgs"]}
        self.assertEqual(sorted(by_alias), ["src", "tgt"])
        self.assertEqual(by_alias["src"]["orgId"], self.sim.org("src").org_id)
        self.assertEqual(by_alias["src"]["instanceUrl"], self.sim.instance_url)
        self.assertEqual(by_alias["tgt"]["instanceApiVersion"], "61.0")
        self.assertEqual({o["connectedStatus"] for o in by_alias.values()}, {"Connected"})
        self.assertEqual([o["alias"] for o in result["sandboxes"]], ["tgt"])

    def test_data_query_answers_selected_fields_in_order(self):
        result = self.assert_success(self.results["accounts"])["result"]
        self.assertEqual([r["Name"] for r in result["records"]], ["Initech", "Globex", "Acme"])
        self.assertEqual(list(result["records"][0]), ["attributes", "Id", "Name"])
        self.assertEqual((result["totalSize"], result["done"]), (3, True))

    def test_count_query_answers_total_size_only(self):
        result = self.assert_success(self.results["count"])["result"]
        self.assertEqual((result["totalSize"], result["records"]), (2, []))

    def test_organization_query_reads_the_orgs_own_kind(self):
        record = self.assert_success(self.results["organization"])["result"]["records"][0]
        self.assertEqual((record["OrganizationType"], record["IsSandbox"]), ("Enterprise Edition", True))

    def test_tooling_query_follows_relationships(self):
        records = self.assert_success(self.results["fields"])["result"]["records"]
        pairs = [(r["EntityDefinition"]["QualifiedApiName"], r["QualifiedApiName"]) for r in records]
        self.assertIn(("Product2", "TideloomExternalId__c"), pairs)
        self.assertEqual(len(pairs), 5)
        self.assertEqual(records[-1]["DataType"], "Text(80) (External ID)")

    def test_tooling_ids_match_in_their_fifteen_character_form(self):
        records = self.assert_success(self.results["dependencies"])["result"]["records"]
        pairs = sorted((r["MetadataComponentId"], r["RefMetadataComponentName"]) for r in records)
        self.assertEqual(
            pairs,
            [("01p5g00000AcctSAAA", "Region"), ("01p5g00000AcctSAAA", "Status"), ("01p5g00000AcctTAAA", "AccountService")],
        )

    def test_a_configured_query_failure_answers_its_error(self):
        result = self.results["refused"]
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.json["name"], "QUERY_TIMEOUT")
        self.assertIn("chunk refused", result.json["message"])

    def test_unknown_field_gives_the_cli_error_envelope(self):
        result = self.results["bad_field"]
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.json["name"], "INVALID_FIELD")
        self.assertIn("No such column 'Nope__c' on entity 'Account'", result.json["message"])

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


if __name__ == "__main__":
    unittest.main()
