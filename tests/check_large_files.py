#!/usr/bin/env python3
"""Checks that a 32-bit build opens its source and its target with large-file
support (O_LARGEFILE), as a real 32-bit kernel otherwise refuses a source over
2 GiB and stops a target at 2 GiB. A user-mode emulator enforces no such limit,
so the flags are read from its system call trace instead.

Usage: check_large_files.py EMULATOR PROGRAM   (such as qemu-arm build/armhf/quorva2csv)"""
import os
import re
import subprocess
import sys
import tempfile


def main():
    emulator, program = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "big.tab"), "wb") as f:
            f.write(b"one line\r\n")
        result = subprocess.run([emulator, "-strace", program, "big.tab", "-output", "big.csv"], cwd=work,
                                capture_output=True, text=True, errors="replace", timeout=60)
        if result.returncode != 0:
            sys.exit("the program failed (%d): %s" % (result.returncode, result.stderr))
    opens = {}
    for line in result.stderr.splitlines():
        match = re.search(r'open(?:at)?\((?:AT_FDCWD,)?"(big\.(?:tab|csv))",([A-Z_|]+)', line)
        if match:
            opens[match.group(1)] = match.group(2).split("|")
    for name in ("big.tab", "big.csv"):
        if name not in opens:
            sys.exit("no open of %s in the trace:\n%s" % (name, result.stderr))
        if "O_LARGEFILE" not in opens[name]:
            sys.exit("%s is opened without O_LARGEFILE: %s" % (name, "|".join(opens[name])))
        print("%s opened with %s" % (name, "|".join(opens[name])))


if __name__ == "__main__":
    main()
