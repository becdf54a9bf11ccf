#!/usr/bin/env python3
"""Runs every example of the README's loading guide (pandas, R, SQLite, Miller,
csvkit) exactly as it stands there, on the converted sample: what each prints
must be the output the README shows, and those numbers must be the ones the
sample was generated from (make_source --totals 4 1995 7). Each example runs
again on a copy of the sample whose attributes include the byte 0xF6 (an ö in
Latin-1), which must change nothing it prints.

An example whose tool is not installed is skipped, with the reason, unless
QUORVA2CSV_REQUIRE_LOADERS=1 (as in CI).

Usage: loading_guide.py README QUORVA2CSV MAKE_SOURCE SAMPLE"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

README = PROGRAM = MAKE_SOURCE = SAMPLE = None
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
    """The command that runs an example, and the tools it needs."""
    name = name.split("-")[0]  # the legacy example of a reader runs as the reader's own
    if name in ("pandas", "load"):
        python = python_with_pandas()
        return ([python, "-"] if python else None), ["pandas for Python 3"]
    if name == "r":
        return ["Rscript", "-"], ["Rscript"]
    tools = {"sqlite": ["sqlite3"], "miller": ["mlr"], "csvkit": ["csvsql", "csvstat"]}[name]
    return ["bash", "-e", "-o", "pipefail"], tools


def latin1_sample(sample):
    """The sample with the attribute of some valid cells set to 0xF6."""
    lines = sample.split(b"\r\n")
    for index in (14, 20, 80):  # day rows of pages 1 and 2
        row = bytearray(lines[index])
        row[22] = 0xF6
        lines[index] = bytes(row)
    return b"\r\n".join(lines)


class LoadingGuide(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(README, encoding="utf-8") as f:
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
        command, tools = runner(name)
        missing = [t for t in tools if not (command if t.startswith("pandas") else shutil.which(t))]
        if missing:
            if REQUIRED:
                self.fail("%s: not installed: %s" % (name, ", ".join(missing)))
            self.skipTest("not installed: %s" % ", ".join(missing))
        with tempfile.TemporaryDirectory() as folder:
            self.convert(folder, source)
            result = subprocess.run(command, input=self.examples[name].encode(), cwd=folder, capture_output=True,
                                    timeout=300, env=dict(os.environ, SQLALCHEMY_SILENCE_UBER_WARNING="1"))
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


    def test_a_whole_archive(self):
        """The batch example: a folder of station files converted in one run,
        then loaded into one DataFrame and one SQLite table."""
        with open(README, encoding="utf-8") as f:
            batch = blocks(f.read(), "batch")
        self.assertEqual(sorted(batch), ["combine", "convert", "load", "tree"])
        command, tools = runner("load")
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
        shown = [line.rstrip() for line in self.outputs["batch"].splitlines()]
        self.assertEqual([line.rstrip() for line in result.stdout.decode().splitlines()], shown)
        # The sums are the generator's.
        totals = subprocess.run([MAKE_SOURCE, "--totals", "3", "2001", "9"], check=True, capture_output=True)
        expected = ["Görlitz Nord %s %.1f" % (line.split()[0], int(line.split()[3]) / 10)
                    for line in totals.stdout.decode().splitlines()]
        expected += ["musterdorf %d %.1f" % (year, total / 10) for year, _, _, total in self.pages]
        self.assertEqual(shown[:len(expected)], expected)

    def test_an_archive_as_it_is_kept(self):
        """The archive's way: a folder tree converted into a tree of CSV files,
        and into one table read by each reader twice (the SQLite import must
        stand being run again)."""
        with open(README, encoding="utf-8") as f:
            text = f.read()
        batch = blocks(text, "batch")
        readers = blocks(text, "combined")
        self.assertEqual(sorted(readers), ["csvkit", "miller", "pandas", "r", "sqlite"])
        shown = [line.rstrip() for line in blocks(text, "output")["combined"].splitlines()]
        other = subprocess.run([MAKE_SOURCE, "3", "2001", "9"], check=True, capture_output=True).stdout
        with tempfile.TemporaryDirectory() as folder:
            for station, source in (("0815", self.sample), ("0816", latin1_sample(other))):
                os.makedirs(os.path.join(folder, "arch", station))
                with open(os.path.join(folder, "arch", station, "RR.tab"), "wb") as f:
                    f.write(source)
            with open(os.path.join(folder, "arch", "stations.txt"), "w") as f:
                f.write("0815 Musterdorf\n0816 Lindenberg\n")
            os.mkdir(os.path.join(folder, "bin"))
            os.symlink(PROGRAM, os.path.join(folder, "bin", "quorva2csv"))
            env = dict(os.environ, PATH=os.path.join(folder, "bin") + os.pathsep + os.environ["PATH"])
            for name in ("tree", "combine"):
                done = subprocess.run(["bash", "-e", "-o", "pipefail"], input=batch[name].encode(), cwd=folder,
                                      env=env, capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                # The station list is passed over, and said so.
                self.assertIn(b"arch/stations.txt: line 1: no page begins in it; passed over", done.stderr)
            self.assertEqual(sorted(os.listdir(os.path.join(folder, "csv"))), ["0815", "0816"])
            with open(os.path.join(folder, "all.csv"), "rb") as f:
                table = f.read().split(b"\r\n")
            self.assertEqual(table[0], b"SOURCE,DATE,P_MONTH,INVALID")
            with open(os.path.join(folder, "csv", "0815", "RR.csv"), "rb") as f:
                own = f.read().split(b"\r\n")
            self.assertEqual(table[1:49], [b"arch/0815/RR.tab," + r for r in own[1:49]])
            for name in sorted(readers):
                with self.subTest(reader=name):
                    command, tools = runner(name)
                    missing = [t for t in tools if not (command if t.startswith("pandas") else shutil.which(t))]
                    if missing:
                        if REQUIRED:
                            self.fail("%s: not installed: %s" % (name, ", ".join(missing)))
                        continue
                    for _ in range(2):
                        result = subprocess.run(command, input=readers[name].encode(), cwd=folder, capture_output=True,
                                                timeout=300,
                                                env=dict(os.environ, SQLALCHEMY_SILENCE_UBER_WARNING="1"))
                        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                        self.assertEqual([l.rstrip() for l in result.stdout.decode("latin-1").splitlines()], shown)


if __name__ == "__main__":
    README, PROGRAM, MAKE_SOURCE, SAMPLE = (os.path.abspath(a) for a in sys.argv[1:5])
    del sys.argv[1:5]
    unittest.main(verbosity=2)
