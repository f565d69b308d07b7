#!/usr/bin/env python3
"""The summary of make test over all its builds, from ctest's JUnit files.

    test_summary.py LABEL=RESULTS.xml ...

Prints every failed test, every skipped test with the reason its output
gives, and last, alone on its line, "N passed, N failed, N skipped".
A build without results (it did not build, or ctest did not finish)
counts as one failure. Exits 1 when anything failed, else 0.
"""
import re
import sys
import xml.etree.ElementTree as ET


def skip_reason(output):
    """The line of a skipped test's output that says why."""
    lines = [line.strip() for line in (output or "").splitlines() if line.strip()]
    # gtest: "FILE:LINE: Skipped" and the message on the lines after it.
    for i, line in enumerate(lines):
        if re.search(r": Skipped$", line) and i + 1 < len(lines) and not lines[i + 1].startswith("["):
            return lines[i + 1]
    # The test scripts: "skipped: why", or whatever they printed last.
    for line in lines:
        if line.lower().startswith("skipped"):
            return line
    return lines[-1] if lines else "(it printed no reason)"


def main(args):
    passed = failed = skipped = 0
    report = []
    for arg in args:
        label, _, path = arg.partition("=")
        try:
            suite = ET.parse(path).getroot()
        except (OSError, ET.ParseError):
            failed += 1
            report.append(f"failed  {label}: no test results ({path}); the build or its ctest did not finish")
            continue
        for case in suite.iter("testcase"):
            name = case.get("name", "?")
            status = case.get("status", "")
            output = "".join(out.text or "" for out in case.iter("system-out"))
            if status == "run":
                passed += 1
            elif status == "fail":
                failed += 1
                report.append(f"failed  {label}: {name}")
            else:
                skipped += 1
                report.append(f"skipped {label}: {name}: {skip_reason(output)}")
    for line in report:
        print(line)
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
