"""The real `sf api request rest` reads and writes records of a simulated org; expired sessions fail as in an org."""

import json
import os
import unittest

from simorg.testing import SimulatorTestCase, write_file


class SfRestRequestTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        bodies = {
            "create": {"allOrNone": False, "records": [
                {"attributes": {"type": "Product2"}, "Name": "Gadget", "Type": "Bundle"},
                {"attributes": {"type": "Product2"}, "Name": "Broken", "Colour__c": "red"}]},
            "update": {"Industry": "Media"},
            "delete": {},
        }
        paths = {}
        for name, body in bodies.items():
            paths[name] = os.path.join(sim.home, f"{name}.json")
            write_file(paths[name], json.dumps(body))
        rest = ["api", "request", "rest"]
        cls.results = cls.run_together(
            sim,
            {
                "get": (rest + ["/services/data/v62.0/query?q=SELECT+Name+FROM+Account+WHERE+Region__c+=+'APAC'",
                                "--target-org", "src"], None),
                "missing": (rest + ["/services/data/v62.0/sobjects/Nope/describe", "--include", "--target-org", "src"],
                            None),
                "create": (rest + ["/services/data/v61.0/composite/sobjects", "--method", "POST",
                                   "--body", "@" + paths["create"], "--target-org", "tgt"], None),
                "update": (rest + ["/services/data/v62.0/sobjects/Account/0015g00000AcmeAAAA", "--method", "PATCH",
                                   "--body", "@" + paths["update"], "--include", "--target-org", "src"], None),
                "delete": (rest + ["/services/data/v62.0/composite/sobjects?ids=0015g00000GlobxAAA,001000000000000AAA"
                                   "&allOrNone=false", "--method", "DELETE", "--body", "@" + paths["delete"],
                                   "--target-org", "src"], None),
            },
        )

    def test_get_prints_the_raw_body(self):
        result = self.results["get"]
        self.assertEqual(result.exit_code, 0, result.stderr)
        self.assertEqual([r["Name"] for r in json.loads(result.stdout)["records"]], ["Initech"])

    def test_an_http_error_exits_1_and_include_shows_the_status_line(self):
        result = self.results["missing"]
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.stdout.splitlines()[0], "HTTP/1.1 404")
        self.assertIn('"errorCode": "NOT_FOUND"', result.stdout)

    def test_composite_create_answers_per_record_and_stores_the_good_ones(self):
        outcomes = json.loads(self.results["create"].stdout)
        self.assertTrue(outcomes[0]["success"])
        self.assertEqual(outcomes[1]["errors"][0]["statusCode"], "INVALID_FIELD")
        stored = [r for r in self.sim.org("tgt").records["Product2"] if r["Id"] == outcomes[0]["id"]]
        self.assertEqual(stored[0]["Name"], "Gadget")

    def test_patch_updates_the_record_with_no_content(self):
        result = self.results["update"]
        self.assertEqual(result.stdout.splitlines()[0], "HTTP/1.1 204", result.stdout + result.stderr)
        acme = next(r for r in self.sim.org("src").records["Account"] if r["Name"] == "Acme")
        self.assertEqual(acme["Industry"], "Media")

    def test_composite_delete_answers_each_id(self):
        outcomes = json.loads(self.results["delete"].stdout)
        self.assertEqual([o["success"] for o in outcomes], [True, False])
        self.assertEqual(outcomes[1]["errors"][0]["statusCode"], "INVALID_CROSS_REFERENCE_KEY")
        self.assertNotIn("Globex", [r["Name"] for r in self.sim.org("src").records["Account"]])

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


class SfExpiredSessionTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        sim.expire_session("src")
        cls.results = cls.run_together(
            sim,
            {
                "query": (["data", "query", "--query", "SELECT Id FROM Account", "--target-org", "src", "--json"], None),
                "listing": (["org", "list", "metadata", "--metadata-type", "ApexClass", "--target-org", "src", "--json"],
                            None),
                "other_org": (["data", "query", "--query", "SELECT Id FROM Account", "--target-org", "tgt", "--json"],
                              None),
            },
        )

    def test_rest_call_gives_the_invalid_session_envelope(self):
        result = self.results["query"]
        self.assertEqual(result.exit_code, 1)
        envelope = result.json
        self.assertEqual((envelope["status"], envelope["name"]), (1, "INVALID_SESSION_ID"))
        self.assertEqual(envelope["message"], "Session expired or invalid")
        self.assertEqual(envelope["data"]["errorCode"], "INVALID_SESSION_ID")

    def test_metadata_call_gives_the_soap_fault_envelope(self):
        envelope = self.results["listing"].json
        self.assertEqual(envelope["name"], "sf:INVALID_SESSION_ID")
        self.assertTrue(envelope["message"].startswith("INVALID_SESSION_ID: Invalid Session ID found in SessionHeader"))

    def test_the_other_org_still_answers(self):
        self.assert_success(self.results["other_org"])


if __name__ == "__main__":
    unittest.main()
