#!/usr/bin/env python3
"""Reads the program's Parquet tables with three independent readers from npm
(DuckDB's @duckdb/node-api, hyparquet with hyparquet-compressors, parquet-wasm
through apache-arrow), never with the program's own code, and holds every value
of every record to the CSV of the same run: over random sources made by
make_source, clean and damaged (values on days the calendar lacks, attributes
outside ASCII, invalid cells, pages of the year 0 and 10000, lines lost or
doubled, a source cut short), in every mode, both date styles and both page
readings, one source, the folder form and -combine. DuckDB's parquet_schema and
parquet_metadata must show the intended types, encodings and statistics.

The readers are skipped when they are not installed, unless
QUORVA2CSV_REQUIRE_LOADERS=1 (as in CI). QUORVA2CSV_SEED=N repeats a run.

Usage: parquet_readers.py QUORVA2CSV MAKE_SOURCE NODE_MODULES"""
import csv
import datetime
import gzip
import io
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = MAKE_SOURCE = NODE_MODULES = None
REQUIRED = os.environ.get("QUORVA2CSV_REQUIRE_LOADERS") == "1"
READERS = ("duckdb", "hyparquet", "parquet-wasm")
MODULES = ("@duckdb/node-api", "hyparquet", "hyparquet-compressors", "parquet-wasm", "apache-arrow")
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "parquet_rows.cjs")
EPOCH = datetime.date(1970, 1, 1)
MONTH_LETTERS = "JFMAMJJASOND"


def missing_readers():
    missing = [m for m in MODULES if not os.path.isdir(os.path.join(NODE_MODULES, m))]
    if shutil.which("node") is None:
        missing.insert(0, "node")
    return missing


def read_tables(reader, files):
    """{file: rows} (or {file: metadata} for duckdb-meta), all read by one node process."""
    result = subprocess.run(["node", SCRIPT, reader, *files], capture_output=True,
                            env=dict(os.environ, NODE_PATH=NODE_MODULES), timeout=600)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (reader, result.stderr.decode(errors="replace")))
    found = {}
    for line in result.stdout.decode().splitlines():
        item = json.loads(line)
        found[item["file"]] = item.get("rows", item.get("meta"))
    return found


# Damaged sources: each edit takes the lines and a random generator.
def page_starts(lines):
    return [i - 8 for i, line in enumerate(lines) if b"Kalenderjahr" in line]


def set_field(lines, rng, day, month, text):
    starts = page_starts(lines)
    if not starts:
        return
    i = rng.choice(starts) + 14 + day - 1
    if i < len(lines) and len(lines[i]) >= 15 + 8 * month:
        lines[i] = lines[i][:7 + 8 * month] + text + lines[i][15 + 8 * month:]


def day_the_calendar_lacks(lines, rng, surely=False):
    days = [(30, 2), (31, 2), (31, 4), (31, 11)] + ([] if surely else [(29, 2)])  # 29 February: in leap years only
    day, month = rng.choice(days)
    set_field(lines, rng, day, month, b"%7.1f%c" % (rng.randint(0, 999) / 10, rng.choice(b" kge")))


def attribute_outside_ascii(lines, rng, surely=False):
    attributes = [0xF6, 0xFF, 0x80, 0xE9] + ([] if surely else [ord(","), ord('"')])
    set_field(lines, rng, rng.randint(1, 28), rng.randint(1, 12),
              b"%7.1f" % (rng.randint(0, 99) / 10) + bytes([rng.choice(attributes)]))


def invalid_cell(lines, rng):
    set_field(lines, rng, rng.randint(1, 28), rng.randint(1, 12), rng.choice([b"   ----", b"   ****", b"   -1.5",
                                                                           b"  1x.3 "]) + b" ")


def large_value(lines, rng):
    set_field(lines, rng, rng.randint(1, 28), rng.randint(1, 12), b"%7.1f " % (rng.randint(10000, 99999) / 10))


def odd_year(lines, rng):
    starts = page_starts(lines)
    if starts:
        i = rng.choice(starts) + 8
        lines[i] = re.sub(rb" +\d+\s*$", rng.choice([b"    0", b"10000", b"   17"]), lines[i])


def line_lost_or_doubled(lines, rng):
    i = rng.randrange(len(lines) - 1)
    if rng.random() < 0.5:
        del lines[i]
    else:
        lines.insert(i, lines[i])


DAMAGE = (day_the_calendar_lacks, attribute_outside_ascii, invalid_cell, large_value, odd_year, line_lost_or_doubled)


