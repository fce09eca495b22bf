"""Counts what the stages of scripts/test.sh really ran, from their reports.

    test_summary.py STAGE=STATUS ... -- STAGE:KIND:PATH ...

STATUS is passed, failed or "not run" (a stage the script did not reach).
KIND is how PATH reads: ctest (ctest --output-junit), pytest (pytest
--junitxml; its cases stand in for the one ctest test that ran pytest),
gtest (--gtest_output=xml) or fuzz (the lines of scripts/fuzz.sh). Prints
every skipped test with its reason, every failed one, a line per stage and
last one line of totals. Exits with 1 when a stage failed or a report that
should be there is missing.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

PYTEST_CTEST_NAME = "python_recread"


class Counts:
    def __init__(self):
        self.passed = 0
        self.failed = []   # names
        self.skipped = []  # (name, reason)

    def add(self, other):
        self.passed += other.passed
        self.failed += other.failed
        self.skipped += other.skipped

    def ran(self):
        return self.passed + len(self.failed)


def gtest_skip_reason(output):
    """The message after gtest's 'Skipped' line, up to its '[  SKIPPED ]' line."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.endswith(": Skipped"):
            reason = []
            for following in lines[i + 1:]:
                if following.startswith("[  SKIPPED ]"):
                    break
                reason.append(following.strip())
            return " ".join(part for part in reason if part) or "no reason given"
    return "no reason given"


def read_ctest(path, counts, pytest_report, build=None):
    """pytest_report: the Counts of the pytest report that stands in for the pytest entry, or None.
    build: the build folder named after each test, for a stage of several ctest builds (or None)."""
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = case.get("name")
        status = case.get("status")
        if name == PYTEST_CTEST_NAME and pytest_report is not None:
            # Its cases are counted from pytest's report; a failure that the report does
            # not show (a crash, the time limit) still counts once.
            if status == "fail" and not pytest_report.failed:
                counts.failed.append(name)
            continue
        skipped = case.find("skipped")
        if build is not None:
            name = "%s (%s)" % (name, build)
        if status == "run":
            counts.passed += 1
        elif status == "notrun" and skipped is not None and "SKIP" in (skipped.get("message") or ""):
            counts.skipped.append((name, gtest_skip_reason(case.findtext("system-out") or "")))
        else:
            counts.failed.append(name)


def read_pytest(path, counts):
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = "%s::%s" % (case.get("classname"), case.get("name"))
        skipped = case.find("skipped")
        if case.find("failure") is not None or case.find("error") is not None:
            counts.failed.append(name)
        elif skipped is not None:
            counts.skipped.append((name, skipped.get("message") or "no reason given"))
        else:
            counts.passed += 1


def read_gtest(path, counts):
    for case in ElementTree.parse(path).getroot().iter("testcase"):
        name = "%s.%s" % (case.get("classname"), case.get("name"))
        skipped = case.find("skipped")
        if case.find("failure") is not None:
            counts.failed.append(name)
        elif case.get("result") == "skipped" or skipped is not None:
            message = skipped.get("message") if skipped is not None else ""
            # gtest puts "FILE:LINE" on the message's first line.
            counts.skipped.append((name, " ".join(message.splitlines()[1:]).strip() or "no reason given"))
        elif case.get("status") == "run":
            counts.passed += 1


def read_fuzz(path, counts):
    """One test per target: passed when it reports its runs and no finding."""
    outcome = {}
    with open(path, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = re.match(r"(fuzz_\w+): (.*)", line.strip())
            if not match:
                continue
            target, text = match.groups()
            if "finding" in text or "fails" in text:
                outcome[target] = False
            elif re.match(r"\d+ runs", text):
                outcome.setdefault(target, True)
    for target, passed in sorted(outcome.items()):
        if passed:
            counts.passed += 1
        else:
            counts.failed.append(target)


def main(arguments):
    if "--" not in arguments:
        sys.exit(__doc__)
    split = arguments.index("--")
    stages = [argument.split("=", 1) for argument in arguments[:split]]
    reports = [argument.split(":", 2) for argument in arguments[split + 1:]]
    problems = []
    per_stage = {}
    readers = {"gtest": read_gtest, "fuzz": read_fuzz}
    for stage, status in stages:
        counts = Counts()
        mine = [(kind, path) for name, kind, path in reports if name == stage]
        if status != "not run":
            for kind, path in mine:
                # A failed stage may have stopped before writing a report; a passed one must have it.
                if not os.path.exists(path):
                    if status == "passed":
                        problems.append("%s: no report %s" % (stage, path))
                    else:
                        print("no report (%s): %s, the stage stopped before it was written" % (stage, path))
            present = [(kind, path) for kind, path in mine if os.path.exists(path)]
            pytest_report = None
            for kind, path in present:
                if kind == "pytest":
                    pytest_report = pytest_report or Counts()
                    read_pytest(path, pytest_report)
            if pytest_report is not None:
                counts.add(pytest_report)
            several = sum(1 for kind, _ in mine if kind == "ctest") > 1
            for kind, path in present:
                if kind == "ctest":
                    build = os.path.basename(os.path.dirname(path)) if several else None
                    read_ctest(path, counts, pytest_report, build)
                elif kind in readers:
                    readers[kind](path, counts)
        per_stage[stage] = (status, counts)

    total = Counts()
    for stage, (status, counts) in per_stage.items():
        for name, reason in counts.skipped:
            print("skipped (%s): %s: %s" % (stage, name, reason))
        for name in counts.failed:
            print("failed (%s): %s" % (stage, name))
        total.add(counts)
    for problem in problems:
        print("missing: %s" % problem)
    for stage, (status, counts) in per_stage.items():
        if status == "not run":
            print("%s: not run" % stage)
        else:
            print("%s: %s, %d ran (%d passed, %d failed), %d skipped" %
                  (stage, status, counts.ran(), counts.passed, len(counts.failed), len(counts.skipped)))
    statuses = [status for status, _ in per_stage.values()]
    failed_stages = statuses.count("failed")
    print("tests: %d ran, %d passed, %d failed, %d skipped; stages: %d passed, %d failed, %d not run" %
          (total.ran(), total.passed, len(total.failed), len(total.skipped), statuses.count("passed"),
           failed_stages, statuses.count("not run")))
    return 1 if failed_stages or total.failed or problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
