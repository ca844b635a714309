"""Starts the simulated orgs on a free loopback port with a private HOME that the real `sf` can use."""

import functools
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import urllib.request
import ssl
from dataclasses import dataclass

from simorg.org import DeploySettings, Org
from simorg.server import OrgServer

SIM_ORG_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPO_ROOT = os.path.dirname(os.path.dirname(SIM_ORG_DIR))
DEFAULT_FIXTURES = os.path.join(SIM_ORG_DIR, "fixtures", "orgs")

# Variables of the caller's environment that would send `sf` elsewhere or change what it prints.
_DROPPED_PREFIXES = ("SF_", "SFDX_", "NODE_", "npm_", "OCLIF_")
_DROPPED = {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "ALL_PROXY", "all_proxy", "FORCE_COLOR"}


@functools.lru_cache(maxsize=None)
def sf_binary():
    """The pinned `sf`: $QM_SF_BINARY, or whatever tests/sf_cli/install installs (quietly when present)."""
    given = os.environ.get("QM_SF_BINARY")
    if given:
        return given
    installer = os.path.join(REPO_ROOT, "tests", "sf_cli", "install")
    return subprocess.run([installer], check=True, capture_output=True, text=True).stdout.strip().splitlines()[-1]


def make_certificate(folder):
    """A self-signed certificate for 127.0.0.1, made fresh so no key is ever shared between runs."""
    certificate, key = os.path.join(folder, "sim-org-cert.pem"), os.path.join(folder, "sim-org-key.pem")
    subprocess.run(
        [
            "openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
            "-keyout", key, "-out", certificate,
        ],
        check=True,
        capture_output=True,
    )
    return certificate, key


@dataclass
class SfResult:
    exit_code: int
    stdout: str
    stderr: str

    @property
    def json(self):
        return json.loads(self.stdout)


class Simulator:
    """Two (or more) simulated orgs behind one HTTPS server, and a HOME in which `sf` is logged in to each.

    Use as a context manager; the server and the private HOME are always removed on exit.
    """

    def __init__(self, aliases=("src", "tgt"), fixtures=DEFAULT_FIXTURES, home=None, journal_dir=None):
        self.aliases = list(aliases)
        self.fixtures = fixtures
        self._given_home = home
        self.home = None
        self.journal_dir = journal_dir
        self.orgs = {}
        self.server = None
        self._thread = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        self.home = self._given_home or tempfile.mkdtemp(prefix="sim-org-home-")
        os.makedirs(os.path.join(self.home, ".sfdx"), exist_ok=True)
        write_keychain_key(self.home)
        self.certificate, key = make_certificate(self.home)
        self.orgs = {
            alias: Org.from_fixture(alias, os.path.join(self.fixtures, alias), f"SIMTOKEN!{alias}!{os.urandom(8).hex()}")
            for alias in self.aliases
        }
        self.server = OrgServer(list(self.orgs.values()), self.certificate, key)
        if self.journal_dir:
            self.server.listeners.append(self._save_journal)
            self.server.listeners.append(self._save_metadata)
            for org in self.orgs.values():
                self._save_metadata(org)
        self._thread = threading.Thread(target=self.server.serve_forever, name="sim-org", daemon=True)
        self._thread.start()
        self._write_auth_files()
        self._wait_until_answering()

    def stop(self):
        if self.server is not None:
            self.server.shutdown()
            self.server.server_close()
            self._thread.join()
            self.server = None
        if self.home and not self._given_home:
            shutil.rmtree(self.home, ignore_errors=True)
            self.home = None

    @property
    def instance_url(self):
        return f"https://127.0.0.1:{self.server.port}"

    def org(self, alias):
        return self.orgs[alias]

    def configure_deploy(self, alias, component_failures=(), test_failures=(), polls_before_done=1,
                         in_flight_answers=0):
        """What the next deploys to `alias` answer; components not listed succeed."""
        org = self.orgs[alias]
        with org.lock:
            org.deploy = DeploySettings(list(component_failures), list(test_failures), polls_before_done,
                                        in_flight_answers)

    def fail_queries(self, alias, contains, message, code="MALFORMED_QUERY"):
        """Every later query of `alias` whose text holds `contains` answers with this error."""
        org = self.orgs[alias]
        with org.lock:
            org.query_failures.append({"contains": contains, "code": code, "message": message})

    def fail_replies(self, alias, contains, status, code, message, after_replies=0):
        """Every request to `alias` whose path holds `contains` answers this error, once
        `after_replies` of them were answered as usual (a record deleted or a session ended
        between two reads)."""
        org = self.orgs[alias]
        with org.lock:
            org.reply_failures.append({"contains": contains, "afterReplies": after_replies, "status": status,
                                       "code": code, "message": message, "seen": 0})

    def shape_blob_replies(self, alias, contains, content_type="application/octetstream", framing="length",
                           gzip=False):
        """Blob field reads of `alias` whose path holds `contains` carry `content_type` (None: no
        Content-Type), end as `framing` says ("length": a Content-Length, "chunked", "close": at the
        connection's close), and are gzip-encoded when `gzip` is set and the client accepts it."""
        org = self.orgs[alias]
        with org.lock:
            org.blob_reply_shapes.append({"contains": contains, "contentType": content_type, "framing": framing,
                                          "gzip": gzip})

    def expire_session(self, alias, expired=True):
        org = self.orgs[alias]
        with org.lock:
            org.expired = expired

    def journal(self, alias):
        org = self.orgs[alias]
        with org.lock:
            return json.loads(json.dumps(org.journal))

    def _write_auth_files(self):
        sfdx = os.path.join(self.home, ".sfdx")
        for alias, org in self.orgs.items():
            auth = {
                "username": org.username,
                "orgId": org.org_id,
                "accessToken": org.access_token,
                "instanceUrl": self.instance_url,
                "loginUrl": self.instance_url,
                "instanceApiVersion": org.api_version,
                # Far in the future, so `sf` never asks the org which API versions it has.
                "instanceApiVersionLastRetrieved": "12/31/2099, 12:00:00 AM",
                "orgEdition": org.organization_type,
                "namespacePrefix": None,
                "isSandbox": org.is_sandbox,
                "isScratch": False,
                "isDevHub": False,
                "tracksSource": False,
            }
            write_json(os.path.join(sfdx, f"{org.username}.json"), auth)
        write_json(os.path.join(sfdx, "alias.json"), {"orgs": {a: o.username for a, o in self.orgs.items()}})

    def _wait_until_answering(self):
        context = ssl.create_default_context(cafile=self.certificate)
        deadline = time.monotonic() + 10
        while True:
            try:
                with urllib.request.urlopen(f"{self.instance_url}/services/data", context=context, timeout=2):
                    return
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def _save_journal(self, org):
        with org.lock:
            text = json.dumps(org.journal, indent=1)
        path = os.path.join(self.journal_dir, f"journal-{org.alias}.json")
        write_json_text(path, text)

    def metadata_path(self, alias):
        return os.path.join(self.journal_dir, f"metadata-{alias}.json")

    def _save_metadata(self, org):
        # What a deploy changed can only be seen in the org's tree, which lives in this process.
        with org.lock:
            files = {path: content.decode("utf-8", "replace") for path, content in sorted(org.metadata.files.items())}
        write_json_text(self.metadata_path(org.alias), json.dumps(files, indent=1))

    def env(self):
        """The variables to set for `sf` (on top of PATH and the like) so it talks only to this simulator."""
        return dict(isolated_env(self.home), NODE_EXTRA_CA_CERTS=self.certificate)

    def full_env(self):
        """The caller's environment without anything that could redirect `sf`, plus `env()`."""
        return full_env(self.env())

    def sf(self, *args, cwd=None, timeout=180):
        """Runs the real `sf` against the simulator and returns its exit code and output."""
        return run_sf(args, self.full_env(), cwd or self.home, timeout)


