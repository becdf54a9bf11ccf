#!/usr/bin/env python3
"""Runs every example of the loading guide (docs/loading.md: pandas, R, SQLite,
Miller, csvkit on one converted file) and every recipe of the archive guide
(docs/archive.md: the same and DuckDB on a converted archive) exactly as they
stand there.

One file: what each example prints must be the output the guide shows, and
those numbers the ones the sample was generated from (make_source --totals 4
1995 7); each runs again on a copy of the sample whose attributes include the
byte 0xF6 (an ö in Latin-1), and on one whose attributes include the bytes
0x80 and 0x9F, which must change nothing it prints. The DuckDB expressions
that the guide gives for the CSV's date text of a Parquet table must give it,
on days, months and years the calendar lacks too.

An archive: a generated one with a station list, a source that fails, two
quantities, a station named with letters outside ASCII and a page of the year
0; each recipe must print, for each station and quantity, the figures computed
here from the generator's totals of each source, the failed source left out.
It must do so too with a station named in UTF-8 with bytes 0x80 to 0x9F in it
(Großenhain), attribute bytes 0x80 and 0x9F, and failed sources whose names
hold a comma, double quotes or a line feed; and with names that are no UTF-8,
read as they are by the recipes the guide says read them, refused by the
others until the guide's renaming has made them UTF-8.

An example whose tool is not installed is skipped, with the reason, unless
QUORVA2CSV_REQUIRE_LOADERS=1 (as in CI).

Usage: loading_guide.py DOCS QUORVA2CSV MAKE_SOURCE SAMPLE NODE_MODULES
(NODE_MODULES: where npm installed @duckdb/node-api; the DuckDB recipe is
skipped when it is not there)"""
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

DOCS = PROGRAM = MAKE_SOURCE = SAMPLE = NODE_MODULES = None
REQUIRED = os.environ.get("QUORVA2CSV_REQUIRE_LOADERS") == "1"


def blocks(text, kind):
    """{name: code} for each '<!-- kind: names -->' followed by a fenced block."""
    found = {}
    for names, code in re.findall(r"<!-- %s: ([^>]*?) -->\n```[a-z]*\n(.*?)```" % kind, text, re.S):
        for name in names.split():
            found[name] = code
    return found


def python_with_pandas():
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "import pandas"], capture_output=True).returncode == 0:
            return candidate
    return None


def runner(name):
    """The command that runs an example, the tools it needs, and what its
    environment needs besides."""
    name = name.split("-")[0]  # the legacy example of a reader runs as the reader's own
    quiet = {"SQLALCHEMY_SILENCE_UBER_WARNING": "1"}
    if name in ("pandas", "load"):
        python = python_with_pandas()
        return ([python, "-"] if python else None), ["pandas for Python 3"], {}
    if name == "r":
        # R reads names in UTF-8 only in a UTF-8 locale.
        return ["Rscript", "-"], ["Rscript"], {"LC_ALL": "C.UTF-8"}
    if name == "duckdb":
        return ["node", "-"], ["node", "@duckdb/node-api"], {"NODE_PATH": NODE_MODULES}
    tools = {"sqlite": ["sqlite3"], "miller": ["mlr"], "csvkit": ["csvsql", "csvstat", "csvgrep"]}[name]
    return ["bash", "-e", "-o", "pipefail"], tools, quiet


def available(tool, command):
    if tool.startswith("pandas"):
        return command is not None
    if tool.startswith("@"):
        return os.path.isdir(os.path.join(NODE_MODULES, tool))
    return shutil.which(tool) is not None


def latin1_sample(sample):
    """The sample with the attribute of some valid cells set to 0xF6."""
    lines = sample.split(b"\r\n")
    for index in (14, 20, 80):  # day rows of pages 1 and 2
        row = bytearray(lines[index])
        row[22] = 0xF6
        lines[index] = bytes(row)
    return b"\r\n".join(lines)


def c1_sample(sample):
    """The sample with the attributes of some valid cells set to 0x80 (a euro
    sign in Windows-1252), 0x9F and 0xF6: bytes that DuckDB's Latin-1 reader
    refuses, and one it takes."""
    lines = sample.split(b"\r\n")
    for index, byte in ((14, 0x80), (20, 0x9F), (80, 0xF6)):
        row = bytearray(lines[index])
        row[22] = byte
        lines[index] = bytes(row)
    return b"\r\n".join(lines)