def make_source(rng, seed, damage, surely=()):
    """A source of random pages; damaged at random, or with the edits `surely` alone, which nothing else undoes."""
    pages = rng.randint(1, 5)
    data = subprocess.run([MAKE_SOURCE, str(pages), str(rng.choice([1890, 1995, 2000, 2001])), str(seed)],
                          check=True, capture_output=True).stdout
    lines = data.split(b"\r\n")
    if surely:
        for edit in surely:
            edit(lines, rng, surely=True)
        return b"\r\n".join(lines)
    if not damage:
        return data
    for edit in rng.sample(DAMAGE, rng.randint(1, 4)):
        edit(lines, rng)
    data = b"\r\n".join(lines)
    if rng.random() < 0.2:  # cut inside the day rows of its last page
        last = data.rfind(b"Kalenderjahr")
        data = data[:last + rng.randint(600, 2500)]
    return data


# What the CSV holds, and what the Parquet table must then hold.
def date_text(days, mode, dates):
    d = EPOCH + datetime.timedelta(days=days)
    if mode == "day":
        return "%04d-%02d-%02d" % (d.year, d.month, d.day) if dates == "iso" else "%d.%d.%d" % (d.day, d.month, d.year)
    assert d.day == 1, d
    if dates == "iso":
        return "%04d-%02d" % (d.year, d.month)
    return "%s %02d" % (MONTH_LETTERS[d.month - 1], d.year % 100)


def is_calendar_day(text, dates):
    """Whether a daily DATE text names a day of the calendar in the years 1 to 9999."""
    m = re.fullmatch(r"(\d+)\.(\d+)\.(-?\d+)", text) if dates == "legacy" else \
        re.fullmatch(r"(-?\+?\d+)-(\d\d)-(\d\d)", text)
    if m is None:
        return False
    day, month, year = (int(m.group(1)), int(m.group(2)), int(m.group(3))) if dates == "legacy" else \
        (int(m.group(3)), int(m.group(2)), int(m.group(1)))
    try:
        datetime.date(year, month, day)
        return True
    except ValueError:
        return False


def text_of(value):
    return bytes.fromhex(value["hex"]).decode("utf-8")


