#!/usr/bin/env python3
"""Checks the manual page: its .TH line names the project's version, and
groff (with every warning on) and man, where installed, report nothing.

Usage: check_manual.py PAGE VERSION"""
import shutil
import subprocess
import sys


def main():
    page, version = sys.argv[1], sys.argv[2]
    with open(page, encoding="utf-8") as f:
        title = next(line for line in f if line.startswith(".TH "))
    if '"quorva2csv %s"' % version not in title:
        sys.exit("the manual page's .TH line does not name version %s: %s" % (version, title.strip()))
    checks = []
    if shutil.which("groff"):
        checks.append(["groff", "-ww", "-man", "-z", page])
    if shutil.which("man"):
        checks.append(["man", "--warnings", "-l", page])
    for command in checks:
        result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                env={"MANWIDTH": "80", "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})
        if result.returncode != 0 or result.stderr:
            sys.exit("%s: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
    if not checks:
        print("neither groff nor man is installed: only the version was checked")


if __name__ == "__main__":
    main()
