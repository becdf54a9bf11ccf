#!/usr/bin/env python3
"""End-to-end tests: run the built quorva2csv on small fixture sources and
compare the target bytes, standard output, standard error and exit status.

Usage: end_to_end.py PATH_TO_QUORVA2CSV [--make-source PATH] [--launcher PROGRAM] [unittest options]

With --launcher (such as wine64 for quorva2csv.exe) the program is started
through it, and the cases that the launcher cannot express are skipped, each
with its reason.

With QUORVA2CSV_LARGE_TESTS=1 in the environment, a source of more than 4 GiB
is streamed through a FIFO as well (it needs --make-source and a minute).
"""
import functools
import os
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

PROGRAM = None  # the command that starts the program, set from the command line
MAKE_SOURCE = None
LAUNCHED = False  # started through a launcher: a Windows build under Wine


def posix_only(reason):
    """Skips a case that the Windows build under Wine cannot express, saying why."""
    def decorate(test):
        @functools.wraps(test)
        def wrapper(case, *args, **kwargs):
            if LAUNCHED:
                case.skipTest("not expressible under Wine: " + reason)
            return test(case, *args, **kwargs)
        return wrapper
    return decorate

USAGE = (
    b"\r\nUse:"
    b"\r\n   quorva2csv source [-switch [opts]]"
    b"\r\nWith:"
    b"\r\n   source    - source file (QUORVA, VI.0)"
    b"\r\n   switches"
    b"\r\n      -output target    - name of ouput file (default is source.csv)"
    b"\r\n      -evaluate day     - print out daily values (default)"
    b"\r\n      -evaluate month   - print out values"
    b"\r\n      -evaluate year    - print out values"
    b"\r\n"
    b"\r\nTrouble?"
    b"\r\n   mailto:support@example.org"
    b"\r\n   subject:quorva2csv"
    b"\r\n"
)


def page(year=1995, cells=None, year_line=None, dash_trailer=False, end=b"\r\n"):
    """One year page; `cells` maps (day, month) to an 8-byte field."""
    cells = cells or {}
    lines = [b"QUORVA VI.0  Tageswerte", b"Station 0815 Musterdorf"] + [b""] * 6
    lines.append(year_line if year_line is not None else b" " * 54 + b"Kalenderjahr %d" % year)
    lines += [b" Tag      Jan     Feb"] * 5
    for day in range(1, 32):
        row = (b"  %2d." % day).ljust(15)
        for month in range(1, 13):
            row += cells.get((day, month), b" " * 8)
        lines.append(row)
    lines += [b"trailer %d" % i for i in range(17 if dash_trailer else 16)]
    return b"".join(line + end for line in lines)


FIXTURE = page(1995, {(5, 3): b"   12.3 ", (30, 2): b"   ****x", (1, 1): b"   ---- ",
                      (31, 12): b"  100.0k", (2, 1): b"  -0.3  "}, dash_trailer=True) + \
    page(2005, {(1, 1): b"    0.0 ", (15, 6): b"    1.25"})

DAILY = (b"DATE,P_DAY,ATTR,P_DAY_MODI\r\n"
         b"1.1.1995,, ,0.0\r\n"
         b"2.1.1995,, ,0.0\r\n"
         b"30.2.1995,,x,0.0\r\n"
         b"5.3.1995,   12.3, ,   12.3\r\n"
         b"31.12.1995,  100.0,k,  100.0\r\n"
         b"1.1.2005,    0.0, ,    0.0\r\n"
         b"15.6.2005,    1.2,5,    1.2\r\n")

YEARLY = b"DATE,P_YEAR,INVALID\r\n1995,  112.3,3\r\n2005,    1.2,0\r\n"


def monthly():
    rows = [b"DATE,P_MONTH,INVALID\r\n"]
    for year, values in ((b"95", {1: (b"    0.0", 2), 2: (b"    0.0", 1), 3: (b"   12.3", 0), 12: (b"  100.0", 0)}),
                         (b"05", {6: (b"    1.2", 0)})):
        for month, letter in enumerate(b"JFMAMJJASOND", 1):
            total, invalid = values.get(month, (b"    0.0", 0))
            rows.append(bytes([letter]) + b" " + year + b"," + total + b",%d\r\n" % invalid)
    return b"".join(rows)


