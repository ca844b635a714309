"""The record resources of the Revenue Cloud transfer through the real `sf api request rest`: the
constraint model's blob written as base64 and read back raw (printed after the headers, or streamed
to a file byte for byte), the version's IsActive, and the composite limits."""

import base64
import json
import os
import unittest

from simorg.testing import SimulatorTestCase, write_file

_DEFINITION_VERSION = "9QB000000000001AAA"
_VERSION = "9QL000000000001AAA"
_MODEL = "type Bike;\nconstraint(Bike.wheels == 2); // caf\u00e9\n"
_JSON_LOOKING_VERSION = "9QB000000000002AAA"
_JSON_LOOKING_MODEL = "[1, 2]"


class SfRestRecordsTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        org = sim.org("tgt")
        org.records["ExpressionSetDefinitionVersion"] = [
            {"Id": _DEFINITION_VERSION, "DeveloperName": "Bike_V1", "ConstraintModel": ""},
            {"Id": _JSON_LOOKING_VERSION, "DeveloperName": "Bike_V2", "ConstraintModel": _JSON_LOOKING_MODEL},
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
        json_looking = f"/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/{_JSON_LOOKING_VERSION}"
        missing = "/services/data/v65.0/sobjects/ExpressionSetDefinitionVersion/9QB000000000009AAA"
        cls.streamed = {name: os.path.join(sim.home, f"{name}.body") for name in ("json_looking", "missing")}
        cls.results = cls.run_together(
            sim,
            {
                "json_looking_printed": (rest + [json_looking + "/ConstraintModel", "--method", "GET",
                                                 "--target-org", "tgt", "--include"], None),
                "json_looking_streamed": (rest + [json_looking + "/ConstraintModel", "--method", "GET",
                                                  "--target-org", "tgt", "--stream-to-file",
                                                  cls.streamed["json_looking"]], None),
                "missing_streamed": (rest + [missing + "/ConstraintModel", "--method", "GET", "--target-org",
                                             "tgt", "--stream-to-file", cls.streamed["missing"]], None),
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

    def test_a_model_that_looks_like_json_is_printed_changed_but_streamed_as_it_is(self):
        printed = self.results["json_looking_printed"].stdout
        self.assertIn("content-length: 6\n", printed)
        self.assertTrue(printed.endswith("\n[\n  1,\n  2\n]\n"), printed)
        streamed = self.results["json_looking_streamed"]
        self.assertEqual(streamed.exit_code, 0, streamed.stderr)
        with open(self.streamed["json_looking"], "rb") as file:
            self.assertEqual(file.read(), _JSON_LOOKING_MODEL.encode())

    def test_a_streamed_reply_carries_no_status(self):
        # A 404 streams its error body into the file and exits 0: only a printed reply tells
        # success from failure.
        streamed = self.results["missing_streamed"]
        self.assertEqual(streamed.exit_code, 0, streamed.stderr)
        self.assertNotIn("HTTP/", streamed.stdout)
        with open(self.streamed["missing"], "rb") as file:
            self.assertIn(b"NOT_FOUND", file.read())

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
