"""Deploy answers of the simulated Metadata API: polling, tests, check-only, quick deploy and deletions."""

import base64
import io
import os
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

from simorg.harness import DEFAULT_FIXTURES
from simorg.metadata_api import MetadataApi
from simorg.org import DeploySettings, Org

NS = "{http://soap.sforce.com/2006/04/metadata}"


def package(types, name="package.xml"):
    body = "".join(f"<types><members>{m}</members><name>{t}</name></types>" for t, m in types)
    return name, f'<Package xmlns="http://soap.sforce.com/2006/04/metadata">{body}<version>62.0</version></Package>'


def deploy_request(files, **options):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for path, text in files:
            archive.writestr(path, text)
    option_xml = "".join(
        "".join(f"<{k}>{v}</{k}>" for v in (value if isinstance(value, list) else [value])) for k, value in options.items()
    )
    zipped = base64.b64encode(buffer.getvalue()).decode()
    return ElementTree.fromstring(
        f'<deploy xmlns="http://soap.sforce.com/2006/04/metadata"><ZipFile>{zipped}</ZipFile>'
        f"<DeployOptions>{option_xml}</DeployOptions></deploy>"
    )


def result_of(answer):
    return ElementTree.fromstring(answer).find(f".//{NS}result")


class MetadataApiDeployTest(unittest.TestCase):
    def setUp(self):
        self.org = Org.from_fixture("src", os.path.join(DEFAULT_FIXTURES, "src"), "token")
        self.api = MetadataApi(self.org)

    def check(self, job_id):
        request = ElementTree.fromstring(
            f'<checkDeployStatus xmlns="http://soap.sforce.com/2006/04/metadata"><asyncProcessId>{job_id}'
            "</asyncProcessId><includeDetails>true</includeDetails></checkDeployStatus>"
        )
        return result_of(self.api.call("checkDeployStatus", request))

    def start(self, files, **options):
        return result_of(self.api.call("deploy", deploy_request(files, **options))).findtext(f"{NS}id")

    def test_polls_in_progress_then_reports_failed_tests(self):
        self.org.deploy = DeploySettings(test_failures=[{"name": "AccountServiceTest", "message": "Boom"}],
                                         polls_before_done=2)
        job = self.start([package([("ApexClass", "AccountService")]), ("classes/AccountService.cls", "class A {}")],
                         testLevel="RunSpecifiedTests", runTests=["AccountServiceTest", "OtherTest"])
        self.assertEqual([self.check(job).findtext(f"{NS}status") for _ in range(2)], ["InProgress", "InProgress"])
        done = self.check(job)
        self.assertEqual((done.findtext(f"{NS}status"), done.findtext(f"{NS}numberTestErrors"),
                          done.findtext(f"{NS}numberTestsTotal")), ("Failed", "1", "2"))
        self.assertEqual(done.findtext(f".//{NS}failures/{NS}message"), "Boom")
        self.assertNotEqual(self.org.metadata.files["classes/AccountService.cls"], b"class A {}")

    def test_in_flight_answers_come_before_the_polls_and_change_nothing(self):
        self.org.deploy = DeploySettings(polls_before_done=0, in_flight_answers=1)
        job = self.start([package([("ApexClass", "NewClass")]), ("classes/NewClass.cls", "class NewClass {}")])
        stalled = self.check(job)
        self.assertEqual((stalled.findtext(f"{NS}done"), stalled.findtext(f"{NS}status"), stalled.findtext(f"{NS}id")),
                         ("true", "InProgress", job))
        self.assertNotIn("classes/NewClass.cls", self.org.metadata.files)
        done = self.check(job)
        self.assertEqual((done.findtext(f"{NS}done"), done.findtext(f"{NS}status")), ("true", "Succeeded"))
        self.assertEqual(self.org.metadata.files["classes/NewClass.cls"], b"class NewClass {}")

    def test_quick_deploy_applies_a_successful_validation(self):
        files = [package([("ApexClass", "NewClass")]), ("classes/NewClass.cls", "class NewClass {}")]
        validation = self.start(files, checkOnly="true")
        self.check(validation)
        self.assertEqual(self.check(validation).findtext(f"{NS}status"), "Succeeded")
        self.assertNotIn("classes/NewClass.cls", self.org.metadata.files)
        request = ElementTree.fromstring(
            f'<deployRecentValidation xmlns="http://soap.sforce.com/2006/04/metadata"><validationId>{validation}'
            "</validationId></deployRecentValidation>"
        )
        quick = result_of(self.api.call("deployRecentValidation", request)).text
        self.check(quick)
        self.assertEqual(self.check(quick).findtext(f"{NS}checkOnly"), "false")
        self.assertEqual(self.org.metadata.files["classes/NewClass.cls"], b"class NewClass {}")

    def test_destructive_changes_delete_components(self):
        job = self.start([package([]), package([("ApexClass", "AccountServiceTest"), ("CustomField", "Account.Tier__c")],
                                               "destructiveChanges.xml")])
        self.check(job)
        done = self.check(job)
        deleted = {s.findtext(f"{NS}fullName") for s in done.iter(f"{NS}componentSuccesses")
                   if s.findtext(f"{NS}deleted") == "true"}
        self.assertEqual(deleted, {"AccountServiceTest", "Account.Tier__c"})
        self.assertNotIn("classes/AccountServiceTest.cls", self.org.metadata.files)
        self.assertNotIn(b"Tier__c", self.org.metadata.files["objects/Account.object"])

    def test_conditional_failures_hold_only_for_their_file_text_or_their_neighbour(self):
        unknown = {"type": "PermissionSet", "fullName": "Sales", "problem": "Unknown user permission: ManageFoo",
                   "whileFileContains": "<name>ManageFoo</name>"}
        unexpected = {"type": "ApexClass", "fullName": "Quiet", "problem": "An unexpected error occurred.",
                      "whileDeployedWith": {"type": "ApexClass", "fullName": "Loud"}}
        self.org.deploy = DeploySettings(component_failures=[unknown, unexpected], polls_before_done=0)

        def failed(files):
            done = self.check(self.start(files, rollbackOnError="false"))
            return sorted(f.findtext(f"{NS}fullName") for f in done.iter(f"{NS}componentFailures"))

        granted = "<PermissionSet><userPermissions><name>ManageFoo</name></userPermissions></PermissionSet>"
        members = [("PermissionSet", "Sales"), ("ApexClass", "Quiet"), ("ApexClass", "Loud")]
        classes = [("classes/Quiet.cls", "class Quiet {}"), ("classes/Loud.cls", "class Loud {}")]
        self.assertEqual(failed([package(members), ("permissionsets/Sales.permissionset", granted)] + classes),
                         ["Quiet", "Sales"])
        self.assertEqual(failed([package(members[:2]), ("permissionsets/Sales.permissionset", "<PermissionSet/>"),
                                 classes[0]]), [])


if __name__ == "__main__":
    unittest.main()
