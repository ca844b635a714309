"""Runs the simulated-org test suite with its test classes in parallel, since each waits mostly on `sf`."""

import os
import sys
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def test_classes(suite):
    """Groups the discovered tests by class, keeping discovery order."""
    groups = {}
    stack = [suite]
    while stack:
        item = stack.pop(0)
        if isinstance(item, unittest.TestSuite):
            stack[:0] = list(item)
        else:
            groups.setdefault(type(item), []).append(item)
    return groups


def main():
    sys.path.insert(0, HERE)
    loader = unittest.TestLoader()
    suite = loader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    if loader.errors:
        for error in loader.errors:
            print(error, file=sys.stderr)
        return 1
    groups = test_classes(suite)
    print_lock = threading.Lock()
    started = time.monotonic()

    # CI runs a class that failed once more, as it does a failed C++ test: the suite shares the
    # machine with dozens of CLI processes. The first failure is printed all the same.
    retries = int(os.environ.get("QM_SIM_ORG_RETRIES", "0"))

    def run(tests):
        """(passed, failed, skipped) of one class's tests."""
        for attempt in range(retries + 1):
            result = unittest.TestResult()
            unittest.TestSuite(tests).run(result)
            own = {id(t) for t in tests}
            problems = [("FAIL", t, trace) for t, trace in result.failures] + [
                ("ERROR", t, trace) for t, trace in result.errors
            ]
            # A set-up error of the class is reported once, against the class, and none of its tests ran.
            class_broken = any(id(t) not in own for _, t, _ in problems)
            marks = {id(t): kind for kind, t, _ in problems}
            again = " (run again after failing once)" if attempt else ""
            with print_lock:
                for test in tests:
                    print(f"{'ERROR' if class_broken else marks.get(id(test), 'ok'):5} {test.id()}{again}")
                for kind, test, trace in problems:
                    print(f"\n{kind}: {test}\n{trace}")
            if not problems:
                break
        skipped = len(result.skipped)
        if class_broken:
            return 0, len(tests), 0
        return result.testsRun - len(problems) - skipped, len(problems), skipped

    # Two classes a core: each waits mostly on `sf`, whose start is CPU-bound, so more would only
    # stretch every command towards its time limit on a small machine (eight at once on two cores
    # of a loaded machine took a quick deploy past its three minutes).
    cores = len(os.sched_getaffinity(0))
    workers = int(os.environ.get("QM_SIM_ORG_JOBS", "0")) or min(8, 2 * cores, len(groups)) or 1
    with ThreadPoolExecutor(max_workers=workers) as pool:
        counts = list(pool.map(run, groups.values()))
    passed, failed, skipped = (sum(c[i] for c in counts) for i in range(3))
    print(f"\nsim_org suite: {time.monotonic() - started:.1f} s")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed or passed == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
