#!/usr/bin/env python3
"""Drives the quillmark server through one comparison as the IDE plugin would, and prints it.

Starts the server binary with the simulated orgs' environment, loads the orgs, chooses `src` as
the source and `tgt` as the target, ticks a few components of several types, compares them and
prints the review as a table, then opens one component's source, ticks and unticks rows and goes
back to the selection. Ends with the number of `sf` processes the comparison started, read from
the session log. Exits non-zero when a step does not end where it should.
"""
import argparse
import json
import os
import select
import subprocess
import sys
import time

STEP_SECONDS = 600

# The components ticked per type, in the order the user visits the types. The first type is the
# one on screen after the source is chosen (custom fields, listed by object).
CHOICES = [
    ("CustomField", ["Account"]),
    ("ApexClass", ["AccountServiceTest", "Constants", "Formatter"]),
    ("Layout", ["Account-Account Layout"]),
    ("Flow", ["Route_Invoices"]),
]


class Server:
    """One server process and its Content-Length framed messages."""

    def __init__(self, binary, env):
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.buffer = b""
        self.next_id = 1
        self.states = []

    def send(self, message):
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def read_message(self, deadline):
        while True:
            header_end = self.buffer.find(b"\r\n\r\n")
            if header_end >= 0:
                length = 0
                for line in self.buffer[:header_end].split(b"\r\n"):
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                if len(self.buffer) >= header_end + 4 + length:
                    body = self.buffer[header_end + 4:header_end + 4 + length]
                    self.buffer = self.buffer[header_end + 4 + length:]
                    return json.loads(body)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError("the server did not answer in time")
            ready, _, _ = select.select([self.process.stdout], [], [], remaining)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise EOFError("the server ended its output")
                self.buffer += chunk

    def keep(self, message):
        if message.get("method") == "workflow/stateChanged":
            self.states.append(message["params"]["state"])

    def request(self, method, params=None):
        request_id = self.next_id
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": request_id, "method": method, "params": params or {}})
        deadline = time.monotonic() + STEP_SECONDS
        while True:
            message = self.read_message(deadline)
            if message.get("id") == request_id:
                if "error" in message:
                    raise RuntimeError(f"{method} was refused: {message['error']}")
                return message["result"]
            self.keep(message)

    def state_where(self, done):
        """Waits for a published state that satisfies `done`; the error screen ends the wait."""
        deadline = time.monotonic() + STEP_SECONDS
        while True:
            while self.states:
                state = self.states.pop(0)
                if done(state):
                    return state
                if state["kind"] == "error":
                    raise RuntimeError(f"the server showed an error: {state.get('message')} {state.get('details') or ''}")
            self.keep(self.read_message(deadline))


def idle(kind):
    return lambda state: state["kind"] == kind and "activeOperation" not in state


def key_text(key):
    return f"{key['metadataType']}:{key['name']}"


def print_table(rows):
    headings = ("Type", "Name", "Change", "Deployable", "Dependencies")
    lines = []
    for row in rows:
        deployable = "yes" if row["deployable"] else f"no: {row['blockReason']}"
        dependencies = ", ".join(key_text(key) for key in row["dependencies"]) or "-"
        lines.append((row["metadataType"], row["name"], row["change"], deployable, dependencies))
    widths = [max(len(str(line[i])) for line in [headings] + lines) for i in range(len(headings))]
    for line in [headings, tuple("-" * width for width in widths)] + lines:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(line, widths)).rstrip())


def compare_cli_starts(log_folder):
    """The `sf` runs the session log records under the compare operation's id."""
    records = []
    for name in sorted(os.listdir(log_folder)):
        with open(os.path.join(log_folder, name)) as log:
            records.extend(json.loads(line) for line in log)
    compares = {r["op"] for r in records if r.get("event") == "operationStarted" and r.get("kind") == "compare"}
    return sum(1 for r in records if r.get("event") == "cli" and r.get("op") in compares)


def drive(server, workspace):
    server.request("initialize", {"protocolVersion": 41, "workspaceRoot": workspace,
                                  "capabilities": {"log": "detailed"}})
    server.request("workflow/loadOrgs")
    selecting = server.state_where(idle("selecting"))
    print("Orgs:")
    for org in selecting["orgs"]:
        print(f"  {org['alias']:<6} {org['username']:<24} {org['orgId']}")
    server.request("workflow/selectSource", {"endpoint": {"kind": "org", "alias": "src"}})
    server.state_where(lambda s: idle("selecting")(s) and s["source"] is not None)
    server.request("workflow/selectTarget", {"endpoint": {"kind": "org", "alias": "tgt"}})
    server.state_where(lambda s: idle("selecting")(s) and s["target"] is not None)
    for (_, names), (next_type, _) in zip(CHOICES, CHOICES[1:]):
        server.request("workflow/selectMetadataType", {"metadataType": next_type, "currentSelection": names})
        server.state_where(lambda s, t=next_type: idle("selecting")(s) and s["currentType"] == t)
    server.request("workflow/compare", {"currentSelection": CHOICES[-1][1], "layoutMode": "elements"})
    review = server.state_where(idle("reviewing"))
    print(f"\nReview of {review['sourceAlias']} against {review['targetAlias']}:")
    print_table(review["differences"])
    for warning in review.get("dependencyWarnings") or []:
        print(f"  warning: {warning}")

    source = server.request("workflow/componentSource", {"sessionId": review["sessionId"],
                                                         "metadataType": "ApexClass", "name": "Formatter"})
    print("\nApexClass Formatter in the source org:")
    print("\n".join("  | " + line for line in (source["sourceText"] or "").splitlines()))
    print("in the target org:")
    print("\n".join("  | " + line for line in (source["targetText"] or "").splitlines()))
    server.request("workflow/back")
    server.state_where(idle("selecting"))
    return review


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillmark", required=True, help="the server binary")
    parser.add_argument("--simulator-state", required=True, help="the state folder of tests/sim_org/serve.py")
    parser.add_argument("--sf", required=True, help="the Salesforce CLI executable to put first on PATH")
    parser.add_argument("--workspace", required=True, help="the workspace root to initialize the server with")
    args = parser.parse_args()
    with open(os.path.join(args.simulator_state, "simulator.json")) as description:
        simulator = json.load(description)
    env = dict(os.environ, **simulator["env"])
    env["PATH"] = os.path.dirname(args.sf) + os.pathsep + os.environ.get("PATH", "")
    os.makedirs(args.workspace, exist_ok=True)
    server = Server(args.quillmark, env)
    try:
        drive(server, args.workspace)
        server.request("shutdown")
    finally:
        server.process.stdin.close()
        server.process.wait(timeout=30)
    starts = compare_cli_starts(os.path.join(args.workspace, "tideloom", "logs"))
    print(f"\nThe comparison started sf {starts} times.")


if __name__ == "__main__":
    try:
        main()
    except (RuntimeError, TimeoutError, EOFError) as failure:
        print(f"demo: {failure}", file=sys.stderr)
        sys.exit(1)
