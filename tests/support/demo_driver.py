#!/usr/bin/env python3
"""Drives the quillmark server through the main job as the IDE plugin would, and prints it.

Starts the server binary with the simulated orgs' environment and asks it for progress, loads the
orgs, chooses `src` as the source and `tgt` as the target, ticks a few components of several types,
compares them and prints the review as a table with each row's summary, and shows one component's
source on both sides. Then it carries a part of the differences across: a changed Apex class with
its test (and the class the test needs), a new field with its layout element; validates them with
the chosen test, quick-deploys the validated job, prints both result tables and the changed class
as the target org held it before and holds it now. Ends with the time and the `sf` processes of
each step, read from the session log. Progress shows as one updating line on a terminal and as
plain lines otherwise. Exits non-zero when a step does not end where it should.
"""
import argparse
import difflib
import json
import os
import select
import shutil
import subprocess
import sys
import textwrap
import time

STEP_SECONDS = 600

# The components ticked per type, in the order the user visits the types. The first type is the
# one on screen after the source is chosen (custom fields, listed by object).
CHOICES = [
    ("CustomField", ["Account"]),
    ("ApexClass", ["AccountService", "AccountServiceTest", "Constants", "Formatter"]),
    ("Layout", ["Account-Account Layout"]),
    ("Flow", ["Route_Invoices"]),
]

# The rows carried across: a changed class with its test (which needs AccountRouter), and a new
# field with the layout element that shows it. The class reads the field, so they travel together.
CARRIED = [
    ("ApexClass", "AccountService"),
    ("ApexClass", "AccountServiceTest"),
    ("ApexClass", "AccountRouter"),
    ("CustomField", "Account.Region__c"),
    ("Layout", "Account-Account Layout::field:Region__c"),
]
TESTS = ["AccountServiceTest"]
SHOWN_FILE = "classes/AccountService.cls"

# Below this many columns a summary goes on a line of its own under its row.
NARROW_SUMMARY = 24


def width():
    """The terminal's columns; a file or pipe gets room for a full review row."""
    return shutil.get_terminal_size((160, 24)).columns


class Progress:
    """The progress of the running step: one line rewritten in place on a terminal, plain lines
    (without repeats) when the output goes to a file or a pipe."""

    def __init__(self, out):
        self.out = out
        self.live = out.isatty()
        self.shown = ""

    def show(self, params):
        text = f"{params.get('stage', '')}: {params.get('message', '')}"
        if params.get("total"):
            text += f" ({params.get('current', 0)}/{params['total']})"
        elif params.get("current") is not None:
            text += f" ({params['current']})"
        # The detail is often the subject the message already names.
        if params.get("detail") and params["detail"] not in text:
            text += f" {params['detail']}"
        if text == self.shown:
            return
        self.shown = text
        if self.live:
            self.out.write("\r\033[K  " + cut(text, width() - 3))
        else:
            self.out.write(f"  {text}\n")
        self.out.flush()

    def clear(self):
        if self.live and self.shown:
            self.out.write("\r\033[K")
            self.out.flush()
        self.shown = ""


class Server:
    """One server process and its Content-Length framed messages."""

    def __init__(self, binary, env, progress):
        self.process = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.buffer = b""
        self.next_id = 1
        self.states = []
        self.progress = progress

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
        elif message.get("method") == "workflow/progress":
            self.progress.show(message["params"])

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
        try:
            while True:
                while self.states:
                    state = self.states.pop(0)
                    if done(state):
                        return state
                    if state["kind"] == "error":
                        raise RuntimeError(
                            f"the server showed an error: {state.get('message')} {state.get('details') or ''}")
                self.keep(self.read_message(deadline))
        finally:
            self.progress.clear()


class Steps:
    """The steps of the demo: the operations each began and how long each took."""

    def __init__(self):
        self.steps = []

    def begin(self, name):
        self.steps.append({"name": name, "operations": set(), "started": time.monotonic(), "seconds": None})

    def request(self, server, method, params=None):
        """Sends a request on behalf of the current step and notes the operation it began."""
        result = server.request(method, params)
        if isinstance(result, dict) and result.get("operationId") is not None:
            self.steps[-1]["operations"].add(result["operationId"])
        return result

    def end(self):
        step = self.steps[-1]
        step["seconds"] = time.monotonic() - step["started"]
        return f"{step['seconds']:.1f} s"


def idle(kind):
    return lambda state: state["kind"] == kind and "activeOperation" not in state


def key_text(key):
    return f"{key['metadataType']}:{key['name']}"


def cut(text, limit):
    return text if len(text) <= limit else text[:max(limit - 1, 0)] + "…"


