#!/usr/bin/env python3
"""Prints every skipped test of a CTest JUnit report (ctest --output-junit) with the reason it
gave, one line each: CTest's own summary names a skipped test with "(Skipped)" only.

The reason of a GoogleTest skip is the message after its "FILE:LINE: Skipped" line; any
other test's reason is what it printed. python3 standard library only.

Usage: skipped_tests.py [--prefix TEXT] REPORT.xml
"""

import argparse
import sys
import xml.etree.ElementTree as ElementTree

GTEST_SKIP_END = "[  SKIPPED ]"


def gtest_reason(lines):
    for at, line in enumerate(lines):
        if line.endswith(": Skipped"):
            message = []
            for text in lines[at + 1:]:
                if text.startswith(GTEST_SKIP_END):
                    break
                message.append(text)
            return " ".join(text for text in message if text)
    return None


def reason(output):
    lines = [line.strip() for line in (output or "").splitlines()]
    found = gtest_reason(lines)
    if found is None:
        found = " ".join(line for line in lines if line)
    return found or "no reason given"


def skipped(report):
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        if case.find("skipped") is not None:
            yield case.get("name"), reason(case.findtext("system-out"))


def main():
    parser = argparse.ArgumentParser(description="Lists the skipped tests of a CTest JUnit report.")
    parser.add_argument("--prefix", default="", help="text put before every line")
    parser.add_argument("report")
    args = parser.parse_args()
    try:
        for name, why in skipped(args.report):
            print("%sskipped %s: %s" % (args.prefix, name, why))
    except (OSError, ElementTree.ParseError) as error:
        print("%scannot list the skipped tests: %s" % (args.prefix, error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
