"""Each org's metadata tree on disk, rewritten as deploys change it, for tests in other processes."""

import base64
import io
import json
import shutil
import ssl
import tempfile
import unittest
import urllib.request
import xml.etree.ElementTree as ElementTree
import zipfile

from simorg.harness import Simulator

NS = "{http://soap.sforce.com/2006/04/metadata}"
NEW_CLASS = "public class NewClass {}\n"
PACKAGE = (
    '<Package xmlns="http://soap.sforce.com/2006/04/metadata"><types><members>NewClass</members>'
    "<name>ApexClass</name></types><version>62.0</version></Package>"
)


class MetadataSnapshotTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="sim-org-snapshot-")
        self.sim = Simulator(journal_dir=self.folder)
        self.sim.start()
        self.sim.configure_deploy("tgt", polls_before_done=0)

    def tearDown(self):
        self.sim.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

    def snapshot(self, alias):
        with open(self.sim.metadata_path(alias), encoding="utf-8") as handle:
            return json.load(handle)

    def soap(self, alias, operation):
        """Sends one Metadata API operation over HTTPS, as the CLI does, and returns its result element."""
        body = (
            '<soapenv:Envelope xmlns:soapenv="http://schemas.xmlsoap.org/soap/envelope/" '
            'xmlns="http://soap.sforce.com/2006/04/metadata"><soapenv:Header><SessionHeader><sessionId>'
            f"{self.sim.org(alias).access_token}</sessionId></SessionHeader></soapenv:Header>"
            f"<soapenv:Body>{operation}</soapenv:Body></soapenv:Envelope>"
        ).encode()
        request = urllib.request.Request(
            f"{self.sim.instance_url}/services/Soap/m/62.0", data=body,
            headers={"Content-Type": "text/xml", "SOAPAction": '""'},
        )
        context = ssl.create_default_context(cafile=self.sim.certificate)
        with urllib.request.urlopen(request, context=context, timeout=10) as answer:
            return ElementTree.fromstring(answer.read()).find(f".//{NS}result")

    def deploy_new_class(self, check_only):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr("package.xml", PACKAGE)
            archive.writestr("classes/NewClass.cls", NEW_CLASS)
        zipped = base64.b64encode(buffer.getvalue()).decode()
        options = f"<checkOnly>{'true' if check_only else 'false'}</checkOnly>"
        request = f"<deploy><ZipFile>{zipped}</ZipFile><DeployOptions>{options}</DeployOptions></deploy>"
        started = self.soap("tgt", request)
        job = started.findtext(f"{NS}id")
        checked = self.soap("tgt", f"<checkDeployStatus><asyncProcessId>{job}</asyncProcessId></checkDeployStatus>")
        return checked.findtext(f"{NS}status")

    def test_the_start_writes_every_org_as_its_fixture_holds_it(self):
        for alias in ("src", "tgt"):
            expected = {path: content.decode() for path, content in self.sim.org(alias).metadata.files.items()}
            self.assertEqual(self.snapshot(alias), expected)
        self.assertIn("classes/AccountService.cls", self.snapshot("src"))

    def test_a_deploy_shows_once_done_and_a_validation_never(self):
        before = self.snapshot("tgt")
        self.assertEqual(self.deploy_new_class(check_only=True), "Succeeded")
        self.assertEqual(self.snapshot("tgt"), before)
        self.assertEqual(self.deploy_new_class(check_only=False), "Succeeded")
        self.assertEqual(self.snapshot("tgt"), dict(before, **{"classes/NewClass.cls": NEW_CLASS}))
        self.assertEqual(self.snapshot("src"), {p: c.decode() for p, c in self.sim.org("src").metadata.files.items()})


if __name__ == "__main__":
    unittest.main()
