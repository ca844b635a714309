"""The real `sf` against the preparation orgs: Bulk API 2.0 upserts with chosen failing rows and their results
file, `= null` counts and Id lists, and a deployed external-ID field that joins the describe and the Profile."""

import os
import tempfile
import unittest

from simorg import bulk_ingest
from simorg.harness import DEFAULT_FIXTURES
from simorg.testing import SimulatorTestCase, make_sfdx_project, read_file, write_file

PREP_FIXTURES = os.path.join(os.path.dirname(DEFAULT_FIXTURES), "prep_orgs")

FIELD = """<?xml version="1.0" encoding="UTF-8"?>
<CustomField xmlns="http://soap.sforce.com/2006/04/metadata">
    <fullName>TideloomExternalId__c</fullName>
    <externalId>true</externalId>
    <label>Tideloom External ID</label>
    <length>18</length>
    <type>Text</type>
    <unique>true</unique>
</CustomField>
"""

PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<Profile xmlns="http://soap.sforce.com/2006/04/metadata">
    <fieldPermissions>
        <editable>true</editable>
        <field>CostBook.TideloomExternalId__c</field>
        <readable>true</readable>
    </fieldPermissions>
</Profile>
"""


class PreparationOrgsTest(SimulatorTestCase):
    fixtures = PREP_FIXTURES

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        super().setUpClass()

    @classmethod
    def prepare(cls, sim):
        bulk_ingest.fail_rows(sim.org("src"), "CostBook", "DUPLICATE_VALUE:duplicate value found",
                              ["0hc5g00000Cb2AAAAA"])
        project = make_sfdx_project(os.path.join(cls.work, "project"))
        write_file(os.path.join(project, "force-app/objects/CostBook/fields/TideloomExternalId__c.field-meta.xml"),
                   FIELD)
        write_file(os.path.join(project, "force-app/profiles/Admin.profile-meta.xml"), PROFILE)
        cls.deploy = sim.sf("project", "deploy", "start", "--source-dir", "force-app", "--target-org", "tgt",
                            "--wait", "10", "--json", cwd=project)
        keys = os.path.join(cls.work, "CostBook-keys.csv")
        write_file(keys, "Id,Name\n0hc5g00000Cb1AAAAA,First\n0hc5g00000Cb2AAAAA,Second\n")
        cls.upsert = sim.sf("data", "upsert", "bulk", "--sobject", "CostBook", "--external-id", "Id", "--file", keys,
                            "--line-ending", "LF", "--column-delimiter", "COMMA", "--wait", "10",
                            "--target-org", "src", "--json", cwd=cls.work)
        job = ((cls.upsert.json or {}).get("data") or {}).get("jobId", "none")
        cls.job = job
        cls.results = cls.run_together(
            sim,
            {
                "results": (["data", "bulk", "results", "--job-id", job, "--target-org", "src", "--json"], cls.work),
                "count": (["data", "query", "--query", "SELECT COUNT() FROM Pricebook2 WHERE ErpKey__c = null",
                           "--target-org", "src", "--json"], None),
                "ids": (["data", "query", "--query",
                         "SELECT Id FROM Pricebook2 WHERE ErpKey__c = null ORDER BY Id", "--target-org", "src",
                         "--json"], None),
                "describe": (["sobject", "describe", "--sobject", "CostBook", "--target-org", "tgt", "--json"], None),
                "absent": (["sobject", "describe", "--sobject", "LegalEntity", "--target-org", "tgt", "--json"], None),
            },
        )

    def test_a_failed_row_fails_the_upsert_and_names_the_job(self):
        self.assertEqual(self.upsert.exit_code, 1)
        self.assertEqual(self.upsert.json["name"], "FailedRecordDetailsError")
        self.assertEqual(len(self.job), 18)
        rows = self.sim.org("src").records["CostBook"]
        self.assertEqual([r["Name"] for r in rows], ["First", "Partner", "Internal"])

    def test_the_results_command_writes_the_failed_rows_with_their_reasons(self):
        self.assert_success(self.results["results"])
        text = read_file(os.path.join(self.work, f"{self.job}-failed-records.csv"))
        self.assertEqual(text.splitlines()[0], '"sf__Id","sf__Error","Id","Name"')
        self.assertIn('"DUPLICATE_VALUE:duplicate value found","0hc5g00000Cb2AAAAA"', text)

    def test_null_comparisons_count_and_list_the_unkeyed_records(self):
        self.assertEqual(self.assert_success(self.results["count"])["result"]["totalSize"], 2)
        ids = [r["Id"] for r in self.assert_success(self.results["ids"])["result"]["records"]]
        self.assertEqual(ids, ["01s5g00000Pb1AAAAA", "01s5g00000Pb2AAAAA"])

    def test_a_deployed_field_joins_the_describe_and_the_profile(self):
        self.assert_success(self.deploy)
        fields = {f["name"]: f for f in self.assert_success(self.results["describe"])["result"]["fields"]}
        self.assertTrue(fields["TideloomExternalId__c"]["externalId"])
        self.assertTrue(fields["TideloomExternalId__c"]["custom"])
        profile = self.sim.org("tgt").metadata.files["profiles/Admin.profile"].decode("utf-8")
        self.assertIn("<field>CostBook.TideloomExternalId__c</field>", profile)
        # The rest of the Profile stays: the deploy only added a field permission.
        self.assertGreater(len(profile), len(PROFILE))

    def test_an_object_the_org_lacks_is_not_found(self):
        self.assertEqual(self.results["absent"].exit_code, 1)
        self.assertEqual(self.results["absent"].json["name"], "NOT_FOUND")

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


if __name__ == "__main__":
    unittest.main()
