"""serve.py runs the simulator as a process, describes it in a state file, and stops when told."""

import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

from simorg.harness import SIM_ORG_DIR

SERVE = os.path.join(SIM_ORG_DIR, "serve.py")


def wait_for_state(state_dir, process):
    path = os.path.join(state_dir, "simulator.json")
    deadline = time.monotonic() + 30
    while not os.path.exists(path):
        if process.poll() is not None or time.monotonic() > deadline:
            raise AssertionError(f"serve.py did not come up: {process.stderr.read().decode()}")
        time.sleep(0.05)
    with open(path, encoding="utf-8") as handle:
        return json.load(handle)


def rest_get(state, alias, path):
    with open(os.path.join(state["home"], ".sfdx", f"{state['aliases'][alias]['username']}.json")) as handle:
        token = json.load(handle)["accessToken"]
    context = ssl.create_default_context(cafile=state["env"]["NODE_EXTRA_CA_CERTS"])
    request = urllib.request.Request(state["instanceUrl"] + path, headers={"Authorization": f"Bearer {token}"})
    try:
        with urllib.request.urlopen(request, context=context, timeout=10) as answer:
            return answer.status, json.load(answer)
    except urllib.error.HTTPError as error:
        return error.code, json.load(error)


class ServeTest(unittest.TestCase):
    def test_serves_both_orgs_with_config_and_stops_either_way(self):
        stops = {"stdin closed": lambda p: p.stdin.close(), "SIGTERM": lambda p: p.send_signal(signal.SIGTERM)}
        for how, stop in stops.items():
            with self.subTest(how), tempfile.TemporaryDirectory() as state_dir:
                config = os.path.join(state_dir, "config.json")
                with open(config, "w", encoding="utf-8") as handle:
                    json.dump({"tgt": {"expired": True}}, handle)
                process = subprocess.Popen(
                    [sys.executable, SERVE, "--state-dir", state_dir, "--config", config, "--exit-on-stdin-eof"],
                    stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                )
                try:
                    state = wait_for_state(state_dir, process)
                    self.assertEqual(sorted(state["aliases"]), ["src", "tgt"])
                    self.assertEqual(state["env"]["HOME"], state["home"])
                    with open(state["metadata"]["tgt"], encoding="utf-8") as handle:
                        self.assertIn("classes/AccountService.cls", json.load(handle))
                    query = "/services/data/v62.0/query?q=" + urllib.parse.quote("SELECT Name FROM Account LIMIT 1")
                    self.assertEqual(rest_get(state, "src", query)[1]["records"][0]["Name"], "Acme")
                    status, body = rest_get(state, "tgt", query)
                    self.assertEqual((status, body[0]["errorCode"]), (401, "INVALID_SESSION_ID"))
                    stop(process)
                    self.assertEqual(process.wait(timeout=15), 0)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                    process.stderr.close()
                    if not process.stdin.closed:
                        process.stdin.close()


if __name__ == "__main__":
    unittest.main()