class LoadingGuide(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(DOCS, "loading.md"), encoding="utf-8") as f:
            text = f.read()
        cls.examples = blocks(text, "example")
        cls.outputs = blocks(text, "output")
        totals = subprocess.run([MAKE_SOURCE, "--totals", "4", "1995", "7"], check=True, capture_output=True)
        cls.pages = [tuple(int(n) for n in line.split()) for line in totals.stdout.decode().splitlines()]
        with open(SAMPLE, "rb") as f:
            cls.sample = f.read()

    def convert(self, folder, source):
        path = os.path.join(folder, "source.tab")
        with open(path, "wb") as f:
            f.write(source)
        for target, mode, dates in (("daily.csv", "day", "iso"), ("monthly.csv", "month", "iso"),
                                    ("old-daily.csv", "day", "legacy"), ("old-monthly.csv", "month", "legacy"),
                                    ("old-yearly.csv", "year", "legacy")):
            subprocess.run([PROGRAM, path, "-output", os.path.join(folder, target), "-evaluate", mode, "-dates", dates],
                           check=True, stdin=subprocess.DEVNULL)

    def run_example(self, name, source):
        command, tools, extra = runner(name)
        missing = [t for t in tools if not available(t, command)]
        if missing:
            if REQUIRED:
                self.fail("%s: not installed: %s" % (name, ", ".join(missing)))
            self.skipTest("not installed: %s" % ", ".join(missing))
        with tempfile.TemporaryDirectory() as folder:
            self.convert(folder, source)
            result = subprocess.run(command, input=self.examples[name].encode(), cwd=folder, capture_output=True,
                                    timeout=300, env=dict(os.environ, **extra))
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return [line.rstrip() for line in result.stdout.decode("latin-1").splitlines()]

    def check_numbers(self, name, shown):
        """The shown output holds each page's year, sum and invalid count twice
        (from the days, then from the months), and the mean of the valid days."""
        rows = []
        for line in shown:
            numbers = re.findall(r"-?\d+(?:\.\d+)?", line)
            if len(numbers) == 3 and int(float(numbers[0])) in [p[0] for p in self.pages]:
                rows.append(tuple(numbers))
        expected = [("%d" % year, "%.1f" % (total / 10), "%d" % invalid) for year, _, invalid, total in self.pages]
        self.assertEqual(rows, expected * 2, name)
        valid = sum(p[1] for p in self.pages)
        mean = "%.3f" % (sum(p[3] for p in self.pages) / 10 / valid)
        self.assertTrue(any(re.findall(r"\d+\.\d+", line) == [mean] for line in shown), (name, mean))

    def test_each_example(self):
        readers = ["csvkit", "miller", "pandas", "r", "sqlite"]
        self.assertEqual(sorted(self.examples), sorted(readers + [r + "-legacy" for r in readers]))
        for name in sorted(self.examples):
            with self.subTest(example=name):
                shown = [line.rstrip() for line in self.outputs[name].splitlines()]
                self.check_numbers(name, shown)
                self.assertEqual(self.run_example(name, self.sample), shown)
                self.assertEqual(self.run_example(name, latin1_sample(self.sample)), shown)
                self.assertEqual(self.run_example(name, c1_sample(self.sample)), shown)


    def run_recipe(self, name, code, folder, fails=False, env=None):
        """The lines a recipe of the archive guide prints in `folder` (a byte
        that is no UTF-8 as a surrogate), or None when its reader is not
        installed here (a failure where it must be); with `fails`, the recipe
        must fail instead, and its standard error is returned."""
        command, tools, extra = runner(name)
        missing = [t for t in tools if not available(t, command)]
        if missing:
            if REQUIRED:
                self.fail("%s: not installed: %s" % (name, ", ".join(missing)))
            return None
        result = subprocess.run(command, input=code.encode(), cwd=folder, capture_output=True, timeout=300,
                                env=dict(os.environ, **extra, **(env or {})))
        if fails:
            self.assertNotEqual(result.returncode, 0, result.stdout.decode(errors="replace"))
            return result.stderr.decode(errors="replace")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return [l.rstrip() for l in result.stdout.decode("utf-8", "surrogateescape").splitlines()]

    def test_a_whole_archive(self):
        """The batch example: a folder of station files converted in one run,
        then loaded into one DataFrame and one SQLite table."""
        with open(os.path.join(DOCS, "archive.md"), encoding="utf-8") as f:
            batch = blocks(f.read(), "batch")
        self.assertEqual(sorted(batch), ["combine", "convert", "daily", "load", "names", "parquet", "tree"])
        command, tools, _ = runner("load")
        if command is None:
            if REQUIRED:
                self.fail("batch: not installed: pandas for Python 3")
            self.skipTest("not installed: pandas for Python 3")
        other = subprocess.run([MAKE_SOURCE, "3", "2001", "9"], check=True, capture_output=True).stdout
        with tempfile.TemporaryDirectory() as folder:
            os.mkdir(os.path.join(folder, "archive"))
            os.mkdir(os.path.join(folder, "bin"))
            os.symlink(PROGRAM, os.path.join(folder, "bin", "quorva2csv"))
            for name, source in (("musterdorf.tab", self.sample), ("Görlitz Nord.tab", latin1_sample(other))):
                with open(os.path.join(folder, "archive", name), "wb") as f:
                    f.write(source)
            env = dict(os.environ, PATH=os.path.join(folder, "bin") + os.pathsep + os.environ["PATH"])
            converted = subprocess.run(["bash", "-e", "-o", "pipefail"], input=batch["convert"].encode(), cwd=folder,
                                       env=env, capture_output=True, timeout=60)
            self.assertEqual((converted.returncode, converted.stderr), (0, b""))
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "csv"))), ["Görlitz Nord.csv", "musterdorf.csv"])
            result = subprocess.run(command, input=batch["load"].encode(), cwd=folder, capture_output=True,
                                    timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        with open(os.path.join(DOCS, "archive.md"), encoding="utf-8") as f:
            shown = [line.rstrip() for line in blocks(f.read(), "output")["batch"].splitlines()]
        self.assertEqual([line.rstrip() for line in result.stdout.decode().splitlines()], shown)
        # The sums are the generator's.
        totals = subprocess.run([MAKE_SOURCE, "--totals", "3", "2001", "9"], check=True, capture_output=True)
        expected = ["Görlitz Nord %s %.1f" % (line.split()[0], int(line.split()[3]) / 10)
                    for line in totals.stdout.decode().splitlines()]
        expected += ["musterdorf %d %.1f" % (year, total / 10) for year, _, _, total in self.pages]
        self.assertEqual(shown[:len(expected)], expected)

    def archive(self, folder):
        """The archive of the guide: a station list, station 0815 with the sample
        as RR.tab and another source as TM.tab.gz, station 0817 whose RR.tab ends
        inside a page's day rows (it fails, status 65, after its first page), and
        station "Görlitz Nord" with a tape marker line between its first two
        pages (a line too many: read right, as a run of many places pages by
        their year lines) and whose attributes hold the byte 0xF6. Returns what each recipe must
        print, each line as (station, quantity, months, first, last, total),
        computed from the generator's totals of each source."""
        def totals(*args):
            done = subprocess.run([MAKE_SOURCE, "--totals"] + [str(a) for a in args], check=True, capture_output=True)
            return [tuple(int(n) for n in line.split()) for line in done.stdout.decode().splitlines()]

        def make(*args):
            return subprocess.run([MAKE_SOURCE] + [str(a) for a in args], check=True, capture_output=True).stdout

        arch = os.path.join(folder, "arch")
        for station in ("0815", "0817", "Görlitz Nord"):
            os.makedirs(os.path.join(arch, station))
        # A value on 30 February 2001 (0.0, which changes no sum): a day no calendar has, dated 2001-02-30.
        temperature = make(3, 2001, 9).split(b"\r\n")
        row = bytearray(temperature[14 + 29])
        self.assertEqual(bytes(row[23:31]), b" " * 8)
        row[23:31] = b"    0.0 "
        temperature[14 + 29] = bytes(row)
        files = {"0815/RR.tab": self.sample, "0815/TM.tab.gz": gzip.compress(b"\r\n".join(temperature))}
        cut = make(2, 1990, 5).split(b"\r\n")
        files["0817/RR.tab"] = b"\r\n".join(cut[:61 + 20]) + b"\r\n"
        lines = latin1_sample(make(3, 2001, 11)).split(b"\r\n")
        second = [i for i, line in enumerate(lines) if b"Kalenderjahr" in line][1] - 8
        lines.insert(second, b"*** BAND 2 ***")  # a tape marker between its first two pages
        files["Görlitz Nord/RR.tab"] = b"\r\n".join(lines)
        files["stations.txt"] = "0815 Musterdorf\n0817 Lindenberg\nGörlitz Nord\n".encode()
        for name, data in files.items():
            with open(os.path.join(arch, name), "wb") as f:
                f.write(data)
        expected = []
        self.daily_expected = []  # (station, quantity, days, first, last, total, invalid) of the daily recipes
        for station, quantity, pages in (("0815", "RR", totals(4, 1995, 7)), ("0815", "TM", totals(3, 2001, 9)),
                                         ("Görlitz Nord", "RR", totals(3, 2001, 11))):
            years = [year for year, *_ in pages]
            total = "%.1f" % (sum(p[3] for p in pages) / 10)
            expected.append((station, quantity, str(12 * len(pages)), "%04d-01" % min(years),
                             "%04d-12" % max(years), total))
            days = sum(p[1] + p[2] for p in pages) + (quantity == "TM")  # every day has a cell; and 30 February
            self.daily_expected.append((station, quantity, str(days), "%04d-01-01" % min(years),
                                        "%04d-12-31" % max(years), total, str(sum(p[2] for p in pages))))
        return expected

    def test_an_archive_as_it_is_kept(self):
        """The archive's way: a folder tree converted into a tree of CSV files,
        and into one table read by each recipe, the folder named four ways, in
        the same folder one after the other (the SQLite import must stand being
        run again). Each recipe must print the figures of the sources that did
        not fail, grouped by station and quantity."""
        with open(os.path.join(DOCS, "archive.md"), encoding="utf-8") as f:
            text = f.read()
        batch = blocks(text, "batch")
        recipes = blocks(text, "combined")
        self.assertEqual(sorted(recipes), ["csvkit", "duckdb", "miller", "pandas", "r", "sqlite"])
        outputs = blocks(text, "output")
        with tempfile.TemporaryDirectory() as top:
            folder = os.path.join(top, "data")
            os.mkdir(folder)
            expected = self.archive(folder)
            plain = [" ".join(line) for line in expected]
            as_csv = ["station,quantity,months,first,last,total"] + [",".join(line) for line in expected]
            # What the guide shows is what the sources give.
            self.assertEqual(outputs["combined"].splitlines(), plain)
            self.assertEqual(outputs["combined-csv"].splitlines(), as_csv)
            os.mkdir(os.path.join(folder, "bin"))
            os.symlink(PROGRAM, os.path.join(folder, "bin", "quorva2csv"))
            env = dict(os.environ, PATH=os.path.join(folder, "bin") + os.pathsep + os.environ["PATH"])
            done = subprocess.run(["bash", "-e", "-o", "pipefail"], input=batch["tree"].encode(), cwd=folder,
                                  env=env, capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 65, done.stderr)  # the status of the source that failed
            self.assertIn(b"arch/stations.txt: line 1: no page begins in it; passed over", done.stderr)
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "csv"))), ["0815", "0817", "Görlitz Nord"])
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "csv", "0815"))), ["RR.csv", "TM.csv"])
            ways = ["arch", "./arch", "../data/arch", os.path.join(folder, "arch")]
            for way in ways:
                command = batch["combine"].replace("quorva2csv arch ", "quorva2csv %s " % shlex.quote(way))
                done = subprocess.run(["bash", "-e", "-o", "pipefail"], input=command.encode(), cwd=folder, env=env,
                                      capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (0, b"status 65\n"), done.stderr)
                if way == "arch":  # the summary the guide shows
                    with open(os.path.join(folder, "all.log"), encoding="utf-8") as f:
                        log = f.read().splitlines()
                    summary = [l.strip() for l in text.splitlines() if l.startswith("    quorva2csv: summary: ")]
                    self.assertEqual(len(summary), 4)
                    self.assertEqual([l for l in log if l.startswith("quorva2csv: summary: ")], summary)
                # The report the guide shows, its sources named as the folder was.
                with open(os.path.join(folder, "report.csv"), "rb") as f:
                    report = f.read()
                shown = "".join(line.replace("arch/", way + "/", 1) + "\r\n"
                                for line in outputs["report"].splitlines())
                self.assertEqual(report, shown.encode())
                with open(os.path.join(folder, "all.csv"), "rb") as f:
                    table = f.read().split(b"\r\n")
                self.assertEqual(table[0], b"SOURCE,DATE,P_MONTH,INVALID")
                with open(os.path.join(folder, "csv", "0815", "RR.csv"), "rb") as f:
                    own = f.read().split(b"\r\n")
                self.assertEqual(table[1:49], [(way + "/0815/RR.tab,").encode() + r for r in own[1:49]])
                # The failed source's records are in the table: the recipes must leave them out.
                self.assertIn((way + "/0817/RR.tab,1990-01,").encode(), b"\n".join(table))
                for name in sorted(recipes):
                    with self.subTest(recipe=name, folder=way):
                        shown = self.run_recipe(name, recipes[name], folder)
                        if shown is not None:
                            self.assertEqual(shown, as_csv if name == "csvkit" else plain)


    def test_the_daily_recipes(self):
        """The archive guide's daily table: converted as it says, read by its lean
        pandas recipe and its DuckDB recipe, which must stand a value on 30
        February and attribute bytes 0xF6, the failed source left out."""
        with open(os.path.join(DOCS, "archive.md"), encoding="utf-8") as f:
            text = f.read()
        batch, recipes, outputs = blocks(text, "batch"), blocks(text, "daily"), blocks(text, "output")
        self.assertEqual(sorted(recipes), ["duckdb", "pandas"])
        with tempfile.TemporaryDirectory() as top:
            folder = os.path.join(top, "data")
            os.mkdir(folder)
            self.archive(folder)
            expected = [" ".join(line) for line in self.daily_expected]
            self.assertEqual(outputs["daily"].splitlines(), expected)
            # A station of 60 years first: 30 February then stands past the rows a reader looks at to guess
            # the columns' types (DuckDB looks at 20,480), as it does in a real archive.
            long = [MAKE_SOURCE, "60", "1900", "13"]
            os.makedirs(os.path.join(folder, "arch", "0800"))
            with open(os.path.join(folder, "arch", "0800", "RR.tab"), "wb") as f:
                f.write(subprocess.run(long, check=True, capture_output=True).stdout)
            pages = [[int(n) for n in line.split()] for line in subprocess.run(
                long[:1] + ["--totals"] + long[1:], check=True, capture_output=True).stdout.decode().splitlines()]
            expected.insert(0, "0800 RR %d 1900-01-01 1959-12-31 %.1f %d" % (
                sum(p[1] + p[2] for p in pages), sum(p[3] for p in pages) / 10, sum(p[2] for p in pages)))
            os.mkdir(os.path.join(folder, "bin"))
            os.symlink(PROGRAM, os.path.join(folder, "bin", "quorva2csv"))
            env = dict(os.environ, PATH=os.path.join(folder, "bin") + os.pathsep + os.environ["PATH"])
            for way in ["arch", os.path.join(folder, "arch")]:
                command = batch["daily"].replace("quorva2csv arch ", "quorva2csv %s " % shlex.quote(way))
                done = subprocess.run(["bash", "-e", "-o", "pipefail"], input=command.encode(), cwd=folder, env=env,
                                      capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (0, b"status 65\n"), done.stderr)
                with open(os.path.join(folder, "daily.csv"), "rb") as f:
                    table = f.read()
                self.assertIn(b"/0815/TM.tab.gz,2001-02-30,    0.0, ,    0.0\r\n", table)
                self.assertEqual(table.count(b",\xf6,"), 3)
                for name in sorted(recipes):
                    with self.subTest(recipe=name, folder=way):
                        shown = self.run_recipe(name, recipes[name], folder)
                        if shown is not None:
                            self.assertEqual(shown, expected)

    def test_the_parquet_recipe(self):
        """The archive guide's Parquet table: converted as it says, read by its
        DuckDB recipe, which must print what the daily recipes print, a value on
        30 February and attribute bytes 0xF6 in it, the failed source left out."""
        with open(os.path.join(DOCS, "archive.md"), encoding="utf-8") as f:
            text = f.read()
        batch, recipes, outputs = blocks(text, "batch"), blocks(text, "parquet"), blocks(text, "output")
        self.assertEqual(sorted(recipes), ["duckdb"])
        with tempfile.TemporaryDirectory() as top:
            folder = os.path.join(top, "data")
            os.mkdir(folder)
            self.archive(folder)
            expected = [" ".join(line) for line in self.daily_expected]
            self.assertEqual(outputs["parquet"].splitlines(), expected)
            os.mkdir(os.path.join(folder, "bin"))
            os.symlink(PROGRAM, os.path.join(folder, "bin", "quorva2csv"))
            env = dict(os.environ, PATH=os.path.join(folder, "bin") + os.pathsep + os.environ["PATH"])
            for way in ["arch", os.path.join(folder, "arch")]:
                command = batch["parquet"].replace("quorva2csv arch ", "quorva2csv %s " % shlex.quote(way))
                done = subprocess.run(["bash", "-e", "-o", "pipefail"], input=command.encode(), cwd=folder, env=env,
                                      capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout), (0, b"status 65\n"), done.stderr)
                with open(os.path.join(folder, "parquet.log"), "rb") as f:
                    self.assertIn(b"the date 2001-02-30 is no day of the calendar", f.read())
                with self.subTest(recipe="duckdb", folder=way):
                    command, tools, extra = runner("duckdb")
                    missing = [t for t in tools if not available(t, command)]
                    if missing:
                        if REQUIRED:
                            self.fail("duckdb: not installed: %s" % ", ".join(missing))
                        continue
                    result = subprocess.run(command, input=recipes["duckdb"].encode(), cwd=folder,
                                            capture_output=True, timeout=300, env=dict(os.environ, **extra))
                    self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                    self.assertEqual([l.rstrip() for l in result.stdout.decode("utf-8").splitlines()], expected)

    def test_a_daily_table_of_an_archive(self):
        """The archive guide's way of reading a daily table that holds names in
        UTF-8 and attribute bytes of Latin-1: pandas and R as it says, each
        giving every name right and every attribute byte 0xF6 back."""
        with open(os.path.join(DOCS, "archive.md"), encoding="utf-8") as f:
            text = f.read()
        ways = {"pandas": re.findall(r'`(pd\.read_csv\("all\.csv"[^`]*)`', text),
                "r": re.findall(r'`(read\.csv\("all\.csv"[^`]*)`', text)}
        self.assertEqual([len(w) for w in ways.values()], [1, 1])
        scripts = {
            "pandas": "import pandas as pd\nd = %s\n"
                      "print((d['ATTR'] == '\\udcf6').sum())\nprint('\\n'.join(d['SOURCE'].unique()))\n",
            "r": "d <- %s\n"
                 "cat(sum(vapply(d$ATTR, function(a) identical(charToRaw(a), as.raw(0xf6)), TRUE)), '\\n')\n"
                 "cat(unique(d$SOURCE), sep = '\\n')\n"}
        with tempfile.TemporaryDirectory() as folder:
            self.archive(folder)
            done = subprocess.run([PROGRAM, "arch", "-combine", "-output", "all.csv"], cwd=folder,
                                  capture_output=True, stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 65, done.stderr)
            with open(os.path.join(folder, "all.csv"), "rb") as f:
                table = f.read()
            self.assertEqual(table.count(b",\xf6,"), 3)  # the Latin-1 attributes, as the sources hold them
            sources = ["arch/0815/RR.tab", "arch/0815/TM.tab.gz", "arch/0817/RR.tab", "arch/Görlitz Nord/RR.tab"]
            for name in ("pandas", "r"):
                with self.subTest(reader=name):
                    command, tools, extra = runner(name)
                    missing = [t for t in tools if not available(t, command)]
                    if missing:
                        if REQUIRED:
                            self.fail("%s: not installed: %s" % (name, ", ".join(missing)))
                        continue
                    result = subprocess.run(command, input=(scripts[name] % ways[name][0]).encode(), cwd=folder,
                                            capture_output=True, timeout=300, env=dict(os.environ, **extra))
                    self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                    lines = [l.strip() for l in result.stdout.decode("utf-8").splitlines()]
                    self.assertEqual(lines, ["3"] + sources)


    @staticmethod
    def make(*args):
        return subprocess.run([MAKE_SOURCE] + [str(a) for a in args], check=True, capture_output=True).stdout

    @staticmethod
    def totals(*args):
        done = subprocess.run([MAKE_SOURCE, "--totals"] + [str(a) for a in args], check=True, capture_output=True)
        return [tuple(int(n) for n in line.split()) for line in done.stdout.decode().splitlines()]

    @staticmethod
    def figures(station, quantity, pages):
        """What the monthly and the daily recipes print for one source."""
        years = [year for year, *_ in pages]
        total = "%.1f" % (sum(p[3] for p in pages) / 10)
        monthly = (station, quantity, str(12 * len(pages)), "%04d-01" % min(years), "%04d-12" % max(years), total)
        daily = (station, quantity, str(sum(p[1] + p[2] for p in pages)), "%04d-01-01" % min(years),
                 "%04d-12-31" % max(years), total, str(sum(p[2] for p in pages)))
        return monthly, daily

    def guide_and_archive(self, top):
        """The archive guide's text, and the archive its recipes read, made in
        a folder below `top`: (text, folder, monthly figures, daily figures)."""
        with open(os.path.join(DOCS, "archive.md"), encoding="utf-8") as f:
            text = f.read()
        folder = os.path.join(top, "data")
        os.mkdir(folder)
        monthly = self.archive(folder)
        return text, folder, monthly, list(self.daily_expected)

    def with_program(self, folder):
        os.mkdir(os.path.join(folder, "bin"))
        os.symlink(PROGRAM, os.path.join(folder, "bin", "quorva2csv"))
        return dict(os.environ, PATH=os.path.join(folder, "bin") + os.pathsep + os.environ["PATH"])

    def run_batch(self, code, folder, env):
        return subprocess.run(["bash", "-e", "-o", "pipefail"], input=code.encode(), cwd=folder, env=env,
                              capture_output=True, timeout=60)

    def run_every_recipe(self, text, folder, env, expected, failing=(), recipe_env=None):
        """Converts the archive in `folder` as the guide does (monthly, daily and
        into Parquet) and runs every recipe of each on it: each must print the
        `expected` lines, (monthly, daily), but those named in `failing`, which
        must fail, saying what the guide quotes."""
        batch = blocks(text, "batch")
        monthly, daily = ([" ".join(line) for line in lines] for lines in expected)
        as_csv = ["station,quantity,months,first,last,total"] + [",".join(line) for line in expected[0]]
        for command, kind, lines in (("combine", "combined", monthly), ("daily", "daily", daily),
                                     ("parquet", "parquet", daily)):
            done = self.run_batch(batch[command], folder, env)
            self.assertEqual((done.returncode, done.stdout), (0, b"status 65\n"), done.stderr)
            for name, code in sorted(blocks(text, kind).items()):
                with self.subTest(recipe="%s: %s" % (kind, name)):
                    if (kind, name) in failing:
                        error = self.run_recipe(name, code, folder, fails=True)
                        if error is not None:
                            quoted = 'not "utf-8-sig" encoded' if name == "csvkit" else "Invalid unicode"
                            self.assertIn(quoted, error)
                        continue
                    shown = self.run_recipe(name, code, folder, env=recipe_env)
                    if shown is not None:
                        self.assertEqual(shown, as_csv if name == "csvkit" else lines)

    def test_names_of_every_kind(self):
        """Every recipe of the archive guide, monthly, daily and of the Parquet
        table, on the archive with three sources more: Großenhain/RR.tab, a
        station named in UTF-8 whose ß is C3 9F (bytes that DuckDB's Latin-1
        reader refuses) and whose attributes hold the bytes 0x80, 0x9F and
        0xF6, and two sources that fail, in folders whose names hold a comma
        and double quotes and a line feed (which the report writes as CR LF
        and the Parquet table as it is). Each recipe must print the archive's
        figures and Großenhain's, every failed source left out."""
        with tempfile.TemporaryDirectory() as top:
            text, folder, monthly, daily = self.guide_and_archive(top)
            cut = self.make(2, 1990, 5).split(b"\r\n")
            files = {"Großenhain/RR.tab": c1_sample(self.make(2, 2001, 17)),
                     '08,17 "x"/RR.tab': b"\r\n".join(cut[:61 + 20]) + b"\r\n",
                     "bad\nname/RR.tab": b"\r\n".join(cut[:61 + 20]) + b"\r\n"}
            for name, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(folder, "arch", name)))
                with open(os.path.join(folder, "arch", name), "wb") as f:
                    f.write(data)
            more = self.figures("Großenhain", "RR", self.totals(2, 2001, 17))
            monthly.append(more[0])
            daily.append(more[1])
            for lines in (monthly, daily):
                lines.sort(key=lambda line: (line[0].encode(), line[1]))  # byte order, as every recipe sorts
            env = self.with_program(folder)
            self.run_every_recipe(text, folder, env, (monthly, daily))
            with open(os.path.join(folder, "report.csv"), "rb") as f:
                report = f.read()
            self.assertIn(b'\r\n"arch/08,17 ""x""/RR.tab",failed,65,', report)
            self.assertIn(b'\r\n"arch/bad\r\nname/RR.tab",failed,65,', report)
            with open(os.path.join(folder, "daily.csv"), "rb") as f:
                table = f.read()
            self.assertEqual([table.count(b",%c," % byte) for byte in (0x80, 0x9F)], [1, 1])
            # DuckDB's Latin-1 reader refuses such a table, as the guide says.
            command, tools, extra = runner("duckdb")
            if all(available(t, command) for t in tools):
                probe = ('const { DuckDBInstance } = require("@duckdb/node-api");\n'
                         "(async () => { const db = await (await DuckDBInstance.create()).connect();\n"
                         "  await db.runAndReadAll(\"SELECT count(*) FROM read_csv('daily.csv', "
                         "encoding = 'latin-1', quote = '\\\"', all_varchar = true)\"); })();\n")
                done = subprocess.run(command, input=probe.encode(), cwd=folder, capture_output=True, timeout=60,
                                      env=dict(os.environ, **extra))
                self.assertNotEqual(done.returncode, 0)
                self.assertIn(b"File is not latin-1 encoded", done.stderr)

    def test_names_that_are_no_utf8(self):
        """The archive with a station folder named in Windows-1252 (M\\xFChldorf,
        its ü the byte 0xFC) and a failed source in another (B\\xE4d). The
        pandas, R, SQLite and Miller recipes read it as it is and print the
        name's bytes (pandas too where Python's standard output is strict);
        the DuckDB and csvkit recipes fail, saying what the guide quotes. After
        the guide's renaming every recipe prints the names in UTF-8."""
        with tempfile.TemporaryDirectory() as top:
            text, folder, monthly, daily = self.guide_and_archive(top)
            arch = os.fsencode(os.path.join(folder, "arch"))
            cut = self.make(2, 1990, 5).split(b"\r\n")
            for name, data in ((b"M\xfchldorf", self.make(1, 2001, 19)), (b"B\xe4d", b"\r\n".join(cut[:81]) + b"\r\n")):
                os.mkdir(os.path.join(arch, name))
                with open(os.path.join(arch, name, b"RR.tab"), "wb") as f:
                    f.write(data)
            env = self.with_program(folder)
            pages = self.totals(1, 2001, 19)
            for station in (b"M\xfchldorf".decode("utf-8", "surrogateescape"), "Mühldorf"):
                more = self.figures(station, "RR", pages)
                expected = (monthly + [more[0]], daily + [more[1]])
                if station != "Mühldorf":
                    failing = {("combined", "duckdb"), ("combined", "csvkit"), ("daily", "duckdb"),
                               ("parquet", "duckdb")}
                    self.run_every_recipe(text, folder, env, expected, failing, {"PYTHONIOENCODING": "utf-8:strict"})
                    renamed = self.run_batch(blocks(text, "batch")["names"], folder, env)
                    self.assertEqual(renamed.returncode, 0, renamed.stderr)
                    self.assertEqual(len(renamed.stdout.splitlines()), 2, renamed.stdout)
                    self.assertEqual(sorted(os.listdir(os.path.join(folder, "arch"))),
                                     ["0815", "0817", "Bäd", "Görlitz Nord", "Mühldorf", "stations.txt"])
                else:
                    self.run_every_recipe(text, folder, env, expected)

    def test_the_date_text_of_a_parquet_table(self):
        """The DuckDB expressions of the loading guide that give the CSV's date
        text from a Parquet table, daily, monthly and yearly, on a source whose
        pages have the year 0 (no year line), 5, -5, 10000 and 2005, with a
        value on 30 February: each must give the CSV's DATE of every record."""
        with open(os.path.join(DOCS, "loading.md"), encoding="utf-8") as f:
            text = f.read()
        bullet = text[text.index("- **`DATE_TEXT`**"):]
        bullet = bullet[:bullet.index("\n- ")]
        expressions = re.findall(r"`((?:COALESCE|printf)\(.*?)`", bullet)
        self.assertEqual(len(expressions), 3, expressions)
        command, tools, extra = runner("duckdb")
        missing = [t for t in tools if not available(t, command)]
        if missing:
            if REQUIRED:
                self.fail("duckdb: not installed: %s" % ", ".join(missing))
            self.skipTest("not installed: %s" % ", ".join(missing))
        lines = self.make(5, 2001, 23).split(b"\r\n")
        starts = [i for i, line in enumerate(lines) if line.startswith(b"QUORVA VI.0")]
        for page, year in ((0, b""), (1, b"Kalenderjahr 5"), (2, b"Kalenderjahr -5"), (3, b"Kalenderjahr 10000")):
            lines[starts[page] + 8], count = re.subn(rb"Kalenderjahr \d+", year, lines[starts[page] + 8])
            self.assertEqual(count, 1)
        row = bytearray(lines[starts[4] + 14 + 29])
        self.assertEqual(bytes(row[23:31]), b" " * 8)
        row[23:31] = b"    0.0 "  # 30 February 2005
        lines[starts[4] + 14 + 29] = bytes(row)
        query = ('const { DuckDBInstance } = require("@duckdb/node-api");\n'
                 "(async () => { const db = await (await DuckDBInstance.create()).connect();\n"
                 "  const result = await db.runAndReadAll(process.env.QUERY);\n"
                 "  for (const row of result.getRows()) console.log(row[0]); })();\n")
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "years.tab"), "wb") as f:
                f.write(b"\r\n".join(lines))
            for mode, expression in zip(("day", "month", "year"), expressions):
                with self.subTest(mode=mode):
                    for target in (mode + ".csv", mode + ".parquet"):
                        subprocess.run([PROGRAM, "years.tab", "-output", target, "-evaluate", mode, "-dates", "iso"],
                                       cwd=folder, check=True, capture_output=True, stdin=subprocess.DEVNULL)
                    with open(os.path.join(folder, mode + ".csv"), "rb") as f:
                        dates = [line.split(b",")[0].decode() for line in f.read().split(b"\r\n")[1:-1]]
                    first = {"day": "-01-01", "month": "-01", "year": ""}[mode]
                    years = ["0000", "0005", "-0005", "+10000", "2005"]
                    self.assertLessEqual({year + first for year in years}, set(dates))
                    done = subprocess.run(command, input=query.encode(), cwd=folder, capture_output=True, timeout=60,
                                          env=dict(os.environ, **extra,
                                                   QUERY="SELECT %s FROM '%s.parquet'" % (expression, mode)))
                    self.assertEqual(done.returncode, 0, done.stderr.decode(errors="replace"))
                    self.assertEqual(done.stdout.decode().splitlines(), dates)
                    self.assertEqual("2005-02-30" in dates, mode == "day")


if __name__ == "__main__":
    DOCS, PROGRAM, MAKE_SOURCE, SAMPLE, NODE_MODULES = (os.path.abspath(a) for a in sys.argv[1:6])
    del sys.argv[1:6]
    unittest.main(verbosity=2)
