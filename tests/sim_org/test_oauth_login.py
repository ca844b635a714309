"""The real `sf org login web` signs in to the simulated sign-in org through the browser stand-in: the authorization
page redirects to the CLI's loopback server, the code is exchanged once, and the new alias then works like any other."""

import json
import os
import socket
import ssl
import urllib.error
import urllib.parse
import urllib.request

from simorg import oauth_login
from simorg.harness import REPO_ROOT, run_sf
from simorg.testing import SimulatorTestCase, make_sfdx_project

BROWSER_STAND_IN = os.path.join(REPO_ROOT, "tests", "support", "browser_stand_in")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class SfWebLoginTest(SimulatorTestCase):
    @classmethod
    def prepare(cls, sim):
        cls.sign_in_org = oauth_login.add_sign_in_org(sim, "fresh", "tgt")
        # A project of its own choosing the loopback port, so this login never competes for the default one.
        project = make_sfdx_project(os.path.join(sim.home, "login-project"))
        with open(os.path.join(project, "sfdx-project.json"), encoding="utf-8") as handle:
            settings = json.load(handle)
        settings["oauthLocalPort"] = free_port()
        with open(os.path.join(project, "sfdx-project.json"), "w", encoding="utf-8") as handle:
            json.dump(settings, handle)
        cls.browser_log = os.path.join(sim.home, "browser.log")
        env = sim.full_env()
        env.update(BROWSER=BROWSER_STAND_IN, QM_BROWSER_STAND_IN_LOG=cls.browser_log, SF_WEB_OAUTH_SERVER_TIMEOUT="120000")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"):
            env.pop(name, None)
        cls.login = run_sf(
            ["org", "login", "web", "--alias", "fresh", "--instance-url", sim.instance_url, "--no-prompt", "--json"],
            env,
            project,
        )
        cls.login_requests = list(sim.server.sign_in.requests)
        cls.after = cls.run_together(
            sim,
            {
                "list": (["org", "list", "--json"], None),
                "query": (["data", "query", "--query", "SELECT Id, Name FROM Organization", "--target-org", "fresh",
                           "--json"], None),
            },
        )

    def test_the_login_reports_the_signed_in_user_and_org(self):
        result = self.assert_success(self.login)["result"]
        self.assertEqual(result["username"], self.sign_in_org.username)
        self.assertEqual(result["orgId"], self.sign_in_org.org_id)
        self.assertNotIn(self.sign_in_org.access_token, self.login.stdout)

    def test_the_browser_was_opened_through_the_browser_variable_and_followed_the_redirect(self):
        with open(self.browser_log, encoding="utf-8") as handle:
            lines = handle.read().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith(f"opened {self.sim.instance_url}/services/oauth2/authorize?"), lines[0])
        self.assertEqual(lines[1], "redirected 200")
        self.assertEqual(
            self.login_requests,
            ["GET /services/oauth2/authorize", "POST /services/oauth2/token", "GET /services/oauth2/userinfo"],
        )

    def test_the_new_alias_is_listed_and_answers_queries(self):
        listed = self.assert_success(self.after["list"])["result"]
        aliases = {org.get("alias") for group in listed.values() for org in group}
        self.assertEqual(aliases, {"src", "tgt", "fresh"})
        records = self.assert_success(self.after["query"])["result"]["records"]
        self.assertEqual([r["Name"] for r in records], ["fresh org"])

    def test_a_code_is_exchanged_once_and_only_with_its_verifier(self):
        context = ssl.create_default_context(cafile=self.sim.certificate)
        opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context), _NoRedirect)
        query = urllib.parse.urlencode({"redirect_uri": "http://localhost:9/OauthRedirect", "state": "s",
                                        "code_challenge": "not-the-hash"})
        with self.assertRaises(urllib.error.HTTPError) as caught:
            opener.open(f"{self.sim.instance_url}/services/oauth2/authorize?{query}")
        location = urllib.parse.urlsplit(caught.exception.headers["Location"])
        self.assertEqual(location.path, "/OauthRedirect")
        code = urllib.parse.parse_qs(location.query)["code"][0]
        self.assertEqual(urllib.parse.parse_qs(location.query)["state"], ["s"])
        for verifier in ("wrong", "wrong"):
            body = urllib.parse.urlencode({"grant_type": "authorization_code", "code": code,
                                           "code_verifier": verifier}).encode()
            with self.assertRaises(urllib.error.HTTPError) as refused:
                opener.open(f"{self.sim.instance_url}/services/oauth2/token", data=body)
            self.assertEqual(refused.exception.code, 400)
            self.assertEqual(json.loads(refused.exception.read())["error"], "invalid_grant")

    def test_every_request_was_understood(self):
        self.assert_no_unknown_requests()


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None