class Case(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.cwd = self.dir.name

    def path(self, name):
        return os.path.join(self.cwd, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_program(self, *args, stdin=subprocess.DEVNULL, input=None):
        if input is not None:
            stdin = None
        return subprocess.run([*PROGRAM, *args], cwd=self.cwd, stdin=stdin, input=input,
                              capture_output=True, timeout=60)

    def expect(self, result, status, error_start=None, warnings=()):
        """Checks the status, that stdout is empty, and that stderr holds a
        warning line starting with each of `warnings`, in order, and then the
        one error line (or nothing more)."""
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stdout, b"")
        lines = result.stderr.split(b"\n")
        self.assertEqual(lines.pop(), b"", result.stderr)  # every line ends in LF
        for line, start in zip(lines, warnings):
            self.assertTrue(line.startswith(b"quorva2csv: warning: " + start), (line, start))
        self.assertEqual(len(lines), len(warnings) + (error_start is not None), result.stderr)
        if error_start is not None:
            self.assertTrue(lines[-1].startswith(b"quorva2csv: " + error_start), result.stderr)


class UsageScreen(Case):
    def test_no_arguments_shows_the_screen_and_creates_nothing(self):
        result = self.run_program()
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, USAGE)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(os.listdir(self.cwd), [])

    def test_waits_for_one_input_line(self):
        process = subprocess.Popen([*PROGRAM], cwd=self.cwd, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        time.sleep(0.5)
        self.assertIsNone(process.poll(), "the program did not wait")
        out, err = process.communicate(b"\n", timeout=10)
        self.assertEqual(process.returncode, 1)
        self.assertEqual(out, USAGE)


class Conversion(Case):
    def test_each_mode(self):
        self.write("data.tab", FIXTURE)
        for args, expected in (((), DAILY), (("-evaluate", "day"), DAILY),
                               (("-evaluate", "month"), monthly()), (("-evaluate", "year"), YEARLY)):
            with self.subTest(args=args):
                self.expect(self.run_program("data.tab", *args), 0)
                self.assertEqual(self.read("data.csv"), expected)
        self.assertEqual(self.read("data.tab"), FIXTURE)

    def test_source_without_pages_gives_the_header_alone(self):
        for source, warnings in ((b"", ()), (b"\r\n\r\n", ()), (b"\x1a" + FIXTURE, ()),
                                 (b"one stray line\r\n", (b"empty.tab: line 1: the source ends with 1 line that makes "
                                                           b"no page (a page has 14 lines before its day rows); ignored",))):
            self.write("empty.tab", source)
            self.expect(self.run_program("empty.tab", "-evaluate", "year"), 0, warnings=warnings)
            self.assertEqual(self.read("empty.csv"), b"DATE,P_YEAR,INVALID\r\n")

    def test_everything_after_ctrl_z_is_ignored(self):
        self.write("z.tab", FIXTURE + b"\x1a" + page(2010, {(1, 1): b"    9.9 "}))
        self.expect(self.run_program("z.tab", "-evaluate", "year"), 0)
        self.assertEqual(self.read("z.csv"), YEARLY)

    def test_awkward_attributes_keep_the_csv_well_formed(self):
        cells = {(1, 1): b"    1.0,", (2, 1): b'    1.0"', (3, 1): b"    1.0\r", (4, 1): b"    1.0\x00"}
        self.write("odd.tab", page(1990, cells))
        self.expect(self.run_program("odd.tab"), 0)
        self.assertEqual(self.read("odd.csv"),
                         b"DATE,P_DAY,ATTR,P_DAY_MODI\r\n"
                         b'1.1.1990,    1.0,",",    1.0\r\n'
                         b'2.1.1990,    1.0,"""",    1.0\r\n'
                         b'3.1.1990,    1.0,"\r",    1.0\r\n'
                         b"4.1.1990,    1.0,\x00,    1.0\r\n")

    def test_target_names(self):
        os.mkdir(self.path("in.dir"))
        cases = [
            (("archive.2001.tab",), "archive.2001.tab", "archive.2001.csv", DAILY, ()),
            (("in.dir/raw",), "in.dir/raw", "in.csv", DAILY, ()),
            (("d.tab", "-output", "first.csv", "-output", "second.csv"), "d.tab", "second.csv", DAILY, ()),
            (("d.tab", "-evaluate", "year", "-output", "y.out"), "d.tab", "y.out", YEARLY, ()),
            # What the command line skips is converted as before, and told.
            (("d.tab", "-output"), "d.tab", "d.csv", DAILY,
             (b"-output: no name follows it; ignored, the target name comes from the source",)),
            (("d.tab", "-evaluate", "-output", "other.csv"), "d.tab", "d.csv", DAILY,
             (b"other.csv: no switch takes this word", b"-evaluate -output: not one of the words day, month or year; "
                                                       b"ignored, daily records are written")),
            (("d.tab", "-evaluate", "MONTH"), "d.tab", "d.csv", DAILY, (b"-evaluate MONTH: not one of the words",)),
            (("d.tab", "-evaluate", "months"), "d.tab", "d.csv", DAILY,
             (b"-evaluate months: not one of the words day, month or year; ignored, daily records are written",)),
            (("d.tab", "-evaluate", "year", "-evaluate"), "d.tab", "d.csv", YEARLY,
             (b"-evaluate: no word follows it; ignored, yearly records are written",)),
            (("d.tab", "-o", "x.csv"), "d.tab", "d.csv", DAILY,
             (b"-o: not a switch of this program; skipped (the target is named with -output NAME)",
              b"x.csv: no switch takes this word, and only one source is read; skipped")),
            (("d.tab", "--output", "x.csv"), "d.tab", "d.csv", DAILY, (b"--output: not a switch", b"x.csv: ")),
            (("d.tab", "-output=x.csv", "-evaluate", "year"), "d.tab", "d.csv", YEARLY,
             (b"-output=x.csv: not a switch of this program; skipped (the target is named with -output NAME)",)),
            (("d.tab", "--verbose", "second.tab"), "d.tab", "d.csv", DAILY,
             (b"--verbose: not a switch of this program; skipped\n"[:-1], b"second.tab: no switch takes this word")),
        ]
        for args, source, target, expected, warnings in cases:
            with self.subTest(args=args):
                self.write(source, FIXTURE)
                self.expect(self.run_program(*args), 0, warnings=warnings)
                self.assertEqual(self.read(target), expected)
                os.remove(self.path(target))

    def test_no_target_name_exits_2_and_creates_nothing(self):
        self.write("norain", FIXTURE)
        self.write(".tab", FIXTURE)
        for args, warnings in ((("norain",), ()), ((".tab",), ()), (("-",), ()),
                               (("-output", "x.csv", "norain"), (b"x.csv: ", b"norain: "))):
            with self.subTest(args=args):
                self.expect(self.run_program(*args), 2, b"cannot form a target name: " + args[0].encode(), warnings)
                self.assertEqual(sorted(os.listdir(self.cwd)), [".tab", "norain"])

    @posix_only("/dev/stdin and FIFOs are POSIX files")
    def test_streams_work_as_sources(self):
        # A pipe on standard input, and a FIFO written by another process.
        result = self.run_program("/dev/stdin", "-output", "piped.csv", input=FIXTURE * 50)
        self.expect(result, 0)
        self.assertEqual(self.read("piped.csv"), DAILY + DAILY[len(b"DATE,P_DAY,ATTR,P_DAY_MODI\r\n"):] * 49)
        if not hasattr(os, "mkfifo"):
            return
        os.mkfifo(self.path("fifo"))

        def feed():
            with open(self.path("fifo"), "wb") as f:
                f.write(FIXTURE)

        writer = threading.Thread(target=feed)
        writer.start()
        result = self.run_program(self.path("fifo"), "-output", "fifo.csv", "-evaluate", "year")
        writer.join()
        self.expect(result, 0)
        self.assertEqual(self.read("fifo.csv"), YEARLY)


class Failures(Case):
    def test_source_that_cannot_be_read(self):
        os.mkdir(self.path("folder.tab"))
        self.expect(self.run_program("missing.tab"), 66, b"cannot open source: missing.tab: ")
        self.expect(self.run_program("folder.tab"), 66, b"cannot open source: folder.tab: Is a directory")
        self.assertEqual(os.listdir(self.cwd), ["folder.tab"])

    @posix_only("file modes are POSIX")
    def test_unreadable_source(self):
        if os.geteuid() == 0:
            self.skipTest("running as root: every file is readable")
        self.write("secret.tab", FIXTURE)
        os.chmod(self.path("secret.tab"), 0)
        self.expect(self.run_program("secret.tab"), 66, b"cannot open source: secret.tab: Permission denied")
        self.assertFalse(os.path.exists(self.path("secret.csv")))

    def test_target_is_the_source(self):
        self.write("x.csv", FIXTURE)
        os.symlink("x.csv", self.path("link.tab"))
        os.link(self.path("x.csv"), self.path("hard.tab"))
        os.mkdir(self.path("sub"))
        cases = [("x.csv",), ("x.csv", "-output", "./x.csv"), ("./x.csv", "-output", "x.csv"),
                 ("x.csv", "-output", "sub/../x.csv"), ("link.tab", "-output", "x.csv"),
                 ("x.csv", "-output", "link.tab"), ("hard.tab", "-output", "x.csv"),
                 ("link.tab", "-output", "hard.tab")]
        for args in cases:
            with self.subTest(args=args):
                target = args[2] if len(args) > 2 else args[0]
                self.expect(self.run_program(*args), 73,
                            b"cannot create target: " + target.encode() + b": it is the source file")
                self.assertEqual(self.read("x.csv"), FIXTURE)

    def test_target_that_cannot_be_created(self):
        self.write("d.tab", FIXTURE)
        self.expect(self.run_program("d.tab", "-output", "no/such/folder.csv"), 73,
                    b"cannot create target: no/such/folder.csv: No such file or directory")
        os.mkdir(self.path("folder.csv"))
        self.expect(self.run_program("d.tab", "-output", "folder.csv"), 73, b"cannot create target: folder.csv: ")
        if os.geteuid() != 0:
            os.mkdir(self.path("locked"))
            os.chmod(self.path("locked"), stat.S_IRUSR | stat.S_IXUSR)
            self.expect(self.run_program("d.tab", "-output", "locked/d.csv"), 73,
                        b"cannot create target: locked/d.csv: Permission denied")

    def test_full_disk(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full on this system")
        self.write("d.tab", FIXTURE)
        self.expect(self.run_program("d.tab", "-output", "/dev/full"), 74,
                    b"cannot write target: /dev/full: No space left on device")
        self.write("big.tab", FIXTURE * 100)
        self.expect(self.run_program("big.tab", "-output", "/dev/full"), 74,
                    b"cannot write target: /dev/full: No space left on device")

    def test_source_cut_inside_the_day_rows(self):
        whole = page(1995, {(1, 1): b"    1.0 "}) + page(1996, {(d, 1): b"    2.0 " for d in range(1, 32)})
        lines = whole.split(b"\r\n")
        cuts = {  # lines of the second page kept (61 lines a page), and what must happen
            61 + 1: 0, 61 + 9: 0, 61 + 14: 0,   # inside the header or at the year line
            61 + 15: 65, 61 + 30: 65,           # inside the day rows
            61 + 45: 0, 61 + 50: 0,             # inside the trailer
        }
        for kept, status in cuts.items():
            with self.subTest(kept=kept):
                self.write("cut.tab", b"\r\n".join(lines[:kept]) + b"\r\n")
                result = self.run_program("cut.tab")
                rows = max(0, min(kept - 61 - 14, 31))
                if status:
                    self.expect(result, 65, b"source ends inside the day rows of a page: cut.tab: "
                                            b"the page of year 1996 is incomplete")
                elif kept < 61 + 15:
                    stray = kept - 61
                    self.expect(result, 0, warnings=(b"cut.tab: line 62: the source ends with %d %s no page"
                                                     % (stray, b"line that makes" if stray == 1 else b"lines that make"),))
                else:
                    self.expect(result, 0)
                expected = b"DATE,P_DAY,ATTR,P_DAY_MODI\r\n1.1.1995,    1.0, ,    1.0\r\n"
                expected += b"".join(b"%d.1.1996,    2.0, ,    2.0\r\n" % d for d in range(1, rows + 1))
                self.assertEqual(self.read("cut.csv"), expected)


class Interruption(Case):
    """A run stopped part-way leaves a prefix of the full output and an intact source."""

    def full_output(self, source):
        self.write("whole.tab", source)
        self.expect(self.run_program("whole.tab", "-output", "whole.csv"), 0)
        return self.read("whole.csv")

    @posix_only("a signal reaches the Wine loader, not the Windows program")
    def test_killed_while_converting_a_stream(self):
        source = b"".join(page(1900 + i, {(d, m): b"%7.1f " % ((d + m + i) % 50) for d in range(1, 29)
                                         for m in range(1, 13)}) for i in range(40))
        expected = self.full_output(source)
        for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                fifo = self.path("fifo%d" % sig)
                os.mkfifo(fifo)
                target = self.path("part%d.csv" % sig)
                process = subprocess.Popen([*PROGRAM, fifo, "-output", target], cwd=self.cwd,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                with open(fifo, "wb") as feed:
                    feed.write(source[:len(source) // 2])
                    feed.flush()
                    deadline = time.time() + 10
                    while time.time() < deadline and (not os.path.exists(target) or os.path.getsize(target) < 8192):
                        time.sleep(0.01)
                    process.send_signal(sig)
                    process.wait(timeout=10)
                self.assertEqual(process.returncode, -sig)
                part = self.read(target)
                self.assertGreaterEqual(len(part), 8192)
                self.assertLess(len(part), len(expected))
                self.assertEqual(part, expected[:len(part)])

    @posix_only("a signal reaches the Wine loader, not the Windows program")
    def test_killed_while_converting_a_file(self):
        source = FIXTURE * 3000
        self.write("big.tab", source)
        for delay in (0.0, 0.005, 0.02):
            process = subprocess.Popen([*PROGRAM, "big.tab"], cwd=self.cwd, stdin=subprocess.DEVNULL)
            time.sleep(delay)
            process.kill()
            process.wait(timeout=10)
            self.assertEqual(self.read("big.tab"), source)
            if os.path.exists(self.path("big.csv")):
                part = self.read("big.csv")
                self.assertEqual(part, (DAILY + DAILY[28:] * 2999)[:len(part)])


class LargeInput(Case):
    @posix_only("FIFOs are POSIX files")
    def test_more_than_4_gib_through_a_fifo(self):
        if os.environ.get("QUORVA2CSV_LARGE_TESTS") != "1" or not MAKE_SOURCE:
            self.skipTest("set QUORVA2CSV_LARGE_TESTS=1 and pass --make-source to stream 4.3 GB")
        if not hasattr(os, "mkfifo") or not os.path.exists("/usr/bin/time"):
            self.skipTest("needs FIFOs and GNU time")
        pages = 1000000  # 4.35 GB
        os.mkfifo(self.path("big.fifo"))
        feeder = subprocess.Popen("exec %s --cycle 200 %d > big.fifo" % (MAKE_SOURCE, pages), shell=True,
                                  cwd=self.cwd)
        result = subprocess.run(["/usr/bin/time", "-f", "%M", *PROGRAM, "big.fifo", "-output", "big.csv",
                                 "-evaluate", "year"], cwd=self.cwd, capture_output=True, timeout=1200)
        self.assertEqual(feeder.wait(timeout=60), 0)
        self.assertEqual(result.returncode, 0, result.stderr)
        # Not a measure of memory use (the benchmark has that), only proof
        # that the program streams: holding the source would take gigabytes.
        peak_kib = int(result.stderr.split()[-1])
        print("\n4.3 GB through a FIFO: peak resident memory %d KiB" % peak_kib, file=sys.stderr)
        self.assertLess(peak_kib, 64 * 1024)
        with open(self.path("big.csv"), "rb") as f:
            records = f.read().split(b"\r\n")
        self.assertEqual(records[0], b"DATE,P_YEAR,INVALID")
        self.assertEqual(len(records), pages + 2)  # the header, the records, and the empty rest
        self.assertEqual(records[-1], b"")


if __name__ == "__main__":
    PROGRAM = [os.path.abspath(sys.argv.pop(1))]
    while len(sys.argv) > 2 and sys.argv[1] in ("--make-source", "--launcher"):
        option, value = sys.argv[1], sys.argv[2]
        del sys.argv[1:3]
        if option == "--make-source":
            MAKE_SOURCE = os.path.abspath(value)
        else:
            PROGRAM.insert(0, value)
            LAUNCHED = True
    unittest.main(verbosity=1)
