"""The record resources of the Revenue Cloud transfer through the real `sf api request rest`: the
constraint model's blob written as base64 and read back raw, the version's IsActive, and the
composite limits."""

import base64
import json
import os
import unittest

from simorg.testing import SimulatorTestCase, write_file

_DEFINITION_VERSION = "9QB000000000001AAA"
_VERSION = "9QL000000000001AAA"
_MODEL = "type Bike;\nconstraint(Bike.wheels == 2); // caf\u00e9\n"


class SfRestRecordsTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        org = sim.org("tgt")
        org.records["ExpressionSetDefinitionVersion"] = [
            {"Id": _DEFINITION_VERSION, "DeveloperName": "Bike_V1", "ConstraintModel": ""}
        ]
        org.records["ExpressionSetVersion"] = [{"Id": _VERSION, "ApiName": "Bike_V1", "IsActive": False}]
        bodies = {
            "model": {"ConstraintModel": base64.b64encode(_MODEL.encode()).decode()},
            "bad_model": {"ConstraintModel": "not base64!"},
            "activate": {"IsActive": True},
            "too_many": {"allOrNone": False,
                         "records": [{"attributes": {"type": "Product2"}, "Name": str(i)} for i in range(201)]},
        }
        paths = {}
        for name, body in bodies.items():
            paths[name] = os.path.join(sim.home, f"{name}.json")
            write_file(paths[name], json.dumps(body))
        rest = ["api", "request", "rest"]
        definition = f"/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/{_DEFINITION_VERSION}"
        cls.results = cls.run_together(
            sim,
            {
                "model": (rest + [definition, "--method", "PATCH", "--body", "@" + paths["model"],
                                  "--target-org", "tgt", "--include"], None),
                "activate": (rest + [f"/services/data/v65.0/sobjects/ExpressionSetVersion/{_VERSION}",
                                     "--method", "PATCH", "--body", "@" + paths["activate"], "--target-org", "tgt",
                                     "--include"], None),
                "too_many": (rest + ["/services/data/v65.0/composite/sobjects", "--method", "POST", "--body",
                                     "@" + paths["too_many"], "--target-org", "tgt", "--include"], None),
            },
        )
        cls.bad_model = sim.sf(*rest, definition, "--method", "PATCH", "--body", "@" + paths["bad_model"],
                               "--target-org", "tgt", "--include")
        cls.read_back = sim.sf(*rest, definition + "/ConstraintModel", "--method", "GET", "--target-org", "tgt",
                               "--include")

    def test_a_model_written_as_base64_reads_back_as_its_raw_text(self):
        self.assertEqual(self.results["model"].stdout.splitlines()[0], "HTTP/1.1 204", self.results["model"].stderr)
        self.assertEqual(self.sim.org("tgt").records["ExpressionSetDefinitionVersion"][0]["ConstraintModel"], _MODEL)
        output = self.read_back.stdout
        self.assertEqual(output.splitlines()[0], "HTTP/1.1 200", self.read_back.stderr)
        # Header lines, then the raw text and the line feed the CLI ends its output with.
        self.assertIn("content-type: application/octetstream\n", output)
        self.assertTrue(output.endswith("\n" + _MODEL + "\n"), output)

    def test_a_model_that_is_not_base64_is_refused(self):
        self.assertEqual(self.bad_model.exit_code, 1)
        self.assertEqual(self.bad_model.stdout.splitlines()[0], "HTTP/1.1 400")
        self.assertIn("JSON_PARSER_ERROR", self.bad_model.stdout)

    def test_activation_answers_no_content(self):
        self.assertEqual(self.results["activate"].stdout.splitlines()[0], "HTTP/1.1 204")
        self.assertIs(self.sim.org("tgt").records["ExpressionSetVersion"][0]["IsActive"], True)

    def test_more_than_200_records_are_refused_whole(self):
        result = self.results["too_many"]
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.stdout.splitlines()[0], "HTTP/1.1 400")
        self.assertIn("EXCEEDED_ID_LIMIT", result.stdout)
        self.assertFalse(any(r.get("Name") == "0" for r in self.sim.org("tgt").records.get("Product2", [])))

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


if __name__ == "__main__":
    unittest.main()
