"""The web-login side of OAuth for the simulated orgs: an org the CLI is not yet logged in to, the authorization
page that sends the browser back to the CLI's loopback redirect server with a code, the token exchange, and the
user info the CLI asks for afterwards.

The page signs in at once (there is no password to type), as a user who is already signed in to the org would see.
"""

import base64
import hashlib
import os
import secrets
import threading
import time
import urllib.parse

from simorg import ids
from simorg.org import Org, RestError

_AUTHORIZE = "/services/oauth2/authorize"
_TOKEN = "/services/oauth2/token"
_USERINFO = "/services/oauth2/userinfo"


class SignIn:
    """The orgs a browser signs in to, one per authorization in the order they were added (the last one
    repeats), and the codes and refresh tokens handed out so far."""

    def __init__(self):
        self.orgs = []
        self.codes = {}  # code -> (org, code_challenge or None, redirect_uri)
        self.refresh_tokens = {}  # refresh token -> org
        self.requests = []  # "METHOD path" of every OAuth request, for tests to check
        self.authorized = 0
        self.lock = threading.Lock()

    def next_org(self):
        org = self.orgs[min(self.authorized, len(self.orgs) - 1)]
        self.authorized += 1
        return org

    def org_for(self, token):
        return next((org for org in self.orgs if token and org.access_token == token), None)


def add_sign_in_org(sim, alias, fixture_alias):
    """Serves `alias` (built from the fixture of `fixture_alias`) as an org the browser signs in to, after those
    added before it; the CLI holds no login for it until `sf org login web` runs."""
    org = Org.from_fixture(alias, os.path.join(sim.fixtures, fixture_alias), f"SIMTOKEN!{alias}!{os.urandom(8).hex()}")
    org.username = f"admin@{alias.lower()}.signin.sim"
    org.org_id = ids.stable_id("00D", f"sign-in org {alias}")
    org.user_id = ids.stable_id("005", f"sign-in user {alias}")
    # The fixture's own Organization and User rows came first; they become this org's.
    org.records["Organization"][0]["Id"] = org.org_id
    org.records["User"][0].update({"Id": org.user_id, "Username": org.username})
    sim.orgs[alias] = org
    sim.server.orgs.append(org)
    if getattr(sim.server, "sign_in", None) is None:
        sim.server.sign_in = SignIn()
    with sim.server.sign_in.lock:
        sim.server.sign_in.orgs.append(org)
    return org


def answers(handler, method, url):
    """Answers an OAuth request and returns True, or returns False for every other path."""
    routes = {("GET", _AUTHORIZE): _authorize, ("POST", _TOKEN): _token, ("GET", _USERINFO): _userinfo}
    route = routes.get((method, url.path))
    if route is None:
        return False
    sign_in = getattr(handler.server, "sign_in", None)
    if sign_in is None:
        handler._body()
        handler.server.note_unknown(f"{method} {handler.path}")
        handler._send_errors(404, "NOT_FOUND", "No org signs in on this simulator")
        return True
    with sign_in.lock:
        sign_in.requests.append(f"{method} {url.path}")
    route(handler, sign_in, urllib.parse.parse_qs(url.query))
    return True


def _authorize(handler, sign_in, params):
    redirect_uri = _single(params, "redirect_uri")
    if not redirect_uri:
        raise RestError(400, "invalid_request", "redirect_uri is missing")
    code = secrets.token_urlsafe(24)
    with sign_in.lock:
        sign_in.codes[code] = (sign_in.next_org(), _single(params, "code_challenge"), redirect_uri)
    answer = {"code": code}
    state = _single(params, "state")
    if state is not None:
        answer["state"] = state
    location = f"{redirect_uri}{'&' if '?' in redirect_uri else '?'}{urllib.parse.urlencode(answer)}"
    handler.send_response(302)
    handler.send_header("Location", location)
    handler.send_header("Content-Length", "0")
    handler.end_headers()


def _token(handler, sign_in, _params):
    form = urllib.parse.parse_qs(_request_body(handler).decode("utf-8", "replace"))
    grant = _single(form, "grant_type")
    with sign_in.lock:
        org = None
        if grant == "authorization_code":
            entry = sign_in.codes.pop(_single(form, "code") or "", None)
            if entry is not None and _verifier_matches(entry[1], _single(form, "code_verifier")):
                org = entry[0]
        elif grant == "refresh_token":
            org = sign_in.refresh_tokens.get(_single(form, "refresh_token"))
        refresh_token = f"SIMREFRESH!{secrets.token_urlsafe(24)}"
        if org is not None:
            sign_in.refresh_tokens[refresh_token] = org
    if org is None:
        handler._send(400, {"error": "invalid_grant", "error_description": "authentication failure"})
        return
    instance_url = f"https://127.0.0.1:{handler.server.port}"
    handler._send(
        200,
        {
            "access_token": org.access_token,
            "refresh_token": refresh_token,
            "signature": base64.b64encode(os.urandom(32)).decode(),
            "scope": "refresh_token web api",
            "instance_url": instance_url,
            "id": f"{instance_url}/id/{org.org_id}/{org.user_id}",
            "token_type": "Bearer",
            "issued_at": str(int(time.time() * 1000)),
        },
    )


def _userinfo(handler, sign_in, _params):
    scheme, _, token = (handler.headers.get("Authorization") or "").partition(" ")
    with sign_in.lock:
        org = sign_in.org_for(token.strip()) if scheme.lower() == "bearer" else None
    if org is None:
        handler._send(403, b"Bad_OAuth_Token", "text/plain;charset=UTF-8")
        return
    instance_url = f"https://127.0.0.1:{handler.server.port}"
    handler._send(
        200,
        {
            "sub": f"{instance_url}/id/{org.org_id}/{org.user_id}",
            "user_id": org.user_id,
            "organization_id": org.org_id,
            "preferred_username": org.username,
            "name": "Simulated User",
        },
    )


def _request_body(handler):
    # The CLI's HTTP client sends the token request in chunks, without a Content-Length.
    if "chunked" not in (handler.headers.get("Transfer-Encoding") or "").lower():
        return handler._body()
    body = b""
    while True:
        size = int(handler.rfile.readline().split(b";")[0].strip() or b"0", 16)
        if size == 0:
            break
        body += handler.rfile.read(size)
        handler.rfile.readline()
    while handler.rfile.readline() not in (b"\r\n", b"\n", b""):
        pass
    return body


def _verifier_matches(challenge, verifier):
    if challenge is None:
        return True
    if verifier is None:
        return False
    digest = hashlib.sha256(verifier.encode()).digest()
    return base64.urlsafe_b64encode(digest).rstrip(b"=").decode() == challenge


def _single(params, name):
    values = params.get(name)
    return values[0] if values else None