def print_table(headings, lines, wrapped):
    """Prints `lines` under `headings`, the last column wrapped to the width left of the terminal
    (or on lines of its own under the row when too little is left)."""
    widths = [max(len(str(line[i])) for line in [headings] + lines) for i in range(len(headings) - 1)]
    room = width() - sum(widths) - 2 * len(widths)
    indent = " " * (sum(widths) + 2 * len(widths))
    under = room < NARROW_SUMMARY
    print(("  ".join(str(cell).ljust(w) for cell, w in zip(headings, widths)) + ("" if under else "  " + headings[-1])).rstrip())
    print("  ".join("-" * w for w in widths) + ("" if under else "  " + "-" * len(headings[-1])))
    for line in lines:
        head = "  ".join(str(cell).ljust(w) for cell, w in zip(line, widths))
        if under:
            print(head.rstrip())
            for part in textwrap.wrap(line[-1], width() - 4) if wrapped else [cut(line[-1], width() - 4)]:
                print("    " + part)
            continue
        parts = textwrap.wrap(line[-1], room) if wrapped else [cut(line[-1], room)]
        print((head + "  " + (parts[0] if parts else "")).rstrip())
        for part in parts[1:]:
            print(indent + part)


def row_summary(row):
    summary = row.get("summary") or ""
    reason = row.get("blockReason")
    if reason and reason not in summary:
        summary = f"{summary}; cannot deploy: {reason}" if summary else f"cannot deploy: {reason}"
    return summary


def print_review(rows):
    lines = []
    for row in rows:
        if row["change"] == "NO_CHANGE":
            deployable = "-"
        else:
            deployable = "yes" if row["deployable"] and row.get("canDeploy", True) else "no"
        dependencies = ", ".join(key_text(key) for key in row["dependencies"]) or "-"
        lines.append((row["metadataType"], row["name"], row["change"], deployable, dependencies, row_summary(row)))
    print_table(("Type", "Name", "Change", "Deployable", "Dependencies", "Summary"), lines, wrapped=True)


def print_results(summary):
    lines = [(row["metadataType"], row["name"], row["operation"], row["status"], row["message"])
             for row in summary["fieldResults"]]
    print_table(("Type", "Name", "Operation", "Status", "Message"), lines, wrapped=True)
    for row in summary.get("flsResults") or []:
        print(f"  access: {row}")
    tests = summary.get("testsSummary")
    if tests:
        print(f"Apex tests: {tests['run']} run, {tests['failed']} failed.")


