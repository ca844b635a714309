"""Runs the simulated orgs as a process for tests in other languages; writes how to reach them to a state file.

    python3 tests/sim_org/serve.py --state-dir DIR [--fixtures DIR] [--aliases src,tgt] [--config FILE]
                                   [--exit-on-stdin-eof]

When the server answers, DIR/simulator.json holds {"pid", "port", "instanceUrl", "home", "env", "aliases",
"journals", "metadata"}: run `sf` with the variables of "env" set (HOME among them) and it is logged in to every
alias.
The server stops on SIGTERM or SIGINT, and with --exit-on-stdin-eof also when its standard input closes
(so it cannot outlive a parent that holds the other end of a pipe). The private HOME lives in DIR/home;
DIR/journal-<alias>.json lists the deploys and record writes each org received, and DIR/metadata-<alias>.json
holds the org's metadata files as they stand ({path: text}), rewritten whenever a deploy may have changed them.

--config FILE (JSON) sets up the orgs before the first request ("signInFrom" serves a new org, built from the
fixture of the alias named, that the CLI is not logged in to: the org a browser login signs in to):
    {"tgt": {"expired": true,
             "queryFailures": [{"contains": "01p5g00000AcctS", "code": "MALFORMED_QUERY", "message": "..."}],
             "deploy": {"componentFailures": [{"type": "ApexClass", "fullName": "Foo", "problem": "...",
                                               "lineNumber": 1, "columnNumber": 1,
                                               "whileFileContains": "...",
                                               "whileDeployedWith": {"type": "ApexClass", "fullName": "Bar"}}],
                        "testFailures": [{"name": "FooTest", "methodName": "test", "message": "..."}],
                        "pollsBeforeDone": 1, "inFlightAnswers": 0},
             "bundleTransfer": {"role": "target"}},
     "src": {"bundleTransfer": {"role": "source", "fleets": {"Fleet": 250}}}}
("bundleTransfer" plants product-bundle records: see simorg/bundle_target.py)
"replyFailures" makes requests whose path holds a text fail once some were answered, and "blobReplies" frames
blob field reads otherwise (see Simulator.fail_replies and Simulator.shape_blob_replies):
    {"tgt": {"replyFailures": [{"contains": "9QB000000000002AAA", "afterReplies": 1, "status": 503,
                                "code": "SERVER_UNAVAILABLE", "message": "..."}],
             "blobReplies": [{"contains": "9QB000000000003AAA", "contentType": null, "framing": "close",
                              "gzip": true}]}}
"revenueCloud" gives the org the product bundles and constraint models of simorg/revenue_objects.py:
    {"src": {"revenueCloud": {"side": "source", "apiVersion": "67.0"}}, "tgt": {"revenueCloud": {"side": "target"}}}
"""

import argparse
import json
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from simorg import bulk_ingest  # noqa: E402
from simorg import bundle_target  # noqa: E402
from simorg import oauth_login  # noqa: E402
from simorg import revenue_objects  # noqa: E402
from simorg.harness import DEFAULT_FIXTURES, Simulator, write_json  # noqa: E402


def configure(sim, config):
    for alias, settings in config.items():
        if settings.get("signInFrom"):
            oauth_login.add_sign_in_org(sim, alias, settings["signInFrom"])
        if settings.get("expired"):
            sim.expire_session(alias)
        for failure in settings.get("queryFailures", []):
            sim.fail_queries(alias, failure["contains"], failure["message"], failure.get("code", "MALFORMED_QUERY"))
        for failure in settings.get("replyFailures", []):
            sim.fail_replies(alias, failure["contains"], failure["status"], failure["code"], failure["message"],
                             failure.get("afterReplies", 0))
        for shape in settings.get("blobReplies", []):
            sim.shape_blob_replies(alias, shape["contains"], shape.get("contentType", "application/octetstream"),
                                   shape.get("framing", "length"), shape.get("gzip", False))
        for failure in settings.get("bulkFailures", []):
            bulk_ingest.fail_rows(sim.org(alias), failure["object"], failure["error"], failure.get("ids"))
        if settings.get("bundleTransfer"):
            bundle_target.plant(sim.org(alias), settings["bundleTransfer"])
        if settings.get("revenueCloud"):
            revenue_objects.configure(sim.org(alias), settings["revenueCloud"])
        deploy = settings.get("deploy")
        if deploy:
            sim.configure_deploy(
                alias,
                component_failures=deploy.get("componentFailures", []),
                test_failures=deploy.get("testFailures", []),
                polls_before_done=deploy.get("pollsBeforeDone", 1),
                in_flight_answers=deploy.get("inFlightAnswers", 0),
            )


def watch_stdin(stop):
    # The raw descriptor, not sys.stdin: a thread blocked inside the buffered reader aborts interpreter exit.
    while os.read(0, 65536):
        pass
    stop.set()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--fixtures", default=DEFAULT_FIXTURES)
    parser.add_argument("--aliases", default="src,tgt")
    parser.add_argument("--config")
    parser.add_argument("--exit-on-stdin-eof", action="store_true")
    args = parser.parse_args()

    state_dir = os.path.abspath(args.state_dir)
    home = os.path.join(state_dir, "home")
    os.makedirs(home, exist_ok=True)
    stop = threading.Event()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, lambda *_: stop.set())

    aliases = [a for a in args.aliases.split(",") if a]
    with Simulator(aliases, args.fixtures, home=home, journal_dir=state_dir) as sim:
        if args.config:
            with open(args.config, encoding="utf-8") as handle:
                configure(sim, json.load(handle))
        write_json(
            os.path.join(state_dir, "simulator.json"),
            {
                "pid": os.getpid(),
                "port": sim.server.port,
                "instanceUrl": sim.instance_url,
                "home": home,
                "env": sim.env(),
                "aliases": {
                    alias: {"username": org.username, "orgId": org.org_id, "apiVersion": org.api_version}
                    for alias, org in sim.orgs.items()
                },
                "journals": {alias: os.path.join(state_dir, f"journal-{alias}.json") for alias in sim.orgs},
                "metadata": {alias: sim.metadata_path(alias) for alias in sim.orgs},
            },
        )
        if args.exit_on_stdin_eof:
            threading.Thread(target=watch_stdin, args=(stop,), daemon=True).start()
        # Waiting in short slices keeps the main thread able to run the signal handlers.
        while not stop.wait(0.2):
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
