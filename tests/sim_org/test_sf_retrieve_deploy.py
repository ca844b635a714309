"""The real `sf` retrieves metadata from a simulated org by manifest and deploys source to it."""

import os
import tempfile
import unittest

from simorg.harness import DEFAULT_FIXTURES
from simorg.testing import SimulatorTestCase, make_sfdx_project, read_file, write_file

MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<Package xmlns="http://soap.sforce.com/2006/04/metadata">
    <types><members>AccountService</members><members>Missing</members><name>ApexClass</name></types>
    <types><members>Account.Region__c</members><name>CustomField</name></types>
    <types><members>Invoice__c</members><name>CustomObject</name></types>
    <types><members>Account-Account Layout</members><name>Layout</name></types>
    <version>62.0</version>
</Package>
"""

CLASS_META = """<?xml version="1.0" encoding="UTF-8"?>
<ApexClass xmlns="http://soap.sforce.com/2006/04/metadata">
    <apiVersion>62.0</apiVersion>
    <status>Active</status>
</ApexClass>
"""

REGION_FIELD = """<?xml version="1.0" encoding="UTF-8"?>
<CustomField xmlns="http://soap.sforce.com/2006/04/metadata">
    <fullName>Region__c</fullName>
    <label>Region</label>
    <length>40</length>
    <type>Text</type>
</CustomField>
"""


def write_deploy_source(project):
    classes = os.path.join(project, "force-app", "main", "default", "classes")
    for name, body in (("RegionReader", "public class RegionReader {}\n"), ("BrokenService", "public class Broken {\n")):
        write_file(os.path.join(classes, f"{name}.cls"), body)
        write_file(os.path.join(classes, f"{name}.cls-meta.xml"), CLASS_META)
    field = os.path.join(project, "force-app", "main", "default", "objects", "Account", "fields", "Region__c.field-meta.xml")
    write_file(field, REGION_FIELD)


class SfRetrieveTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        cls.project = make_sfdx_project(tempfile.mkdtemp(dir=sim.home))
        write_file(os.path.join(cls.project, "manifest", "package.xml"), MANIFEST)
        manifest = os.path.join(cls.project, "manifest", "package.xml")
        cls.result = sim.sf("project", "retrieve", "start", "--manifest", manifest, "--target-org", "src", "--json",
                            cwd=cls.project)

    def source(self, *parts):
        return os.path.join(self.project, "force-app", "main", "default", *parts)

    def test_retrieved_components_land_in_source_format(self):
        result = self.assert_success(self.result)["result"]
        self.assertEqual(result["status"], "Succeeded")
        retrieved = {(f["type"], f["fullName"]) for f in result["files"] if f["state"] != "Failed"}
        self.assertEqual(
            retrieved,
            {("ApexClass", "AccountService"), ("CustomField", "Account.Region__c"), ("CustomObject", "Account"),
             ("CustomObject", "Invoice__c"), ("CustomField", "Invoice__c.Amount__c"),
             ("Layout", "Account-Account Layout")},
        )
        fixture = os.path.join(DEFAULT_FIXTURES, "src", "metadata", "classes", "AccountService.cls")
        self.assertEqual(read_file(self.source("classes", "AccountService.cls")), read_file(fixture))
        self.assertTrue(os.path.exists(self.source("layouts", "Account-Account Layout.layout-meta.xml")))

    def test_a_member_the_org_lacks_is_reported_as_failed(self):
        failed = [f for f in self.assert_success(self.result)["result"]["files"] if f["state"] == "Failed"]
        self.assertEqual([(f["fullName"], f["error"]) for f in failed],
                         [("Missing", "Entity of type 'ApexClass' named 'Missing' cannot be found")])

    def test_a_field_member_brings_only_that_field_of_its_object(self):
        self.assertEqual(os.listdir(self.source("objects", "Account", "fields")), ["Region__c.field-meta.xml"])
        self.assertIn("<length>40</length>", read_file(self.source("objects", "Account", "fields", "Region__c.field-meta.xml")))

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


READER_TYPES_MANIFEST = """<?xml version="1.0" encoding="UTF-8"?>
<Package xmlns="http://soap.sforce.com/2006/04/metadata">
    <types><members>InvoiceBanner</members><name>AuraDefinitionBundle</name></types>
    <types><members>InvoiceTrigger</members><name>ApexTrigger</name></types>
    <types><members>InvoicePage</members><name>ApexPage</name></types>
    <types><members>Alert__e</members><members>Rate__mdt</members><name>CustomObject</name></types>
    <types><members>Route_Invoices</members><name>Flow</name></types>
    <types><members>invoiceCard</members><name>LightningComponentBundle</name></types>
    <version>62.0</version>
