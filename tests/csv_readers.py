#!/usr/bin/env python3
"""Reads the converted sample with real CSV readers, not with the program's own
code: Python's csv module, and sqlite3's .import --csv where sqlite3 is
installed. Checks the record counts and the sums against the numbers the
sample was made from (make_source --totals 4 1995 7).

Usage: csv_readers.py QUORVA2CSV MAKE_SOURCE SAMPLE"""
import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = MAKE_SOURCE = SAMPLE = None


def tenths(text):
    """'  123.4' as 1234, without going through floating point."""
    whole, decimal = text.strip().split(".")
    return int(whole) * 10 + int(decimal)


class CsvReaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        cls.targets = {}
        for mode in ("day", "month", "year"):
            target = os.path.join(cls.dir, mode + ".csv")
            subprocess.run([PROGRAM, SAMPLE, "-output", target, "-evaluate", mode], check=True,
                           stdin=subprocess.DEVNULL)
            cls.targets[mode] = target
        totals = subprocess.run([MAKE_SOURCE, "--totals", "4", "1995", "7"], check=True, capture_output=True)
        cls.pages = [tuple(int(n) for n in line.split()) for line in totals.stdout.decode().splitlines()]
        # (year, valid cells, invalid cells, sum in tenths) for each page

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def read(self, mode):
        with open(self.targets[mode], newline="", encoding="ascii") as f:
            return list(csv.DictReader(f))

    def test_python_csv_daily(self):
        rows = self.read("day")
        self.assertEqual(len(rows), sum(valid + invalid for _, valid, invalid, _ in self.pages))
        for year, valid, invalid, total in self.pages:
            of_year = [r for r in rows if r["DATE"].endswith(".%d" % year)]
            self.assertEqual(len(of_year), valid + invalid)
            self.assertEqual(sum(1 for r in of_year if r["P_DAY"] == ""), invalid)
            self.assertEqual(sum(tenths(r["P_DAY"]) for r in of_year if r["P_DAY"]), total)
            self.assertTrue(all(r["P_DAY_MODI"] == (r["P_DAY"] or "0.0") for r in of_year))
            self.assertTrue(all(len(r["ATTR"]) == 1 for r in of_year))
        # Values read as numbers once their leading blanks are stripped.
        self.assertAlmostEqual(sum(float(r["P_DAY"]) for r in rows if r["P_DAY"]),
                               sum(t for *_, t in self.pages) / 10, places=6)

    def test_python_csv_monthly_and_yearly(self):
        months = self.read("month")
        self.assertEqual(len(months), 12 * len(self.pages))
        years = self.read("year")
        self.assertEqual([(int(r["DATE"]), tenths(r["P_YEAR"]), int(r["INVALID"])) for r in years],
                         [(year, total, invalid) for year, _, invalid, total in self.pages])
        for i, (year, _, invalid, total) in enumerate(self.pages):
            of_year = months[12 * i:12 * i + 12]
            self.assertEqual([r["DATE"] for r in of_year], [c + " %02d" % (year % 100) for c in "JFMAMJJASOND"])
            self.assertEqual(sum(tenths(r["P_MONTH"]) for r in of_year), total)
            self.assertEqual(sum(int(r["INVALID"]) for r in of_year), invalid)

    def test_sqlite3_import(self):
        if not shutil.which("sqlite3"):
            self.skipTest("sqlite3 is not installed")
        database = os.path.join(self.dir, "sample.db")
        script = ".import --csv %s daily\n.import --csv %s yearly\n" % (self.targets["day"], self.targets["year"])
        script += ("SELECT count(*), sum(P_DAY = ''), CAST(round(sum(CAST(P_DAY AS REAL)) * 10) AS INTEGER) "
                   "FROM daily;\n"
                   "SELECT DATE, CAST(round(CAST(P_YEAR AS REAL) * 10) AS INTEGER), INVALID FROM yearly ORDER BY DATE;\n")
        result = subprocess.run(["sqlite3", "-batch", "-csv", database], input=script.encode(), capture_output=True,
                                check=True)
        self.assertEqual(result.stderr, b"")
        lines = result.stdout.decode().split()
        valid = sum(v for _, v, _, _ in self.pages)
        invalid = sum(i for _, _, i, _ in self.pages)
        self.assertEqual(lines[0], "%d,%d,%d" % (valid + invalid, invalid, sum(t for *_, t in self.pages)))
        self.assertEqual(lines[1:], ["%d,%d,%d" % (year, total, inv) for year, _, inv, total in self.pages])


if __name__ == "__main__":
    PROGRAM, MAKE_SOURCE, SAMPLE = (os.path.abspath(a) for a in sys.argv[1:4])
    del sys.argv[1:4]
    unittest.main(verbosity=1)