def write_keychain_key(home):
    """The CLI's file keychain, made before any `sf` runs. A CLI home without it gets it from the
    first `sf` that needs it, and a second `sf` started alongside may read the half-written file and
    fail ("Parsing --target-org ... Unexpected end of JSON input")."""
    path = os.path.join(home, ".sfdx", "key.json")
    if os.path.exists(path):
        return
    # The CLI's own layout: service and account names it checks, and a key of 16 random bytes in hex.
    contents = json.dumps({"account": "local", "key": os.urandom(16).hex(), "service": "sfdx"}, indent=4)
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(descriptor, "w", encoding="utf-8") as handle:
        handle.write(contents)


def isolated_env(home):
    """Variables that keep `sf` inside `home`: its settings, caches and logs, no updates, no telemetry."""
    return {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
        "SF_USE_GENERIC_UNIX_KEYCHAIN": "true",
        "SF_DISABLE_AUTOUPDATE": "true",
        "SF_AUTOUPDATE_DISABLE": "true",
        "SF_SKIP_NEW_VERSION_CHECK": "true",
        "SF_DISABLE_TELEMETRY": "true",
        "SFDX_DISABLE_TELEMETRY": "true",
        "SF_HIDE_RELEASE_NOTES": "true",
        "SF_HIDE_RELEASE_NOTES_FOOTER": "true",
        "SF_DISABLE_DNS_CHECK": "true",
        # The CLI writes and flushes its own log file after every answer: most of a second a start
        # that no test reads. The product leaves the user's CLI as it is configured.
        "SF_DISABLE_LOG_FILE": "true",
        "SF_ORG_METADATA_REST_DEPLOY": "false",
        "NO_PROXY": "127.0.0.1,localhost",
        "no_proxy": "127.0.0.1,localhost",
    }


def full_env(variables):
    """The caller's environment without anything that could redirect `sf`, plus `variables`."""
    base = {k: v for k, v in os.environ.items() if not k.startswith(_DROPPED_PREFIXES) and k not in _DROPPED}
    # Plain output, as quillmark asks for it: under CI=true the CLI colours the header lines of
    # `api request rest --include` even into a pipe.
    base["FORCE_COLOR"] = "0"
    base.update(variables)
    return base


def run_sf(args, env, cwd, timeout=180):
    done = subprocess.run(
        [sf_binary(), *args],
        cwd=cwd,
        env=env,
        capture_output=True,
        text=True,
        timeout=timeout,
        stdin=subprocess.DEVNULL,
    )
    return SfResult(done.returncode, done.stdout, done.stderr)


def write_json(path, value):
    write_json_text(path, json.dumps(value, indent=2))


def write_json_text(path, text):
    # Readers in other processes must never see half a file.
    temporary = f"{path}.tmp{threading.get_ident()}"
    with open(temporary, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.replace(temporary, path)
