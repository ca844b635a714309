"""The real `sf` with deploy jobs that outlive the start command, and the quick deploy of a validation."""

import os
import tempfile
import unittest

from simorg.testing import SimulatorTestCase, make_sfdx_project, write_file

CLASS_META = """<?xml version="1.0" encoding="UTF-8"?>
<ApexClass xmlns="http://soap.sforce.com/2006/04/metadata">
    <apiVersion>62.0</apiVersion>
    <status>Active</status>
</ApexClass>
"""


def project_with_class(home, name):
    project = make_sfdx_project(tempfile.mkdtemp(dir=home))
    classes = os.path.join(project, "force-app", "main", "default", "classes")
    write_file(os.path.join(classes, f"{name}.cls"), f"public class {name} {{}}\n")
    write_file(os.path.join(classes, f"{name}.cls-meta.xml"), CLASS_META)
    return project


class SfDeployInFlightTest(SimulatorTestCase):
    """A start command the org answers in flight, then the report command that finishes the job."""

    @classmethod
    def prepare(cls, sim):
        sim.configure_deploy("tgt", in_flight_answers=1, polls_before_done=0)
        cls.project = project_with_class(sim.home, "LateClass")
        cls.started = sim.sf("project", "deploy", "start", "--source-dir", "force-app", "--target-org", "tgt",
                             "--wait", "30", "--json", cwd=cls.project)
        cls.files_after_start = dict(sim.org("tgt").metadata.files)
        cls.job_id = cls.started.json["result"]["id"]
        cls.reported = sim.sf("project", "deploy", "report", "--job-id", cls.job_id, "--target-org", "tgt",
                              "--wait", "30", "--json", cwd=cls.project)

    def test_the_start_command_hands_the_job_back_in_flight(self):
        self.assertEqual(self.started.exit_code, 69, self.started.stdout + self.started.stderr)
        result = self.started.json["result"]
        self.assertEqual((result["status"], result["done"]), ("InProgress", True))
        self.assertRegex(self.job_id, r"^0Af[0-9A-Za-z]{15}$")
        self.assertNotIn("classes/LateClass.cls", self.files_after_start)

    def test_the_report_finishes_the_job(self):
        result = self.assert_success(self.reported)["result"]
        self.assertEqual((result["id"], result["status"], result["success"]), (self.job_id, "Succeeded", True))
        self.assertEqual(self.sim.org("tgt").metadata.files["classes/LateClass.cls"], b"public class LateClass {}\n")

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


class SfQuickDeployTest(SimulatorTestCase):
    """A dry run leaves a validated job; the quick deploy applies it without sending the metadata again."""

    @classmethod
    def prepare(cls, sim):
        cls.project = project_with_class(sim.home, "QuickClass")
        cls.validated = sim.sf("project", "deploy", "start", "--source-dir", "force-app", "--target-org", "tgt",
                               "--wait", "30", "--json", "--dry-run", cwd=cls.project)
        cls.files_after_validation = dict(sim.org("tgt").metadata.files)
        cls.quick = sim.sf("project", "deploy", "quick", "--job-id", cls.validated.json["result"]["id"],
                           "--target-org", "tgt", "--wait", "30", "--json", cwd=cls.project)
        cls.refused = sim.sf("project", "deploy", "quick", "--job-id", "0Af000000000000AAA", "--target-org", "tgt",
                             "--wait", "30", "--json", cwd=cls.project)

    def test_the_validation_changes_nothing(self):
        result = self.assert_success(self.validated)["result"]
        self.assertEqual((result["status"], result["checkOnly"]), ("Succeeded", True))
        self.assertNotIn("classes/QuickClass.cls", self.files_after_validation)

    def test_the_quick_deploy_applies_the_validated_job(self):
        result = self.assert_success(self.quick)["result"]
        self.assertNotEqual(result["id"], self.validated.json["result"]["id"])
        self.assertEqual((result["status"], result["checkOnly"]), ("Succeeded", False))
        successes = result["details"]["componentSuccesses"]
        successes = successes if isinstance(successes, list) else [successes]
        self.assertIn(("ApexClass", "QuickClass"), {(s["componentType"], s["fullName"]) for s in successes})
        self.assertEqual(self.sim.org("tgt").metadata.files["classes/QuickClass.cls"], b"public class QuickClass {}\n")

    def test_an_unknown_validation_is_refused(self):
        self.assertEqual(self.refused.exit_code, 1, self.refused.stdout)
        self.assertIn("Job ID can't be used for quick deployment.", self.refused.json["message"])

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


if __name__ == "__main__":
    unittest.main()