</Package>
"""


class SfRetrieveReaderTypesTest(SimulatorTestCase):
    """Every type the local source readers know arrives in the source-format layout they expect."""

    @classmethod
    def prepare(cls, sim):
        cls.project = make_sfdx_project(tempfile.mkdtemp(dir=sim.home))
        manifest = os.path.join(cls.project, "manifest", "package.xml")
        write_file(manifest, READER_TYPES_MANIFEST)
        cls.result = sim.sf("project", "retrieve", "start", "--manifest", manifest, "--target-org", "src", "--json",
                            cwd=cls.project)

    def test_each_type_lands_where_its_reader_looks(self):
        self.assert_success(self.result)
        root = os.path.join(self.project, "force-app", "main", "default")
        found = sorted(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                       for folder, _, names in os.walk(root) for name in names)
        self.assertEqual(found, [
            "aura/InvoiceBanner/InvoiceBanner.cmp",
            "aura/InvoiceBanner/InvoiceBanner.cmp-meta.xml",
            "flows/Route_Invoices.flow-meta.xml",
            "lwc/invoiceCard/invoiceCard.html",
            "lwc/invoiceCard/invoiceCard.js",
            "lwc/invoiceCard/invoiceCard.js-meta.xml",
            "objects/Alert__e/Alert__e.object-meta.xml",
            "objects/Rate__mdt/Rate__mdt.object-meta.xml",
            "pages/InvoicePage.page",
            "pages/InvoicePage.page-meta.xml",
            "triggers/InvoiceTrigger.trigger",
            "triggers/InvoiceTrigger.trigger-meta.xml",
        ])
        self.assertIn("<status>Active</status>", read_file(os.path.join(root, "flows", "Route_Invoices.flow-meta.xml")))
        self.assertIn("<eventType>HighVolume</eventType>",
                      read_file(os.path.join(root, "objects", "Alert__e", "Alert__e.object-meta.xml")))

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


class SfDeployTest(SimulatorTestCase):
    """Three deploys at once: a clean one to src, and to tgt (where BrokenService fails) one all-or-nothing
    and one with --ignore-errors."""

    @classmethod
    def prepare(cls, sim):
        sim.configure_deploy(
            "tgt",
            component_failures=[{"type": "ApexClass", "fullName": "BrokenService", "problem": "Unexpected token '('.",
                                 "lineNumber": 1, "columnNumber": 21}],
        )
        cls.target_before = dict(sim.org("tgt").metadata.files)
        projects = {}
        for name in ("clean", "all_or_nothing", "ignore_errors"):
            projects[name] = make_sfdx_project(tempfile.mkdtemp(dir=sim.home))
            write_deploy_source(projects[name])
        start = ["project", "deploy", "start", "--source-dir", "force-app", "--wait", "30", "--json"]
        cls.results = cls.run_together(
            sim,
            {
                "clean": (start + ["--target-org", "src"], projects["clean"]),
                "all_or_nothing": (start + ["--target-org", "tgt"], projects["all_or_nothing"]),
                "ignore_errors": (start + ["--target-org", "tgt", "--ignore-errors"], projects["ignore_errors"]),
            },
        )

    def test_clean_deploy_succeeds_and_changes_the_org(self):
        result = self.assert_success(self.results["clean"])["result"]
        self.assertEqual((result["status"], result["success"], result["numberComponentsDeployed"]), ("Succeeded", True, 3))
        self.assertEqual({f["state"] for f in result["files"] if f["fullName"] != "Account.Region__c"}, {"Created"})
        org = self.sim.org("src")
        self.assertEqual(org.metadata.files["classes/RegionReader.cls"], b"public class RegionReader {}\n")
        journal = [entry for entry in self.sim.journal("src") if entry["kind"] == "deploy"]
        self.assertEqual(len(journal), 1)
        self.assertIn("classes/BrokenService.cls", journal[0]["files"])
        self.assertIn("<members>Account.Region__c</members>", journal[0]["package"])

    def test_component_failure_fails_an_all_or_nothing_deploy(self):
        result = self.results["all_or_nothing"]
        self.assertEqual(result.exit_code, 1, result.stdout + result.stderr)
        answer = result.json["result"]
        self.assertEqual((answer["status"], answer["success"]), ("Failed", False))
        failures = answer["details"]["componentFailures"]
        failures = failures if isinstance(failures, list) else [failures]
        self.assertEqual([(f["fullName"], f["problem"]) for f in failures], [("BrokenService", "Unexpected token '('.")])
        broken = next(f for f in answer["files"] if f["fullName"] == "BrokenService")
        self.assertEqual((broken["state"], broken["lineNumber"], broken["columnNumber"]), ("Failed", 1, 21))

    def test_ignore_errors_gives_partial_success_and_keeps_the_good_components(self):
        result = self.results["ignore_errors"]
        self.assertEqual(result.json["result"]["status"], "SucceededPartial", result.stdout)
        files = self.sim.org("tgt").metadata.files
        self.assertIn("classes/RegionReader.cls", files)
        self.assertNotIn("classes/BrokenService.cls", files)
        self.assertIn(b"<fullName>Region__c</fullName>", files["objects/Account.object"])
        self.assertIn(b"<fullName>Tier__c</fullName>", files["objects/Account.object"])
        self.assertEqual(set(files) - set(self.target_before), {"classes/RegionReader.cls", "classes/RegionReader.cls-meta.xml"})

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


if __name__ == "__main__":
    unittest.main()
