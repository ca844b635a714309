"""The saved `sf` answers under fixtures/cli_envelopes/ are what the pinned CLI prints today."""

import json
import os
import shutil
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

from simorg.harness import SIM_ORG_DIR, full_env, isolated_env, run_sf

ENVELOPES = os.path.join(SIM_ORG_DIR, "fixtures", "cli_envelopes")


def saved(name):
    with open(os.path.join(ENVELOPES, name), encoding="utf-8") as handle:
        return json.load(handle)


class SavedEnvelopeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.home = tempfile.mkdtemp(prefix="sim-org-empty-home-")
        env = full_env(isolated_env(cls.home))
        with ThreadPoolExecutor(max_workers=2) as pool:
            version = pool.submit(run_sf, ["version", "--json"], env, cls.home)
            orgs = pool.submit(run_sf, ["org", "list", "--json"], env, cls.home)
            cls.version, cls.orgs = version.result(), orgs.result()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.home, ignore_errors=True)

    def test_version_answer_matches_the_pinned_cli(self):
        live, kept = json.loads(self.version.stdout), saved("version.json")
        self.assertEqual(sorted(live), sorted(kept))
        self.assertEqual(live["cliVersion"], kept["cliVersion"])
        self.assertTrue(live["nodeVersion"].startswith("node-v"))

    def test_org_list_without_orgs_matches_exactly(self):
        self.assertEqual(self.orgs.exit_code, 0)
        self.assertEqual(json.loads(self.orgs.stdout), saved("org_list_empty.json"))


if __name__ == "__main__":
    unittest.main()