class ParquetReaders(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.missing = missing_readers()
        cls.seed = int(os.environ.get("QUORVA2CSV_SEED", random.randrange(1 << 30)))
        print("parquet_readers: QUORVA2CSV_SEED=%d" % cls.seed, file=sys.stderr)

    def setUp(self):
        if self.missing:
            if REQUIRED:
                self.fail("not installed: " + ", ".join(self.missing))
            self.skipTest("not installed: " + ", ".join(self.missing))
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def run_program(self, *args):
        return subprocess.run([PROGRAM, *args], cwd=self.dir, capture_output=True, stdin=subprocess.DEVNULL,
                              timeout=120)

    def make_archive(self, rng, names):
        for i, name in enumerate(names):
            path = os.path.join(self.dir, os.fsdecode(name))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                # The second source has a day the calendar lacks and an attribute outside ASCII, surely.
                f.write(make_source(rng, rng.randrange(1 << 20), damage=i % 3 != 0,
                                    surely=(day_the_calendar_lacks, attribute_outside_ascii) if i == 1 else ()))

    def assert_same_records(self, csv_bytes, rows, mode, dates, where):
        records = list(csv.reader(io.StringIO(csv_bytes.decode("latin-1"), newline="")))
        header, records = records[0], records[1:]
        self.assertEqual(len(rows), len(records), where)
        expected_columns = header + (["DATE_TEXT"] if mode != "year" else [])
        for n, (record, row) in enumerate(zip(records, rows)):
            at = "%s, record %d" % (where, n + 1)
            self.assertEqual(list(row), expected_columns, at)
            fields = dict(zip(header, record))
            if "SOURCE" in fields:
                self.assertEqual(bytes.fromhex(row["SOURCE"]["hex"]), fields["SOURCE"].encode("latin-1"), at)
            if mode == "year":
                self.assertEqual(row["DATE"], int(fields["DATE"]), at)
            elif row["DATE"] is not None:
                self.assertEqual(date_text(row["DATE"]["days"], mode, dates), fields["DATE"], at)
                self.assertIsNone(row["DATE_TEXT"], at)
            else:
                self.lacking += 1
                self.assertEqual(text_of(row["DATE_TEXT"]), fields["DATE"], at)
                if mode == "day":
                    self.assertFalse(is_calendar_day(fields["DATE"], dates), at + ": a day the table could date")
            if mode == "day":
                value = fields["P_DAY"].strip()
                self.assertEqual(row["P_DAY"], float(value) if value else None, at)
                self.assertEqual(row["P_DAY_MODI"], float(fields["P_DAY_MODI"]), at)
                attribute = text_of(row["ATTR"])
                self.outside_ascii += ord(attribute) > 0x7F
                self.assertEqual(len(attribute), 1, at)
                self.assertEqual(ord(attribute), ord(fields["ATTR"]), at)
            else:
                self.assertEqual(row["P_MONTH" if mode == "month" else "P_YEAR"],
                                 float(fields["P_MONTH" if mode == "month" else "P_YEAR"]), at)
                self.assertEqual(row["INVALID"], int(fields["INVALID"]), at)

    def test_every_value_of_every_record_is_the_csvs(self):
        rng = random.Random(self.seed)
        names = ["arch/%04d/%s.tab" % (station, quantity) for station in (815, 816, 4711) for quantity in ("RR", "SD")]
        self.make_archive(rng, names)
        # A source packed with gzip whose check sum is wrong: its records are taken back, from both tables.
        packed = bytearray(gzip.compress(make_source(rng, rng.randrange(1 << 20), damage=False), mtime=0))
        packed[-6] ^= 0xFF
        os.makedirs(os.path.join(self.dir, "arch/0817"))
        with open(os.path.join(self.dir, "arch/0817/RR.tab.gz"), "wb") as f:
            f.write(packed)
        names.append("arch/0817/RR.tab.gz")
        pairs = []  # (CSV file, Parquet file, mode, dates, what)
        for mode in ("day", "month", "year"):
            for dates in ("legacy", "iso"):
                switches = ["-evaluate", mode, "-dates", dates, "-pages", rng.choice(["count", "find"])]
                tag = "%s-%s" % (mode, dates)
                # One source, named by -output or derived by -format.
                for i, name in enumerate(names):
                    csv_run = self.run_program(name, "-output", "%s-%d.csv" % (tag, i), *switches)
                    if i % 2:
                        pq_run = self.run_program(name, "-output", "%s-%d.parquet" % (tag, i), *switches)
                    else:
                        shutil.copy(os.path.join(self.dir, name), os.path.join(self.dir, "%s-%d.tab" % (tag, i)))
                        pq_run = self.run_program("%s-%d.tab" % (tag, i), "-format", "parquet", *switches)
                    self.assertEqual(pq_run.returncode, csv_run.returncode, pq_run.stderr)
                    csv_there = os.path.exists(os.path.join(self.dir, "%s-%d.csv" % (tag, i)))
                    self.assertEqual(os.path.exists(os.path.join(self.dir, "%s-%d.parquet" % (tag, i))), csv_there)
                    if csv_there:
                        pairs.append(("%s-%d.csv" % (tag, i), "%s-%d.parquet" % (tag, i), mode, dates, name))
                # The folder form.
                csv_run = self.run_program("arch", "-output", "csv-%s/" % tag, *switches)
                pq_run = self.run_program("arch", "-output", "pq-%s/" % tag, "-format", "parquet", *switches)
                self.assertEqual(pq_run.returncode, csv_run.returncode, pq_run.stderr)
                for name in names:
                    below = name[len("arch/"):].split(".tab")[0]
                    if os.path.exists(os.path.join(self.dir, "csv-%s/%s.csv" % (tag, below))):
                        pairs.append(("csv-%s/%s.csv" % (tag, below), "pq-%s/%s.parquet" % (tag, below), mode, dates,
                                      "folder form " + name))
                # One table.
                csv_run = self.run_program("arch", "-combine", "-output", "all-%s.csv" % tag, *switches)
                pq_run = self.run_program("arch", "-combine", "-output", "all-%s.parquet" % tag, *switches)
                self.assertEqual(pq_run.returncode, csv_run.returncode, pq_run.stderr)
                pairs.append(("all-%s.csv" % tag, "all-%s.parquet" % tag, mode, dates, "-combine"))
        files = [os.path.join(self.dir, p[1]) for p in pairs]
        self.lacking = self.outside_ascii = 0
        for reader in READERS:
            tables = read_tables(reader, files)
            for csv_name, pq_name, mode, dates, what in pairs:
                with open(os.path.join(self.dir, csv_name), "rb") as f:
                    csv_bytes = f.read()
                self.assert_same_records(csv_bytes, tables[os.path.join(self.dir, pq_name)], mode, dates,
                                         "%s: %s (%s, %s), seed %d" % (reader, what, mode, dates, self.seed))
        self.assertGreater(self.lacking, 0, "no record held a date the calendar lacks")
        self.assertGreater(self.outside_ascii, 0, "no record held an attribute outside ASCII")

    def test_a_table_of_many_row_groups_reads_whole(self):
        """More records than a row group holds: DuckDB reads every one of the
        row groups, and the counts and sums are the CSV's."""
        os.makedirs(os.path.join(self.dir, "arch"))
        for n in range(19):  # 19 stations of 80 years: 555,000 daily records, two row groups
            with open(os.path.join(self.dir, "arch", "%02d.tab" % n), "wb") as f:
                f.write(subprocess.run([MAKE_SOURCE, "80", "1900", str(n + 1)], check=True,
                                       capture_output=True).stdout)
        for kind in ("csv", "parquet"):
            done = self.run_program("arch", "-combine", "-output", "all." + kind, "-dates", "iso")
            self.assertEqual(done.returncode, 0, done.stderr)
        count, valid, tenths, sources = 0, 0, 0, set()
        with open(os.path.join(self.dir, "all.csv"), newline="", encoding="latin-1") as f:
            for record in csv.DictReader(f):
                count += 1
                sources.add(record["SOURCE"])
                if record["P_DAY"].strip():
                    valid += 1
                    whole, tenth = record["P_DAY"].strip().split(".")
                    tenths += int(whole) * 10 + int(tenth)
        path = os.path.join(self.dir, "all.parquet")
        meta = read_tables("duckdb-meta", [path])[path]
        groups = sorted({int(c["row_group_id"]) for c in meta["metadata"]})
        self.assertGreaterEqual(len(groups), 2)
        self.assertEqual(sum(int(c["row_group_num_rows"]) for c in meta["metadata"] if c["path_in_schema"] == "DATE"),
                         count)
        query = subprocess.run(["node", "-e", """
const { DuckDBInstance } = require("@duckdb/node-api");
(async () => {
  const db = await (await DuckDBInstance.create()).connect();
  const r = await db.runAndReadAll(`SELECT count(*), count(P_DAY), CAST(round(sum(P_DAY) * 10) AS BIGINT),
    count(DISTINCT SOURCE), count(DATE) FROM read_parquet('${process.argv[1]}')`);
  console.log(r.getRows()[0].join(" "));
})();""", path], capture_output=True, env=dict(os.environ, NODE_PATH=NODE_MODULES), timeout=300)
        self.assertEqual(query.returncode, 0, query.stderr)
        got = [int(n) for n in query.stdout.split()]
        self.assertEqual(got[:4], [count, valid, tenths, len(sources)])
        self.assertLessEqual(count - got[4], 19 * 20, "only days the calendar lacks have no DATE")

    def test_duckdb_sees_the_intended_types_encodings_and_statistics(self):
        rng = random.Random(self.seed)
        names = ["arch/0815/RR.tab", "arch/0816/RR.tab"]
        self.make_archive(rng, names)
        for mode in ("day", "month", "year"):
            self.assertEqual(self.run_program("arch", "-combine", "-output", mode + ".parquet", "-evaluate", mode,
                                              "-dates", "iso").returncode in (0, 65), True)
        # A name that is no UTF-8 (from an old Windows machine): SOURCE stays binary.
        latin = os.path.join(os.fsencode(self.dir), b"M\xfchldorf.tab")
        shutil.copy(os.path.join(self.dir, "arch/0815/RR.tab"), latin)
        binary_run = subprocess.run([PROGRAM, b"M\xfchldorf.tab", "-combine", "-output", "latin.parquet"],
                                    cwd=self.dir, capture_output=True, stdin=subprocess.DEVNULL)
        self.assertIn(b"warning: M\\xFChldorf.tab: the name is no UTF-8", binary_run.stderr)
        files = {name: os.path.join(self.dir, name) for name in ("day.parquet", "month.parquet", "year.parquet",
                                                                "latin.parquet")}
        meta = read_tables("duckdb-meta", list(files.values()))
        rows = read_tables("duckdb", list(files.values()))
        expected = {
            "day.parquet": [("SOURCE", "BYTE_ARRAY", "REQUIRED", "UTF8", "VARCHAR"),
                            ("DATE", "INT32", "OPTIONAL", "DATE", "DATE"),
                            ("P_DAY", "DOUBLE", "OPTIONAL", None, "DOUBLE"),
                            ("ATTR", "BYTE_ARRAY", "REQUIRED", "UTF8", "VARCHAR"),
                            ("P_DAY_MODI", "DOUBLE", "REQUIRED", None, "DOUBLE"),
                            ("DATE_TEXT", "BYTE_ARRAY", "OPTIONAL", "UTF8", "VARCHAR")],
            "month.parquet": [("SOURCE", "BYTE_ARRAY", "REQUIRED", "UTF8", "VARCHAR"),
                              ("DATE", "INT32", "OPTIONAL", "DATE", "DATE"),
                              ("P_MONTH", "DOUBLE", "REQUIRED", None, "DOUBLE"),
                              ("INVALID", "INT32", "REQUIRED", None, "INTEGER"),
                              ("DATE_TEXT", "BYTE_ARRAY", "OPTIONAL", "UTF8", "VARCHAR")],
            "year.parquet": [("SOURCE", "BYTE_ARRAY", "REQUIRED", "UTF8", "VARCHAR"),
                             ("DATE", "INT32", "REQUIRED", None, "INTEGER"),
                             ("P_YEAR", "DOUBLE", "REQUIRED", None, "DOUBLE"),
                             ("INVALID", "INT32", "REQUIRED", None, "INTEGER")],
            "latin.parquet": [("SOURCE", "BYTE_ARRAY", "REQUIRED", None, "BLOB"),
                              ("DATE", "INT32", "OPTIONAL", "DATE", "DATE"),
                              ("P_DAY", "DOUBLE", "OPTIONAL", None, "DOUBLE"),
                              ("ATTR", "BYTE_ARRAY", "REQUIRED", "UTF8", "VARCHAR"),
                              ("P_DAY_MODI", "DOUBLE", "REQUIRED", None, "DOUBLE"),
                              ("DATE_TEXT", "BYTE_ARRAY", "OPTIONAL", "UTF8", "VARCHAR")],
        }
        for name, path in files.items():
            m = meta[path]
            schema = [(c["name"], c["type"], c["repetition_type"], c["converted_type"], c["duckdb_type"])
                      for c in m["schema"][1:]]
            self.assertEqual(schema, expected[name], name)
            self.assertEqual(m["file"]["created_by"].split(" version ")[0], "quorva2csv")
            self.assertEqual(len(m["file"]["column_orders"]), len(expected[name]), name)
            self.assertTrue(all("TYPE_ORDER" in o for o in m["file"]["column_orders"]), name)
            table = rows[path]
            for chunk in m["metadata"]:
                column = chunk["path_in_schema"]
                where = "%s %s" % (name, column)
                # The strings' pages GZIP-compressed, the numbers' as encoded.
                strings = column in ("SOURCE", "ATTR", "DATE_TEXT")
                self.assertEqual(chunk["compression"], "GZIP" if strings else "UNCOMPRESSED", where)
                encodings = chunk["encodings"].split(", ")
                if column in ("SOURCE", "ATTR"):
                    self.assertIn("RLE_DICTIONARY", encodings, where)
                if column in ("P_DAY", "DATE_TEXT", "DATE") and name != "year.parquet":
                    self.assertIn("RLE", encodings, where + ": definition levels")
                # The statistics: the least and the greatest value of the row group, and its nulls.
                values = [r[column] for r in table if r[column] is not None]
                self.assertEqual(int(chunk["stats_null_count"]), len(table) - len(values), where)
                if not values:
                    self.assertIsNone(chunk["stats_min_value"], where)
                    continue
                if isinstance(values[0], dict) and "days" in values[0]:
                    shown = sorted(str(EPOCH + datetime.timedelta(days=v["days"])) for v in values)
                elif isinstance(values[0], dict):
                    shown = sorted(bytes.fromhex(v["hex"]) for v in values)
                    shown = [s.decode("utf-8") for s in shown] if column != "SOURCE" or name != "latin.parquet" \
                        else None
                else:
                    shown = sorted(values)
                if shown is not None:
                    for got, want in ((chunk["stats_min_value"], shown[0]), (chunk["stats_max_value"], shown[-1])):
                        if isinstance(want, (int, float)):
                            self.assertEqual(float(got), want, where)
                        else:
                            self.assertEqual(got, str(want), where)


if __name__ == "__main__":
    PROGRAM, MAKE_SOURCE, NODE_MODULES = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