def print_side_by_side(before, after, title_before, title_after):
    """The two texts in two columns, lines aligned as a diff aligns them; the marker between the
    columns says whether a line changed (|), was added (>) or removed (<)."""
    left, right = before.splitlines(), after.splitlines()
    column = max((width() - 5) // 2, 20)
    pairs = []
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(a=left, b=right, autojunk=False).get_opcodes():
        if tag == "equal":
            pairs.extend((a, " ", b) for a, b in zip(left[i1:i2], right[j1:j2]))
            continue
        olds, news = left[i1:i2], right[j1:j2]
        for k in range(max(len(olds), len(news))):
            old = olds[k] if k < len(olds) else None
            new = news[k] if k < len(news) else None
            mark = "|" if old is not None and new is not None else (">" if old is None else "<")
            pairs.append((old or "", mark, new or ""))
    print(f"  {cut(title_before, column).ljust(column)}   {cut(title_after, column)}")
    for old, mark, new in pairs:
        print(f"  {cut(old, column).ljust(column)} {mark} {cut(new, column)}".rstrip())


def read_target_files(metadata_path):
    with open(metadata_path) as files:
        return json.load(files)


def print_file_changes(before, after):
    changed = [(path, "new" if path not in before else "changed")
               for path in sorted(after) if before.get(path) != after[path]]
    print("Files the target org now holds that differ from before:")
    for path, how in changed or [("none", "")]:
        print(f"  {path} ({how})" if how else f"  {path}")


def drive(server, steps, workspace, target_metadata):
    steps.begin("load orgs")
    server.request("initialize", {"protocolVersion": 41, "workspaceRoot": workspace,
                                  "capabilities": {"log": "detailed", "progress": True}})
    print("Loading the orgs the Salesforce CLI knows…", flush=True)
    steps.request(server, "workflow/loadOrgs")
    selecting = server.state_where(idle("selecting"))
    print(f"Orgs ({steps.end()}):")
    for org in selecting["orgs"]:
        print(f"  {org['alias']:<6} {org['username']:<24} {org['orgId']}")

    steps.begin("choose")
    print("\nChoosing src as the source, tgt as the target, and the components to compare…", flush=True)
    steps.request(server, "workflow/selectSource", {"endpoint": {"kind": "org", "alias": "src"}})
    server.state_where(lambda s: idle("selecting")(s) and s["source"] is not None)
    steps.request(server, "workflow/selectTarget", {"endpoint": {"kind": "org", "alias": "tgt"}})
    server.state_where(lambda s: idle("selecting")(s) and s["target"] is not None)
    for (ticked_type, names), (next_type, _) in zip(CHOICES, CHOICES[1:]):
        print(f"  {ticked_type}: {', '.join(names)}", flush=True)
        steps.request(server, "workflow/selectMetadataType", {"metadataType": next_type, "currentSelection": names})
        server.state_where(lambda s, t=next_type: idle("selecting")(s) and s["currentType"] == t)
    print(f"  {CHOICES[-1][0]}: {', '.join(CHOICES[-1][1])}")
    print(f"Chosen ({steps.end()}).")

    steps.begin("compare")
    print("\nComparing (retrieving both sides, following dependencies)…", flush=True)
    steps.request(server, "workflow/compare", {"currentSelection": CHOICES[-1][1], "layoutMode": "elements"})
    review = server.state_where(idle("reviewing"))
    print(f"Compared in {steps.end()}.")
    print(f"\nReview of {review['sourceAlias']} against {review['targetAlias']}:")
    print_review(review["differences"])
    for warning in review.get("dependencyWarnings") or []:
        print(f"  warning: {warning}")

    source = server.request("workflow/componentSource", {"sessionId": review["sessionId"],
                                                         "metadataType": "ApexClass", "name": "Formatter"})
    print("\nApexClass Formatter, the source org's text beside the target org's:")
    print_side_by_side(source["sourceText"] or "", source["targetText"] or "", "src", "tgt")

    before = read_target_files(target_metadata)
    steps.begin("validate")
    print("\nCarrying across:")
    for metadata_type, name in CARRIED:
        print(f"  {metadata_type} {name}")
    selected = [{"metadataType": t, "name": n} for t, n in CARRIED]
    steps.request(server, "workflow/deploy", {"selected": selected, "flsMode": "NONE"})
    screen = server.state_where(idle("selectingTests"))
    offered = ", ".join(c["name"] + (" (preselected)" if c.get("preselected") else "") for c in screen["candidates"])
    print(f"Apex tests offered: {offered or 'none'}")
    print(f"Validating against {screen['targetAlias']} with {', '.join(TESTS)}…", flush=True)
    steps.request(server, "workflow/confirmTests", {"sessionId": review["sessionId"], "tests": TESTS,
                                                    "deployMode": "VALIDATE_ONLY"})
    validated = server.state_where(idle("results"))["summary"]
    print(f"Validated in {steps.end()}"
          + ("; the job can be quick-deployed." if validated["quickDeployAvailable"] else "."))
    print_results(validated)
    if not validated["quickDeployAvailable"]:
        raise RuntimeError("the validation offers no quick deploy")

    steps.begin("quick deploy")
    print("\nQuick-deploying the validated job…", flush=True)
    steps.request(server, "workflow/quickDeploy")
    quick = server.state_where(idle("results"))["summary"]
    print(f"Quick-deployed in {steps.end()}.")
    print_results(quick)

    after = read_target_files(target_metadata)
    print()
    print_file_changes(before, after)
    print(f"\n{SHOWN_FILE} in the target org, before beside now:")
    print_side_by_side(before.get(SHOWN_FILE, ""), after.get(SHOWN_FILE, ""), "before", "now")


def cli_runs_by_operation(log_folder):
    """The `sf` commands the session log records, by the operation that ran them (None: none)."""
    runs = {}
    for name in sorted(os.listdir(log_folder)):
        with open(os.path.join(log_folder, name)) as log:
            for line in log:
                record = json.loads(line)
                if record.get("event") == "cli":
                    runs.setdefault(record.get("op"), []).append(record.get("command", "?"))
    return runs


def print_step_figures(steps, runs):
    print("\nStep          Time     sf  Commands")
    print(f"{'-' * 13} {'-' * 7}  {'-' * 3}  {'-' * 8}")
    total = 0
    counted = set()
    for step in steps.steps:
        commands = [c for op in sorted(step["operations"]) for c in runs.get(op, [])]
        counted |= step["operations"]
        total += len(commands)
        tally = {}
        for command in commands:
            tally[command] = tally.get(command, 0) + 1
        text = ", ".join(f"{n} {c}" for c, n in tally.items()) or "-"
        seconds = f"{step['seconds']:.1f} s" if step["seconds"] is not None else "-"
        print(f"{step['name']:<13} {seconds:>7}  {len(commands):>3}  {cut(text, max(width() - 30, 20))}")
    others = sum(len(c) for op, c in runs.items() if op not in counted)
    if others:
        print(f"{'other':<13} {'':>7}  {others:>3}  (background work outside these steps)")
        total += others
    print(f"The demo started sf {total} times.")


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
    server = Server(args.quillmark, env, Progress(sys.stdout))
    steps = Steps()
    try:
        drive(server, steps, args.workspace, simulator["metadata"]["tgt"])
        server.request("shutdown")
    finally:
        server.process.stdin.close()
        server.process.wait(timeout=30)
    print_step_figures(steps, cli_runs_by_operation(os.path.join(args.workspace, "tideloom", "logs")))


if __name__ == "__main__":
    try:
        main()
    except (RuntimeError, TimeoutError, EOFError) as failure:
        print(f"\ndemo: {failure}", file=sys.stderr)
        sys.exit(1)
