#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus: small real-looking pages and the awkward
bytes the format invites. Usage: make_seeds.py FOLDER"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from end_to_end import page  # noqa: E402


def seeds():
    normal = page(1995, {(1, 1): b"   12.3 ", (2, 1): b"    0.0k", (30, 2): b"   ****x", (5, 3): b"   ---- "},
                  dash_trailer=True)
    second = page(1996, {(d, m): b"%7.1f " % (d * m / 10) for d in range(1, 29) for m in range(1, 13)})
    yield "two_pages", normal + second
    yield "lf_only", page(2001, {(1, 1): b"    1.0 "}, end=b"\n")
    yield "lone_cr", page(2002, {(1, 1): b"   1.0\r "}, end=b"\r")
    yield "cr_cr_lf", page(2003, {(1, 1): b"    1.0\r"}, end=b"\r\r\n")
    yield "ctrl_z", normal[:3000] + b"\x1a" + second
    yield "nul", page(2004, {(1, 1): b"  12\x00.5 ", (2, 1): b"       \x00", (3, 1): b"\x00" * 8})
    yield "tabs_and_white_space", page(2005, {(1, 1): b"\t  12.3 ", (2, 1): b"\t       ", (3, 1): b"\v\f\r 1.0 "})
    yield "exponents", page(2006, {(1, 1): b"   1.5e1", (2, 1): b"  1e999 ", (3, 1): b" 1e-999 ",
                                   (4, 1): b"  2.1e8 ", (5, 1): b"     1ex", (6, 1): b"  1.e1  "})
    yield "signs", page(2007, {(1, 1): b"  -0.3  ", (2, 1): b"  +12.3 ", (3, 1): b"  -1.0  ", (4, 1): b"   -    ",
                               (5, 1): b"  -0.0  ", (6, 1): b" -3e8   "})
    yield "odd_attributes", page(2008, {(1, 1): b"    1.0,", (2, 1): b'    1.0"', (3, 1): b"    1.0\r",
                                        (4, 1): b"   ****,", (5, 1): b"    1.0\xff"})
    yield "no_numbers", page(2009, {(1, 1): b"  0x1A  ", (2, 1): b"     inf", (3, 1): b"     nan", (4, 1): b"     . x",
                                    (5, 1): b"    1,5 "})
    for n in (2046, 2047, 2048):
        long_line = b"x" * n + b"\r\n"
        yield "line_%d" % n, long_line + normal
        rows = normal.split(b"\r\n")
        rows[14] = rows[14] + b"y" * (n - len(rows[14]))
        yield "day_row_%d" % n, b"\r\n".join(rows)
    whole = normal + second
    for name, cut in (("cut_header", 200), ("cut_year_line", whole.index(b"Kalenderjahr") + 5),
                      ("cut_day_row", whole.index(b"  10.") + 40), ("cut_trailer", len(normal) - 30),
                      ("cut_second_page", len(normal) + 2500)):
        yield name, whole[:cut]
    yield "year_line_shifted", page(2010, year_line=b" " * 55 + b"Kalenderjahr 2010")
    yield "year_overflow", page(2011, year_line=b" " * 54 + b"Kalenderjahr 99999999999")
    yield "short_rows", b"\r\n".join(line[:40] for line in normal.split(b"\r\n"))
    yield "empty", b""


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
