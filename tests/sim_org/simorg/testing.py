"""Test-case base for suites that run the real `sf` against a simulator started once per test class."""

import json
import os
import unittest
from concurrent.futures import ThreadPoolExecutor

from simorg.harness import Simulator


class SimulatorTestCase(unittest.TestCase):
    """Starts one simulator for the class; `prepare(sim)` may configure it and run its `sf` commands.

    Each `sf` run costs seconds of Node.js start-up, so a class runs its independent commands
    together in `setUpClass` (see `run_together`) and its tests then check the stored results.
    """

    sim = None
    # A fixtures folder in place of fixtures/orgs, when the class needs other orgs.
    fixtures = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.sim = Simulator(fixtures=cls.fixtures) if cls.fixtures else Simulator()
        cls.sim.start()
        try:
            cls.prepare(cls.sim)
        except BaseException:
            cls.sim.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()
        super().tearDownClass()

    @classmethod
    def prepare(cls, sim):
        pass

    @staticmethod
    def run_together(sim, commands):
        """Runs {name: (args, cwd or None)} at once; returns {name: SfResult}."""
        with ThreadPoolExecutor(max_workers=max(1, len(commands))) as pool:
            futures = {name: pool.submit(sim.sf, *args, cwd=cwd) for name, (args, cwd) in commands.items()}
            return {name: future.result() for name, future in futures.items()}

    def assert_success(self, result):
        """The JSON envelope of a successful `sf --json` run."""
        self.assertEqual(result.exit_code, 0, result.stdout + result.stderr)
        envelope = result.json
        self.assertEqual(envelope["status"], 0)
        return envelope

    def assert_no_unknown_requests(self):
        self.assertEqual(self.sim.server.unknown_requests, [])


def make_sfdx_project(folder, api_version="62.0"):
    """An empty SFDX project with one package folder, force-app."""
    os.makedirs(os.path.join(folder, "force-app"), exist_ok=True)
    with open(os.path.join(folder, "sfdx-project.json"), "w", encoding="utf-8") as handle:
        json.dump(
            {"packageDirectories": [{"path": "force-app", "default": True}], "sourceApiVersion": api_version}, handle
        )
    return folder


def write_file(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def read_file(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()
