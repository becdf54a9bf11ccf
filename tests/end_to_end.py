#!/usr/bin/env python3
"""End-to-end tests: run the built quorva2csv on small fixture sources and
compare the target bytes, standard output, standard error and exit status.

Usage: end_to_end.py PATH_TO_QUORVA2CSV [--make-source PATH] [--launcher PROGRAM]
                     [--emulator PROGRAM] [unittest options]

With --launcher (such as wine64 for quorva2csv.exe) the program is started
through it, and the cases that the launcher cannot express are skipped, each
with its reason. With --emulator (such as qemu-aarch64 for a cross-built
Linux program) it is started through the emulator and every case runs.

With QUORVA2CSV_LARGE_TESTS=1 in the environment, a source of more than 4 GiB
is streamed through a FIFO as well (it needs --make-source and a minute).
"""
import functools
import hashlib
import os
import re
import shutil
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
EMULATED = False  # started through an emulator, which catches every signal itself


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

def as_read_by_people(stderr):
    """Standard error is text for people: on Windows its lines end in CR LF,
    as every Windows program's do. The words are the same everywhere."""
    return stderr.replace(b"\r\n", b"\n") if LAUNCHED else stderr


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


LONGEST_MONTHS = (31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


def page(year=1995, cells=None, year_line=None, dash_trailer=False, end=b"\r\n", fill=None):
    """One year page; `cells` maps (day, month) to an 8-byte field. With
    `fill`, every day that some year has and `cells` does not name holds it,
    as at a station that measured every day."""
    cells = dict(cells or {})
    if fill is not None:
        for month, days in enumerate(LONGEST_MONTHS, 1):
            for day in range(1, days + 1):
                cells.setdefault((day, month), fill)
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


# How a run of many says it placed its pages, at the end of its summary.
FOUND = b"; pages placed by their year lines (-pages find)"

FIXTURE = page(1995, {(5, 3): b"   12.3 ", (30, 2): b"   ****x", (1, 1): b"   ---- ",
                      (31, 12): b"  100.0k", (2, 1): b"  -0.3  "}, dash_trailer=True) + \
    page(2005, {(1, 1): b"    0.0 ", (15, 6): b"    1.25"})

# The same cells on pages where every other day holds 0.0, as at a station that
# measured every day: nothing to warn about.
FIXTURE_FILLED = page(1995, {(5, 3): b"   12.3 ", (30, 2): b"   ****x", (1, 1): b"   ---- ",
                             (31, 12): b"  100.0k", (2, 1): b"  -0.3  "}, dash_trailer=True, fill=b"    0.0 ") + \
    page(2005, {(1, 1): b"    0.0 ", (15, 6): b"    1.25"}, fill=b"    0.0 ")

# The fixture's pages leave most days blank, and say so.
FIXTURE_WARNINGS = [
    b"line 15: the field of day 1 of month 2 (column 24) is blank, on a day that 1995 has; no record is written for it",
    b"line 15: and 360 more blank fields on days that exist on page 1, up to line 45; no records for them",
    b"line 77: the field of day 1 of month 2 (column 24) is blank, on a day that 2005 has; no record is written for it",
    b"line 77: and 362 more blank fields on days that exist on page 2, up to line 107; no records for them",
]
FIXTURE_LINES = 123  # 62 lines (its trailer of 17) and 61


def warned(name, warnings):
    return [name.encode() + b": " + w for w in warnings]


def warned_text(name, warnings):
    """Standard error as it reads with just these warnings, each whole."""
    return b"".join(b"quorva2csv: warning: " + w + b"\n" for w in warned(name, warnings))


def limited(name, warnings):
    """The warning lines a run shows: the first 19 of more than 20, then how many more."""
    if len(warnings) <= 20:
        return warned(name, warnings)
    line = warnings[19].split(b":")[0]
    return warned(name, warnings[:19]) + [name.encode() + b": %s: %d more warnings from here on not shown; the "
                                          b"conversion went on" % (line, len(warnings) - 19)]


def fixture_copies_warnings(copies):
    """The warnings of the fixture `copies` times over: each copy after the
    first goes back from 2005 to 1995."""
    warnings = list(FIXTURE_WARNINGS)
    for c in range(1, copies):
        at = FIXTURE_LINES * c
        warnings.append(b"line %d: page %d has the year 1995, lower than 2005 of page %d before it (its year line is "
                        b"line %d); the pages are written in the order they stand" % (9 + at, 2 * c + 1, 2 * c, 71 + at - FIXTURE_LINES))
        for w in FIXTURE_WARNINGS:
            first, rest = w.split(b": ", 1)
            number = int(first.split()[1])
            rest = rest.replace(b"on page 1,", b"on page %d," % (2 * c + 1)).replace(b"on page 2,", b"on page %d," % (2 * c + 2))
            rest = rest.replace(b"up to line 45", b"up to line %d" % (45 + at)).replace(b"up to line 107", b"up to line %d" % (107 + at))
            warnings.append(b"line %d: %s" % (number + at, rest))
    return warnings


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
        with open(os.fsencode(self.path(name)), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(os.fsencode(self.path(name)), "rb") as f:
            return f.read()

    def run_program(self, *args, stdin=subprocess.DEVNULL, input=None):
        if input is not None:
            stdin = None
        result = subprocess.run([*PROGRAM, *args], cwd=self.cwd, stdin=stdin, input=input,
                                capture_output=True, timeout=60)
        result.stderr = as_read_by_people(result.stderr)
        return result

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
                self.expect(self.run_program("data.tab", *args), 0, warnings=warned("data.tab", FIXTURE_WARNINGS))
                self.assertEqual(self.read("data.csv"), expected)
        self.assertEqual(self.read("data.tab"), FIXTURE)

    def test_source_without_pages_gives_the_header_alone(self):
        empty = b"empty.tab: line 1: the source is empty; the target holds the header line alone"
        for source, warnings in ((b"", (empty,)), (b"\r\n\r\n", ()), (b"\x1a", (empty,)),
                                 (b"\x1a" + FIXTURE, (empty, b"empty.tab: line 1: a Ctrl-Z")),
                                 (b"one stray line\r\n", (b"empty.tab: line 1: no page begins in the source: its 1 line "
                                                           b"makes none (a page has 14 lines before its day rows); the "
                                                           b"target holds the header line alone",)),
                                 (b"DATE,P_DAY,ATTR\r\n1.1.1995,1.0, \r\n", (b"empty.tab: line 1: no page begins "
                                                                             b"in the source: its 2 lines make none",))):
            self.write("empty.tab", source)
            self.expect(self.run_program("empty.tab", "-evaluate", "year"), 0, warnings=warnings)
            self.assertEqual(self.read("empty.csv"), b"DATE,P_YEAR,INVALID\r\n")

    def test_everything_after_ctrl_z_is_ignored(self):
        # Said when text follows; a Ctrl-Z at the end, as DOS wrote it, is no news.
        after = page(2010, {(1, 1): b"    9.9 "})
        self.write("z.tab", FIXTURE + b"\x1a" + after)
        self.expect(self.run_program("z.tab", "-evaluate", "year"), 0,
                    warnings=warned("z.tab", FIXTURE_WARNINGS) + [b"z.tab: line 124: a Ctrl-Z (byte 0x1A) ends the input here, as the format has it; "
                              b"the %d bytes in 61 lines after it are not read; remove it if they belong to the source"
                              % len(after)])
        self.assertEqual(self.read("z.csv"), YEARLY)
        for end in (b"\x1a", b"\x1a\x1a\r\n \x00"):
            self.write("z.tab", FIXTURE + end)
            self.expect(self.run_program("z.tab", "-evaluate", "year"), 0, warnings=warned("z.tab", FIXTURE_WARNINGS))
            self.assertEqual(self.read("z.csv"), YEARLY)

    def test_awkward_attributes_keep_the_csv_well_formed(self):
        cells = {(1, 1): b"    1.0,", (2, 1): b'    1.0"', (3, 1): b"    1.0\r", (4, 1): b"    1.0\x00"}
        self.write("odd.tab", page(1990, cells))
        self.expect(self.run_program("odd.tab"), 0,
                    warnings=[b"odd.tab: line 15: the field of day 1 of month 2 (column 24) is blank",
                              b"odd.tab: line 15: and 360 more blank fields"])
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
            (("in.dir/raw",), "in.dir/raw", "in.csv", DAILY,
             (b"in.dir/raw: the target name in.csv comes from the dot in the folder name in.dir; name the target with "
              b"-output",)),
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
                self.expect(self.run_program(*args), 0, warnings=tuple(warnings) + tuple(warned(source, FIXTURE_WARNINGS)))
                self.assertEqual(self.read(target), expected)
                os.remove(self.path(target))

    def test_no_target_name_exits_2_and_creates_nothing(self):
        self.write("norain", FIXTURE)
        self.write(".tab", FIXTURE)
        for args, error in ((("norain",), b"cannot form a target name: norain"),
                            ((".tab",), b"cannot form a target name: .tab"), (("-",), b"cannot form a target name: -"),
                            # A switch before the source is told as such (NothingLostWithoutAWord).
                            (("-output", "x.csv", "norain"), b"a switch stands where the source should: -output: ")):
            with self.subTest(args=args):
                self.expect(self.run_program(*args), 2, error)
                self.assertEqual(sorted(os.listdir(self.cwd)), [".tab", "norain"])

    @posix_only("/dev/stdin and FIFOs are POSIX files")
    def test_streams_work_as_sources(self):
        # A pipe on standard input, and a FIFO written by another process.
        result = self.run_program("/dev/stdin", "-output", "piped.csv", input=FIXTURE * 50)
        self.expect(result, 0, warnings=limited("/dev/stdin", fixture_copies_warnings(50)))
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
        self.expect(result, 0, warnings=warned(self.path("fifo"), FIXTURE_WARNINGS))
        self.assertEqual(self.read("fifo.csv"), YEARLY)


ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
with open(os.path.join(ROOT, "examples", "musterdorf.tab"), "rb") as sample_file:
    SAMPLE = sample_file.read()


def edited_sample(edit):
    lines = SAMPLE.split(b"\r\n")
    edit(lines)
    return b"\r\n".join(lines)


def set_field(lines, index, month, field):
    lines[index] = lines[index][:7 + 8 * month] + field + lines[index][15 + 8 * month:]


def comma_and_garbage(lines):
    set_field(lines, 20, 1, b"  12,5  ")  # line 21: day 7 of January
    set_field(lines, 21, 2, b"  0x1A  ")  # line 22: day 8 of February
    set_field(lines, 22, 3, b"   xyz  ")  # line 23: day 9 of March


def over_long_line(lines):
    lines[3] = b"x" * 5000


# Sources that real archives hold and that do not read as pages, the warnings
# they give, and the first 16 hex digits of the SHA-256 of the target in each
# mode and the status, as the converter wrote them before it warned: warnings
# change neither.
WARNED_SOURCES = [
    ("one line inserted after page 1", edited_sample(lambda lines: lines.insert(61, b"")),
     [b"line 71: page 2's year line stands on line 71, one line after where the line count puts it: a line too many "
      b"stands between line 46 and line 71 (line 62, where page 2 begins by the count, is empty); this page and the "
      b"ones after it are read one line "
      b"off; -pages find reads each page from its year line",
      b"line 70: pages 2 to 4, read off their lines, gave 4 more warnings about their fields and year lines; not "
      b"shown one by one, as they follow from the lines off; -pages find reads each page from its year line"],
     ("a6ea6c047b758ac1", "d8ee45801e514b6f", "0d9bda668ab7d70e")),
    ("one line lost in the header of page 2", edited_sample(lambda lines: lines.pop(65)),
     [b"line 69: page 2's year line stands on line 69, one line before where the line count puts it: a line is "
      b"missing between line 46 and line 69; this page and the ones after it are read one line off; -pages find "
      b"reads each page from its year line",
      b"line 70: pages 2 to 4, read off their lines, gave 40 more warnings"],
     ("6d1be928e586fa95", "4c544f48677c7eed", "eebd666858389a06")),
    ("a UTF-8 umlaut before the year word of page 2",
     edited_sample(lambda lines: lines.__setitem__(69, lines[69].replace(b"Musterland", "Müsterland".encode()))),
     [b"line 70: page 2 has no year at column 55 (\"Kalenderjahr\" stands at column 56, counted in bytes: bytes "
      b"outside ASCII stand before it, as in UTF-8); took the year 1995 of the page before; convert the file to "
      b"Latin-1 (iconv -f UTF-8 -t LATIN1) or use -pages find"],
     ("8e21a637af4c5f09", "e7a02bfb7455c434", "1a8798893e1a1fb8")),
    ("a decimal comma, a hexadecimal text and letters", edited_sample(comma_and_garbage),
     [b'line 21: the value "  12,5 " of day 7 of month 1 (column 16) has characters after its number; '
      b'read as 12.0, ignoring ",5"',
      b'line 23: the field "   xyz  " of day 9 of month 3 (column 32) is neither a number, nor "   ----", '
      b'"   ****" or "     . ", nor blank; counted as invalid',
      b"line 21: and 1 more value with characters after the number on page 1, up to line 22; each read without them"],
     ("e194725f6b8b40a1", "c5ae2d6fe2d3953f", "9df158f2a3cd2483")),
    ("a line of 5000 characters", edited_sample(over_long_line),
     [b"line 4: the line is longer than 2046 characters; read in pieces of 2047, each taken as a line of the page, "
      b"so the page layout shifts from here",
      b"line 9: page 1's year line stands on line 9, two lines after where the line count puts it: two lines too many "
      b"stand between line 1 and line 9 (line 4 is longer than 2046 characters, and each of its pieces counts as a "
      b"line); this page and the ones after it are read two lines off; -pages find reads each page from its year line",
      b"line 7: pages 1 to 4, read off their lines, gave 5 more warnings"],
     ("c3b3160b480a9bbc", "e7deaf538ec7b3c3", "133bfa7c24882b5d")),
    ("UTF-16", SAMPLE.decode("latin-1").encode("utf-16"),
     [b"line 9: page 1 has no year at column 55 (its year line holds no \"Kalenderjahr\"); took the year 0, as it "
      b"is the first page; it looks like UTF-16 text: convert it first (iconv -f UTF-16 -t LATIN1)",
      b'line 15: the field " \\x00 \\x00 \\x00 \\x00" of day 1 of month 1 (column 16) is neither a number',
      b'line 15: the value "0\\x00.\\x000\\x00 " of day 1 of month 4 (column 40) has characters after its number; '
      b'read as 0.0, ignoring "\\x00.\\x000\\x00"',
      b"line 15: and 150 more values with characters after the number on page 1, up to line 45; each read without them",
      b"line 15: and 220 more unreadable fields on page 1, up to line 45; each counted as invalid",
      b"line 70: page 2 has no year"] + [b"line "] * 10 +
     [b"line 198: the day row of day 1 ends at column 3, before its first field",
      b"line 199: the field", b"line 199: the value",
      b"line 199: 3 more warnings from here on not shown; the conversion went on"],
     ("faa6980a483b8bbe", "04084ce9efaf0edf", "168c35fc339852c0")),
    ("text after the year's digits on page 2",
     edited_sample(lambda lines: lines.__setitem__(69, lines[69].replace(b"1996", b"19 96"))),
     [b"line 70: page 2 has the year 19, lower than 1995 of page 1 before it (its year line is line 9); the pages are "
      b"written in the order they stand",
      b'line 70: the year line of page 2 has text after its year 19 (column 70); took the year 19, ignoring " 96"',
      b'line 70: page 2 has the year 19, outside 1000 to 9999; taken as it stands, the monthly records show it as '
      b'"J 19"'],
     ("5641ed6d8b6eecd5", "0df7a5f98322b28c", "280c7ab2d85154f8")),
    ("two-digit years", SAMPLE.replace(b"Kalenderjahr 19", b"Kalenderjahr "),
     [b'line 9: page 1 has the year 95, outside 1000 to 9999; taken as it stands, the monthly records show it as '
      b'"J 95"',
      b"line 70: and 3 more pages with a year outside 1000 to 9999; each taken as it stands"],
     ("e963ce221906ef32", "9b273d922e2703a6", "fb4e17ab086a39ea")),
    ("day rows one column to the right on page 1",
     edited_sample(lambda lines: [lines.__setitem__(i, b" " + lines[i]) for i in range(14, 45)]),
     [b'line 15: the value text "     0." of day 1 of month 1 (column 16) ends in a point, and its attribute "0" is '
      b'its decimal, as when the day rows stand one column to the right; read as 0.0 with the attribute "0"',
      b'line 15: the field "k    0.0" of day 1 of month 10 (column 88) is neither a number',
      b"line 15: and 33 more unreadable fields on page 1, up to line 43; each counted as invalid"],
     ("d87fa72e32f25b4d", "8ac12f05e9832bcd", "6b4a79019f89976a")),
    ("line ends of a CR alone", SAMPLE.replace(b"\r\n", b"\r"),
     [b"line 1: the line is longer than 2046 characters (it holds line ends of a CR alone, which end no line here); "
      b"read in pieces of 2047, each taken as a line of the page, so the page layout shifts from here",
      b"line 1: no page begins in the source: its 9 lines make none (a page has 14 lines before its day rows); the "
      b"target holds the header line alone"],
     ("7665c8a2cd90b2c4", "a3545558ed9b3255", "7ca445306a711c42")),
]


# An archive of eight pages, two copies of the sample; pages 3, 4, 7 and 8 hold
# "   ----" and have 17 trailer lines. Each damaged copy below is a way real
# archives go wrong: -pages find reads it as the archive, and the default
# reading writes what it always did, telling the one cause in a few lines.
ARCHIVE = SAMPLE + SAMPLE.replace(b"Kalenderjahr 199", b"Kalenderjahr 200").replace(b"Blatt 199", b"Blatt 200")
# 1998's page, as 2008's, leaves blank a day that 2008 has.
ARCHIVE_BLANK_DAY = (b"line 473: the field of day 29 of month 2 (column 24) is blank, on a day that 2008 has; no record "
                     b"is written for it")


def archive_lines(edit):
    lines = ARCHIVE.split(b"\r\n")[:-1]
    edit(lines)
    return b"".join(line + b"\r\n" for line in lines)


def page_starts(lines):
    return [i - 8 for i, line in enumerate(lines) if b"Kalenderjahr" in line]


def insert_before_pages(lines, pages, new):
    for start in reversed([s for k, s in enumerate(page_starts(lines)) if k + 1 in pages]):
        lines[start:start] = new


def lose_header_lines(lines, page, offsets):
    start = page_starts(lines)[page - 1]
    for offset in sorted(offsets, reverse=True):
        del lines[start + offset]


def note_in_every_trailer(lines):
    for start in reversed(page_starts(lines)[1:] + [len(lines)]):
        lines.insert(start, b"Bemerkung: gemessen um 7 Uhr")


def umlaut_before_every_year_word(lines):
    for i, line in enumerate(lines):
        if b"Kalenderjahr" in line:
            lines[i] = line.replace(b"Musterland", "Müsterland".encode())


# What, the damaged copy, the line that the first warning of the default
# reading names, the default reading's status and the start of its target's
# SHA-256 in each mode (as version 1.1 wrote them), and how many warnings
# -pages find gives.
DAMAGED_ARCHIVES = [
    ("a blank line between pages", archive_lines(lambda l: insert_before_pages(l, {4}, [b""])), 194, 0,
     ("3ef2f550dbebdb82", "3ecf32504d756c13", "8c88808ccbfc13ef"), 1),
    ("a form-feed line between every page",
     archive_lines(lambda l: insert_before_pages(l, set(range(2, 9)), [b"\x0c"])), 71, 0,
     ("8a19898e715faf49", "182b1f4f48d2f974", "d3693ad55c525c0d"), 7),
    ("a header line lost on one page", archive_lines(lambda l: lose_header_lines(l, 5, [3])), 254, 0,
     ("595e10afd53b1b5d", "661efda3c49a8f05", "4b7990a3d404d545"), 1),
    ("two header lines lost", archive_lines(lambda l: lose_header_lines(l, 5, [3, 4])), 253, 0,
     ("21763495e810d814", "8d4116b8f4765ffa", "cdd8448dd21f1fc1"), 1),
    ("one note line more in every trailer", archive_lines(note_in_every_trailer), 71, 0,
     ("8a19898e715faf49", "182b1f4f48d2f974", "d3693ad55c525c0d"), 7),
    ("a table of 14 lines between two pages",
     archive_lines(lambda l: insert_before_pages(l, {6}, [b"Tabelle %d: Stationsdaten" % i for i in range(14)])),
     330, 65, ("1dd19811f11fe8b9", "d156a1abe637adbf", "7655cfe0d8306878"), 1),  # the cut page's days count invalid
    ("two title lines before page 1",
     archive_lines(lambda l: insert_before_pages(l, {1}, [b"Archiv Musterdorf", b"Blaetter 1995 bis 2002"])), 11, 0,
     ("c1a5a400f547ce87", "c4eecfb0c3aea534", "6868043074e0ce63"), 1),
    ("a page of dashes with a trailer of 16 lines", archive_lines(lambda l: l.remove(b"   ---- = keine Messung")),
     192, 0, ("c9c88fe8897cc780", "e27aa9739f58ecb1", "4724dcb05db7ccea"), 1),
    ("a UTF-8 umlaut before every year word", archive_lines(umlaut_before_every_year_word), 9, 0,
     ("85cea185ecd53505", "fe6ffbe62bc59cf3", "8e7fa3606abc90c5"), 2),
]


class DamagedArchives(Case):
    def warnings(self, result):
        return [line for line in result.stderr.split(b"\n") if line.startswith(b"quorva2csv: warning: ")]

    def test_find_reads_each_page_from_its_year_line(self):
        self.write("clean.tab", ARCHIVE)
        for mode in ("day", "month", "year"):
            result = self.run_program("clean.tab", "-evaluate", mode, "-output", "clean.csv")
            self.expect(result, 0, warnings=[b"clean.tab: " + ARCHIVE_BLANK_DAY])
            clean = self.read("clean.csv")
            for what, source, _, _, _, realignments in DAMAGED_ARCHIVES:
                with self.subTest(source=what, mode=mode):
                    self.write("damaged.tab", source)
                    result = self.run_program("damaged.tab", "-evaluate", mode, "-pages", "find")
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(self.read("damaged.csv"), clean)
                    # Each page found elsewhere, and the blank 29 February of 2008.
                    self.assertEqual(len(self.warnings(result)), realignments + 1, result.stderr)
                    self.assertEqual(len([w for w in self.warnings(result) if b"29 of month 2" in w]), 1)

    def test_default_reading_keeps_its_bytes_and_tells_the_cause_once(self):
        for what, source, line, status, digests, _ in DAMAGED_ARCHIVES:
            self.write("damaged.tab", source)
            for mode, digest in zip(("day", "month", "year"), digests):
                with self.subTest(source=what, mode=mode):
                    result = self.run_program("damaged.tab", "-evaluate", mode)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertEqual(hashlib.sha256(self.read("damaged.csv")).hexdigest()[:16], digest)
                    warnings = self.warnings(result)
                    self.assertLessEqual(len(warnings), 6, result.stderr)
                    self.assertTrue(warnings[0].startswith(b"quorva2csv: warning: damaged.tab: line %d: " % line),
                                    warnings[0])
                    self.assertIn(b"-pages find", warnings[0])

    def test_find_on_well_formed_sources_is_the_count(self):
        sources = [("sample", SAMPLE), ("archive", ARCHIVE), ("fixture", FIXTURE)]
        if MAKE_SOURCE:
            sources.append(("generated", subprocess.run([MAKE_SOURCE, "300", "1800", "11"], capture_output=True,
                                                        check=True).stdout))
        for what, source in sources:
            self.write("clean.tab", source)
            for mode in ("day", "month", "year"):
                with self.subTest(source=what, mode=mode):
                    count = self.run_program("clean.tab", "-evaluate", mode, "-output", "count.csv")
                    find = self.run_program("clean.tab", "-evaluate", mode, "-pages", "find", "-output", "find.csv")
                    self.assertEqual((count.returncode, find.returncode), (0, 0))
                    self.assertEqual(find.stderr, count.stderr)  # a blank day, another station: told alike
                    self.assertEqual(self.read("find.csv"), self.read("count.csv"))

    def test_a_walked_file_converts_as_the_same_file_named(self):
        # A walked file whose first page proves a page goes on from that page;
        # one proven only further on is read again from its start, from memory
        # or, past one block, from the file. The run's sources take turns with
        # one memory. Each gives the records, the warnings and the status of
        # the file named alone, whatever came before it in the run.
        import gzip
        title = [b"Tabelle %d: Stationsdaten" % i for i in range(14)]
        sources = [SAMPLE, FIXTURE] + [source for _, source, *_ in DAMAGED_ARCHIVES]
        no_first_year = ARCHIVE.replace(b"Kalenderjahr", b"            ", 1)  # page 1's rows proven, its year not
        sources += [no_first_year, no_first_year * 3,  # the latter past one block
                    archive_lines(lambda l: insert_before_pages(l, {1}, title)) + ARCHIVE * 3,
                    b"".join(SAMPLE.splitlines(True)[:90])]  # cut inside page 2's day rows
        names = []
        os.makedirs(self.path("arch"))
        for i, source in enumerate(sources):
            names.append("arch/%02d.tab" % i)
            self.write(names[-1], source)
            if i in (1, 4):  # a gzip source, and a plain one after it
                names.append("arch/%02d.5.tab.gz" % i)
                self.write(names[-1], gzip.compress(source, mtime=0))
        for reading in ("count", "find"):
            shutil.rmtree(self.path("out"), ignore_errors=True)
            walked = self.run_program("arch", "-output", "out/", "-pages", reading)
            for name in names:
                with self.subTest(source=name, reading=reading):
                    target = "out/" + os.path.basename(name).split(".tab")[0] + ".csv"
                    told = [l for l in walked.stderr.split(b"\n") if b": %s" % name.encode() in l]
                    if any(b"no page begins in it; passed over" in l for l in told):
                        self.assertFalse(os.path.exists(self.path(target)))  # none proven: no target
                        continue
                    named = self.run_program(name, "-output", "named.csv", "-pages", reading)
                    own = [l for l in told if not l.startswith(b"quorva2csv: summary: ")]
                    self.assertEqual(b"".join(l + b"\n" for l in own), named.stderr)
                    self.assertEqual(any(b"failed with status %d" % named.returncode in l for l in told),
                                     named.returncode != 0, walked.stderr)
                    self.assertEqual(self.read(target), self.read("named.csv"))

    def test_strict_fails_a_run_with_warnings_and_writes_the_same(self):
        self.write("sample.tab", SAMPLE)
        self.expect(self.run_program("sample.tab", "-strict"), 0)
        self.write("clean.tab", ARCHIVE)
        self.expect(self.run_program("clean.tab", "-strict"), 65, b"warnings under -strict: clean.tab: 1 warning made",
                    warnings=[b"clean.tab: " + ARCHIVE_BLANK_DAY])
        clean = self.read("clean.csv")
        damaged = DAMAGED_ARCHIVES[0][1]
        self.write("damaged.tab", damaged)
        self.expect(self.run_program("damaged.tab", "-output", "plain.csv"), 0,
                    warnings=[b"damaged.tab: line 194", b"damaged.tab: line 193"])
        for args in (("-strict",), ("-evaluate", "day", "-strict")):
            with self.subTest(args=args):
                result = self.run_program("damaged.tab", *args)
                self.expect(result, 65, b"warnings under -strict: damaged.tab: 2 warnings made the run fail; the "
                                        b"target is written in full",
                            warnings=[b"damaged.tab: line 194", b"damaged.tab: line 193"])
                self.assertEqual(self.read("damaged.csv"), self.read("plain.csv"))
        # -pages find reads it whole, and says so: -strict still fails it.
        result = self.run_program("damaged.tab", "-pages", "find", "-strict")
        self.expect(result, 65, b"warnings under -strict: damaged.tab: 2 warnings made",
                    warnings=[b"damaged.tab: line 194", b"damaged.tab: line 474: the field of day 29 of month 2"])
        self.assertEqual(self.read("damaged.csv"), clean)
        # A failure keeps its own status.
        self.expect(self.run_program("missing.tab", "-strict"), 66, b"cannot open source: missing.tab")


def iso_year(year):
    if year < 0:
        return "-%04d" % -year
    return "%04d" % year if year <= 9999 else "+%d" % year


# A clean archive of ten pages, each day measured (page 3 holds "   ----" and
# has 17 trailer lines), and the ways archives go wrong, each made from it.
def clean_page(k, year=None, blank=()):
    """Page k of the clean archive; `blank` lists (day, month) left blank."""
    cells = {(d, m): b"%7.1f " % ((d * 7 + m * 3 + k) % 40 / 2) for m, n in enumerate(LONGEST_MONTHS, 1)
             for d in range(1, n + 1)}
    if k == 2:
        cells[(4, 4)] = b"   ---- "
    for cell in blank:
        cells.pop(cell, None)
    return page(1990 + k if year is None else year, cells, dash_trailer=k == 2)


CLEAN_PAGES = [clean_page(k) for k in range(10)]


def lines_of(pages):
    return b"".join(pages).split(b"\r\n")[:-1]


def joined(lines):
    return b"".join(line + b"\r\n" for line in lines)


def start_of(k):
    """The index of the first line of page k (0-based) in the clean archive."""
    return sum(len(p.split(b"\r\n")) - 1 for p in CLEAN_PAGES[:k])


def damaged(edit):
    lines = lines_of(CLEAN_PAGES)
    edit(lines)
    return joined(lines)


def set_lines(at, new):
    def edit(lines):
        lines[at:at] = new
    return edit


def row_line(k, day):
    return start_of(k) + 14 + day - 1


def cut_row(lines, k, day, length):
    lines[row_line(k, day)] = lines[row_line(k, day)][:length]


def blank_field(lines, k, day, month):
    i = row_line(k, day)
    lines[i] = lines[i][:7 + 8 * month] + b" " * 8 + lines[i][15 + 8 * month:]


def swap_pages(lines, k):
    a, b, c = start_of(k), start_of(k + 1), start_of(k + 2)
    lines[a:c] = lines[b:c] + lines[a:b]


# What, the damaged archive, the pages -pages find must read (page numbers of
# the clean archive, or a page made otherwise), and the warnings each reading
# gives: (line, start of the text) each, the count reading's first only.
ARCHIVE_DAMAGES = [
    ("a stretch of 50 junk lines before page 4",
     damaged(set_lines(start_of(3), [b"Tabelle %d: Stationsdaten fuer die Auswertung" % i for i in range(50)])),
     list(range(10)),
     [(start_of(3) + 59, b"page 4's year line stands on line %d, 50 lines after where the line count puts it; read "
                         b"from there: 50 lines too many stand between line %d and line %d (lines %d to %d, from "
                         b"where page 4 begins by the count, hold text" % (start_of(3) + 59, start_of(3) - 16,
                                                                         start_of(3) + 59, start_of(3) + 1,
                                                                         start_of(3) + 50))],
     [(start_of(3) + 9, b"page 4 has no year at column 55 (line %d, where the line count puts its year line, holds "
                        b"no \"Kalenderjahr\", and no year line with day rows after it stands within 30 lines after "
                        b"it)" % (start_of(3) + 9))]),
    ("a note with \"Kalenderjahr\" and a year in a trailer, and a blank line before the next page",
     damaged(set_lines(start_of(3), [b"", b"Bemerkung: Kalenderjahr 2001 nachgetragen"])),
     list(range(10)),
     [(start_of(3) + 2, b"line %d holds \"Kalenderjahr\" and the year 2001 (column 12), but the lines after it do not "
                        b"read as a page's day rows" % (start_of(3) + 2)),
      (start_of(3) + 11, b"page 4's year line stands on line %d, two lines after where the line count puts it"
                         % (start_of(3) + 11))],
     [(start_of(3) + 11, b"page 4's year line stands on line %d, two lines after where the line count puts it: two "
                         b"lines too many stand" % (start_of(3) + 11))]),
    ("page 5 cut after its header", damaged(lambda l: l.__delitem__(slice(start_of(4) + 14, start_of(5)))),
     [0, 1, 2, 3, 5, 6, 7, 8, 9],
     [(start_of(4) + 9, b"line %d holds \"Kalenderjahr\" and the year 1994 (column 55), but the lines after it do not "
                        b"read as a page's day rows: a page cut after its header" % (start_of(4) + 9)),
      (start_of(4) + 23, b"page 5's year line stands on line %d, 14 lines after" % (start_of(4) + 23))],
     [(start_of(4) + 15, b"the lines where the line count puts the day rows of page 5 do not read as day rows")]),
    ("a blank line among the day rows of page 6", damaged(set_lines(row_line(5, 15), [b""])),
     list(range(10)),
     [(row_line(5, 15) + 1, b"line %d, among the day rows of page 6 (after day 14's row), is no day row: it begins "
                            b"\"\"; skipped" % (row_line(5, 15) + 1))],
     [(row_line(5, 15) + 1, b"the day row on line %d, the place of day 15 of page 6, is labelled \"        \": a line "
                            b"too many stands among the day rows here; days 15 to 31 are read from the rows above their "
                            b"own" % (row_line(5, 15) + 1))]),
    ("a day row of page 6 twice", damaged(lambda l: l.insert(row_line(5, 15), l[row_line(5, 14)])),
     list(range(10)),
     [(row_line(5, 15) + 1, b"the day row on line %d is labelled day 14, whose row of page 6 is line %d; skipped: day "
                            b"14 is read from line %d" % (row_line(5, 15) + 1, row_line(5, 14) + 1, row_line(5, 14) + 1))],
     [(row_line(5, 15) + 1, b"the day row on line %d, the place of day 15 of page 6, is labelled \"  14.   \""
       % (row_line(5, 15) + 1))]),
    ("day 15's row of page 7 lost", damaged(lambda l: l.__delitem__(row_line(6, 15))),
     [0, 1, 2, 3, 4, 5, clean_page(6, blank=[(15, m) for m in range(1, 13)]), 7, 8, 9],
     [(row_line(6, 15) + 1, b"the day rows of page 7 hold no row of day 15 (the row on line %d is labelled day 16); "
                            b"that day gets no record" % (row_line(6, 15) + 1))],
     [(row_line(6, 15) + 1, b"the day row on line %d, the place of day 15 of page 7, is labelled \"  16.   \": a day "
                            b"row is missing above it; days 15 to 31 are read from the rows below" % (row_line(6, 15) + 1))]),
    ("day 10's row of page 2 cut after its fifth field", damaged(lambda l: cut_row(l, 1, 10, 15 + 5 * 8)),
     [0, clean_page(1, blank=[(10, m) for m in range(6, 13)]), 2, 3, 4, 5, 6, 7, 8, 9],
     [(row_line(1, 10) + 1, b"the day row of day 10 ends at column 55, before the field of month 6; the fields from "
                            b"there on read as blank, so their days get no record")],
     [(row_line(1, 10) + 1, b"the day row of day 10 ends at column 55")]),
    ("15 March of page 3 blank", damaged(lambda l: blank_field(l, 2, 15, 3)),
     [0, 1, clean_page(2, blank=[(15, 3)]), 3, 4, 5, 6, 7, 8, 9],
     [(row_line(2, 15) + 1, b"the field of day 15 of month 3 (column 32) is blank, on a day that 1992 has; no record is "
                            b"written for it")],
     [(row_line(2, 15) + 1, b"the field of day 15 of month 3 (column 32) is blank")]),
    ("page 4 twice", damaged(set_lines(start_of(4), CLEAN_PAGES[3].split(b"\r\n")[:-1])),
     [0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9],
     [(start_of(4) + 9, b"page 5 has the year 1993, as page 4 has (its year line is line %d); both are written"
       % (start_of(3) + 9))],
     [(start_of(4) + 9, b"page 5 has the year 1993, as page 4 has")]),
    ("pages 8 and 9 swapped", damaged(lambda l: swap_pages(l, 7)),
     [0, 1, 2, 3, 4, 5, 6, 8, 7, 9],
     [(start_of(8) + 9, b"page 9 has the year 1997, lower than 1998 of page 8 before it (its year line is line %d)"
       % (start_of(7) + 9))],
     [(start_of(8) + 9, b"page 9 has the year 1997, lower than 1998 of page 8")]),
    ("the year word of page 5 in lower case",
     damaged(lambda l: l.__setitem__(start_of(4) + 8, l[start_of(4) + 8].replace(b"Kalenderjahr", b"kalenderjahr"))),
     list(range(10)),
     [(start_of(4) + 9, b"page 5 has no year at column 55 (the year word stands at column 55 in other letters); read "
                        b"the year 1994 that follows it")],
     [(start_of(4) + 9, b"page 5 has no year at column 55 (the year word stands at column 55 in other letters")]),
]


class ArchivesProvenByTheirRows(Case):
    def records(self, source, *args):
        self.write("one.tab", source)
        result = self.run_program("one.tab", "-output", "-", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def warnings(self, result):
        return [line[len(b"quorva2csv: warning: damaged.tab: "):] for line in result.stderr.split(b"\n")
                if line.startswith(b"quorva2csv: warning: ")]

    def test_the_clean_archive_gives_no_warning(self):
        self.write("clean.tab", b"".join(CLEAN_PAGES))
        for reading in ("count", "find"):
            self.expect(self.run_program("clean.tab", "-pages", reading), 0)

    def test_find_reads_each_page_as_it_was_and_both_readings_tell_where(self):
        pages = [self.records(p) for p in CLEAN_PAGES]
        header = b"DATE,P_DAY,ATTR,P_DAY_MODI\r\n"
        for what, source, read, find_warnings, count_first in ARCHIVE_DAMAGES:
            with self.subTest(damage=what):
                expected = header + b"".join(
                    (pages[p] if isinstance(p, int) else self.records(p))[len(header):] for p in read)
                self.write("damaged.tab", source)
                result = self.run_program("damaged.tab", "-pages", "find", "-output", "-")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, expected)
                told = self.warnings(result)
                self.assertEqual(len(told), len(find_warnings), told)
                for line, (number, start) in zip(told, find_warnings):
                    self.assertTrue(line.startswith(b"line %d: " % number + start), (line, number, start))
                # Counting writes what it always did, and tells the first cause where it is.
                result = self.run_program("damaged.tab", "-output", "-")
                number, start = count_first[0]
                first = self.warnings(result)[0]
                self.assertTrue(first.startswith(b"line %d: " % number + start), (first, number, start))
                # -strict counts what was told.
                strict = self.run_program("damaged.tab", "-pages", "find", "-strict", "-output", "-")
                self.assertEqual(strict.returncode, 65)
                self.assertEqual(strict.stdout, expected)


class GzipSources(Case):
    """A source whose first bytes are gzip's is read unpacked, in every form."""

    def test_a_gzip_source_converts_as_the_plain_one(self):
        import gzip
        self.write("plain.tab", SAMPLE)
        packed = gzip.compress(SAMPLE, mtime=0)
        # Several members, as cat joins files packed one by one, with gzip's zero padding.
        members = gzip.compress(SAMPLE[:5000], mtime=0) + gzip.compress(SAMPLE[5000:], mtime=0) + b"\0\0\0"
        for mode in ("day", "month", "year"):
            plain = self.run_program("plain.tab", "-evaluate", mode, "-output", "-").stdout
            for what, source in (("one member", packed), ("two members", members)):
                with self.subTest(mode=mode, source=what):
                    self.write("rain.tab.gz", source)
                    result = self.run_program("rain.tab.gz", "-evaluate", mode, "-output", "-")
                    self.assertEqual((result.returncode, result.stderr), (0, b""))
                    self.assertEqual(result.stdout, plain)
                    result = self.run_program("-", "-evaluate", mode, "-output", "-", input=source)
                    self.assertEqual((result.returncode, result.stdout), (0, plain))
        # The one-source form names its target as the format does; the folder form from the name inside.
        self.write("4712.tab.gz", packed)
        self.expect(self.run_program("4712.tab.gz"), 0)
        self.assertEqual(self.read("4712.tab.csv"), self.run_program("plain.tab", "-output", "-").stdout)
        self.expect(self.run_program("4712.tab.gz", "-output", "out/"), 0)
        self.assertEqual(os.listdir(self.path("out")), ["4712.csv"])

    def test_damaged_gzip_data_fails_in_one_line(self):
        import gzip
        packed = bytearray(gzip.compress(SAMPLE, mtime=0))
        damaged = bytearray(packed)
        damaged[len(damaged) // 2] ^= 0xFF
        wrong_sum = bytearray(packed)
        wrong_sum[-6] ^= 0xFF
        cases = [
            (bytes(packed[:len(packed) // 3]), b"gzip data ends early: the file is cut inside a member"),
            (b"\x1f\x8b\x08\x00", b"gzip data ends early: the file is cut inside a member"),
            (bytes(damaged), b"gzip data is damaged: "),
            (bytes(wrong_sum), b"gzip data is damaged: its check sum does not match"),
        ]
        for source, reason in cases:
            with self.subTest(reason=reason, size=len(source)):
                self.write("bad.gz", source)
                result = self.run_program("bad.gz", "-output", "bad.csv")
                self.assertEqual(result.returncode, 66)
                lines = [l for l in result.stderr.split(b"\n") if l and not l.startswith(b"quorva2csv: warning: ")]
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith(b"quorva2csv: cannot read source: bad.gz: " + reason), lines[0])


class WholeArchives(Case):
    """A folder walked, into a tree of CSV files or one table, and the word at the end of a run of many."""

    def make_archive(self):
        import gzip
        os.makedirs(self.path("arch/0101"))
        os.makedirs(self.path("arch/0102"))
        os.makedirs(self.path("arch/RR.1995-1998"))
        os.makedirs(self.path("arch/.hidden"))
        self.write("arch/0101/RR.tab", FIXTURE_FILLED)
        self.write("arch/0102/RR.tab", SAMPLE)
        self.write("arch/RR.1995-1998/4712.tab.gz", gzip.compress(SAMPLE, mtime=0))
        self.write("arch/.hidden/RR.tab", SAMPLE)
        self.write("arch/.old.tab", SAMPLE)
        self.write("arch/stations.txt", b"0101 Musterdorf\r\n0102 Lindenberg\r\n")
        self.write("arch/empty", b"")

    def own_run(self, source, *args):
        result = self.run_program(source, "-output", "-", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    PASSED_OVER = [b"arch/empty: line 1: no page begins in it; passed over",
                   b"arch/stations.txt: line 1: no page begins in it; passed over"]

    def test_a_folder_walked_keeps_its_tree(self):
        self.make_archive()
        if not LAUNCHED:  # a link to a folder is not followed
            os.makedirs(self.path("elsewhere"))
            self.write("elsewhere/RR.tab", SAMPLE)
            os.symlink(self.path("elsewhere"), self.path("arch/link"))
        result = self.run_program("arch", "-output", "csv/", "-evaluate", "month")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stderr.split(b"\n")[:-1]
        self.assertEqual(len(lines), 2 + 3, result.stderr)
        for line, start in zip(lines, self.PASSED_OVER):
            self.assertTrue(line.startswith(b"quorva2csv: warning: " + start), line)
        self.assertEqual(lines[2:], [b"quorva2csv: summary: arch/empty: no page began in it; passed over",
                                     b"quorva2csv: summary: arch/stations.txt: no page began in it; passed over",
                                     b"quorva2csv: summary: 2 of 5 sources need a look: 0 failed, 0 converted with "
                                     b"warnings, 2 passed over without a page; pages placed by their year lines "
                                     b"(-pages find)"])
        found = sorted(os.path.relpath(os.path.join(d, f), self.path("csv")).replace(os.sep, "/")
                       for d, _, files in os.walk(self.path("csv")) for f in files)
        self.assertEqual(found, ["0101/RR.csv", "0102/RR.csv", "RR.1995-1998/4712.csv"])
        for target, source in (("0101/RR.csv", "arch/0101/RR.tab"), ("0102/RR.csv", "arch/0102/RR.tab"),
                               ("RR.1995-1998/4712.csv", "arch/RR.1995-1998/4712.tab.gz")):
            self.assertEqual(self.read("csv/" + target), self.own_run(source, "-evaluate", "month"), target)
        # Files named alike are refused before anything, with the remedy.
        result = self.run_program("arch/0101/RR.tab", "arch/0102/RR.tab", "-output", "flat/")
        self.expect(result, 2, b"two sources give one target: arch/0101/RR.tab and arch/0102/RR.tab: both would be "
                               b"written to flat/RR.csv; nothing is converted; name the folder that holds them instead")
        self.assertFalse(os.path.exists(self.path("flat")))

    def test_one_table_with_a_source_column(self):
        self.make_archive()
        self.write("a,b.tab", SAMPLE)
        for mode in ("day", "month", "year"):
            with self.subTest(mode=mode):
                result = self.run_program("a,b.tab", "arch", "-combine", "-output", "all.csv", "-evaluate", mode)
                self.assertEqual(result.returncode, 0, result.stderr)
                table = self.read("all.csv")
                expected = b"SOURCE," + self.own_run("a,b.tab", "-evaluate", mode).split(b"\r\n", 1)[0] + b"\r\n"
                for source, field in (("a,b.tab", b'"a,b.tab"'), ("arch/0101/RR.tab", None),
                                      ("arch/0102/RR.tab", None), ("arch/RR.1995-1998/4712.tab.gz", None)):
                    field = field or source.encode()
                    records = self.own_run(source, "-evaluate", mode).split(b"\r\n")[1:-1]
                    expected += b"".join(field + b"," + r + b"\r\n" for r in records)
                self.assertEqual(table, expected)
        # Standard output as the table; a source that fails leaves the others.
        result = self.run_program("arch/0102/RR.tab", "missing.tab", "arch/0101/RR.tab", "-combine", "-output", "-",
                                  "-evaluate", "year")
        self.assertEqual(result.returncode, 66)
        self.assertEqual(result.stdout.split(b"\r\n")[1:-1],
                         [b"arch/0102/RR.tab," + r for r in self.own_run("arch/0102/RR.tab", "-evaluate", "year")
                          .split(b"\r\n")[1:-1]] +
                         [b"arch/0101/RR.tab," + r for r in self.own_run("arch/0101/RR.tab", "-evaluate", "year")
                          .split(b"\r\n")[1:-1]])
        self.assertTrue(result.stderr.endswith(b"quorva2csv: not every source converted: standard output: 1 of 3 "
                                               b"sources failed; the first failure's status is 66\n"), result.stderr)

    def test_a_run_of_many_places_pages_by_their_year_lines_unless_told(self):
        # A tape marker between two pages: counting reads every later page a line off.
        os.makedirs(self.path("arch/0815"))
        self.write("arch/0815/RR.tab", damaged(set_lines(start_of(3), [b"*** BAND 2 ***"])))
        for mode in ("day", "year"):
            with self.subTest(mode=mode):
                own = {reading: self.run_program("arch/0815/RR.tab", "-output", "-", "-evaluate", mode, *pages)
                       for reading, pages in (("count", ()), ("find", ("-pages", "find")))}
                self.assertNotEqual(own["count"].stdout, own["find"].stdout)  # one source still counts lines
                for pages, reading in (((), "find"), (("-pages", "count"), "count"), (("-pages", "find"), "find")):
                    combined = self.run_program("arch", "-combine", "-output", "-", "-evaluate", mode, *pages)
                    self.assertEqual(combined.returncode, 0, combined.stderr)
                    records = own[reading].stdout.split(b"\r\n", 1)[1]
                    self.assertEqual(combined.stdout.split(b"\r\n", 1)[1],
                                     b"".join(b"arch/0815/RR.tab," + r + b"\r\n" for r in records.split(b"\r\n")[:-1]))
                    said = (FOUND if reading == "find" else b"; pages placed by counting lines (-pages count)") + b"\n"
                    self.assertTrue(combined.stderr.endswith(said), combined.stderr)
                    self.run_program("arch", "-output", "csv/", "-evaluate", mode, *pages)
                    self.assertEqual(self.read("csv/0815/RR.csv"), own[reading].stdout)

    def test_the_table_is_never_read_as_a_source(self):
        self.make_archive()
        first = self.run_program("arch", "-combine", "-output", "arch/all.csv", "-evaluate", "year")
        self.assertEqual(first.returncode, 0, first.stderr)
        table = self.read("arch/all.csv")
        again = self.run_program("arch", "-combine", "-output", "arch/all.csv", "-evaluate", "year")
        self.assertEqual((again.returncode, again.stderr), (0, first.stderr))
        self.assertEqual(self.read("arch/all.csv"), table)
        # Named, it is refused; without a target, -combine is too.
        self.expect(self.run_program("arch/0102/RR.tab", "arch/all.csv", "-combine", "-output", "arch/all.csv"), 2,
                    b"a target is one of the sources: arch/all.csv: the combined table arch/all.csv is that file")
        self.assertEqual(self.read("arch/all.csv"), table)
        self.expect(self.run_program("arch/0102/RR.tab", "-combine"), 2, b"cannot combine without a target: ")
        self.expect(self.run_program("arch/0102/RR.tab", "-combine", "-output", "csv/"), 2,
                    b"cannot combine into a folder: csv/")

    def test_a_run_of_many_shows_at_most_200_warning_lines(self):
        noisy = b"".join(page(2000 + i, {(1, 1): b"   ????"}, fill=b"    0.0 ") for i in range(25))
        names = ["noisy%02d.tab" % i for i in range(12)]
        for name in names:
            self.write(name, noisy)
        result = self.run_program(*names, "-output", "out/", "-evaluate", "year")
        self.assertEqual(result.returncode, 0)
        lines = result.stderr.split(b"\n")[:-1]
        warnings = [l for l in lines if l.startswith(b"quorva2csv: warning: ")]
        summary = [l for l in lines if l.startswith(b"quorva2csv: summary: ")]
        self.assertEqual(len(warnings), 200)
        self.assertEqual(len(summary), 12 + 1)
        self.assertEqual(summary[0], b"quorva2csv: summary: noisy00.tab: 25 warnings; converted, status 0")
        self.assertEqual(summary[-1], b"quorva2csv: summary: 12 of 12 sources need a look: 0 failed, 12 converted with "
                                      b"warnings; 50 warnings not shown, past the run's 200 lines; pages placed by "
                                      b"their year lines (-pages find)")

    @posix_only("a pseudo-terminal is POSIX")
    def test_progress_on_a_terminal_alone(self):
        import pty
        source = b"".join(page(1700 + i, {(1, 1): b"    1.0 "}, fill=b"    0.0 ") for i in range(300))
        fifo = self.path("slow.fifo")
        outputs = []
        for on_a_terminal in (True, False):
            os.mkfifo(fifo)
            leader, follower = pty.openpty() if on_a_terminal else (None, subprocess.PIPE)
            process = subprocess.Popen([*PROGRAM, fifo, "-output", "slow.csv", "-evaluate", "year"], cwd=self.cwd,
                                       stdin=subprocess.DEVNULL, stderr=follower)
            # Fed over about two seconds: past the second after which the line shows.
            with open(fifo, "wb") as feed:
                step = len(source) // 20 + 1
                for at in range(0, len(source), step):
                    feed.write(source[at:at + step])
                    feed.flush()
                    time.sleep(0.1)
            if on_a_terminal:
                self.assertEqual(process.wait(timeout=60), 0)
                os.close(follower)
                shown = b""
                while True:
                    try:
                        chunk = os.read(leader, 65536)
                    except OSError:
                        break
                    if not chunk:
                        break
                    shown += chunk
                os.close(leader)
            else:
                shown = process.communicate(timeout=60)[1]
                self.assertEqual(process.returncode, 0)
            outputs.append(shown)
            os.remove(fifo)
        terminal, pipe = outputs
        self.assertIn(b"\rquorva2csv: 0 of 1 source, ", terminal)
        self.assertIn(b" MB read, ", terminal)
        self.assertTrue(terminal.endswith(b"\r\x1b[K"), terminal[-80:])  # cleared at the end
        self.assertEqual(pipe, b"")  # never when standard error is no terminal

    def test_help_names_every_form_and_switch(self):
        result = self.run_program("--help")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        for word in (b"-output NAME", b"-evaluate WORD", b"-dates WORD", b"-pages WORD", b"-strict", b"-combine",
                     b"-report FILE", b"-format WORD", b"SOURCE... -output FOLDER/", b"SOURCE... -combine -output NAME", b"--version", b"gzip"):
            self.assertIn(word, result.stdout)

    def test_words_skipped_beside_a_named_target_say_how_to_convert_them_all(self):
        self.write("a.tab", SAMPLE)
        self.write("b.tab", SAMPLE)
        self.expect(self.run_program("a.tab", "b.tab", "-output", "out3"), 0,
                    warnings=[b"b.tab: no switch takes this word, and only one source is read; skipped; to convert "
                              b"every source, end the target with a slash (out3/) for a folder of CSV files, or add "
                              b"-combine for one table"])


class DatesIso(Case):
    YEARS = (0, 5, 99, 1000, 9999, 10000, -5, 1995)

    def test_only_the_dates_change(self):
        source = b"".join(page(year, {(1, 1): b"    1.5 ", (30, 2): b"   ****x", (5, 3): b"   12.3k",
                                      (31, 12): b"  100.0 "}, fill=b"    0.0 ") for year in self.YEARS)
        self.write("years.tab", source)
        for mode in ("day", "month", "year"):
            with self.subTest(mode=mode):
                self.expect(self.run_program("years.tab", "-evaluate", mode, "-output", "legacy.csv"), 0,
                            warnings=[b"years.tab: line 9: page 1 has the year 0, outside 1000 to 9999",
                                      b"years.tab: line 375: page 7 has the year -5, lower than 10000 of page 6",
                                      b"years.tab: line 70: and 4 more pages with a year outside 1000 to 9999"])
                self.expect(self.run_program("years.tab", "-evaluate", mode, "-dates", "iso", "-output", "iso.csv"),
                            0, warnings=[b"years.tab: line 9:", b"years.tab: line 375:", b"years.tab: line 70:"])
                legacy = self.read("legacy.csv").split(b"\r\n")
                iso = self.read("iso.csv").split(b"\r\n")
                self.assertEqual(len(iso), len(legacy))
                self.assertEqual(iso[0], legacy[0])  # the same header line
                records = legacy[1:-1]
                per_page = len(records) // len(self.YEARS)
                for n, (old, new) in enumerate(zip(records, iso[1:-1])):
                    year = self.YEARS[n // per_page]
                    date, rest = old.split(b",", 1)
                    if mode == "day":
                        day, month, _ = date.decode().split(".", 2)
                        expected = "%s-%02d-%02d" % (iso_year(year), int(month), int(day))
                    elif mode == "month":
                        expected = "%s-%02d" % (iso_year(year), n % 12 + 1)
                    else:
                        expected = iso_year(year)
                    self.assertEqual(new, expected.encode() + b"," + rest)
        # No calendar check, as in the default: 30 February is written.
        self.assertIn(b"0005-02-30,,x,0.0\r\n", self.run_program("years.tab", "-dates", "iso", "-output", "-").stdout)


# Station archives in folders as they are: names with spaces, umlauts, dots
# in folder names and no extension.
FOLDER_SOURCES = ["archive/RR.1995-1998/0815", "archive/RR.1995-1998/0816", "archive/Görlitz/station a.tab",
                  "archive/mit Leerzeichen/Łódź.tab", "archive/x.y/plain", "top.2001.tab"]


class FolderForm(Case):
    def make_archive(self):
        for i, name in enumerate(FOLDER_SOURCES):
            os.makedirs(self.path(os.path.dirname(name) or "."), exist_ok=True)
            self.write(name, FIXTURE_FILLED if i % 2 else page(1990 + i, {(1, 1): b"    %d.0 " % i}, fill=b"    0.0 "))

    def test_each_target_is_its_single_run(self):
        self.make_archive()
        for mode in ("day", "month", "year"):
            with self.subTest(mode=mode):
                result = self.run_program(*[os.fsencode(n) for n in FOLDER_SOURCES], "-evaluate", mode,
                                          "-output", "out/" + mode + "/")
                self.expect(result, 0)
                produced = sorted(os.listdir(self.path("out/" + mode)))
                self.assertEqual(produced, sorted(["0815.csv", "0816.csv", "station a.csv", "Łódź.csv", "plain.csv",
                                                   "top.2001.csv"]))
                for name in FOLDER_SOURCES:
                    target = os.path.basename(name).rsplit(".", 1)[0] if "." in os.path.basename(name) \
                        else os.path.basename(name)
                    self.expect(self.run_program(os.fsencode(name), "-evaluate", mode, "-output", "single.csv"), 0)
                    self.assertEqual(self.read("out/%s/%s.csv" % (mode, target)), self.read("single.csv"), name)
        # An existing folder is a target folder too, without the separator.
        os.mkdir(self.path("existing"))
        self.expect(self.run_program("top.2001.tab", "-output", "existing"), 0)
        self.assertEqual(os.listdir(self.path("existing")), ["top.2001.csv"])

    def test_refused_before_anything_is_written(self):
        self.make_archive()
        os.makedirs(self.path("other/RR.1995-1998"))
        self.write("other/RR.1995-1998/0815", FIXTURE)
        cases = [
            (("archive/RR.1995-1998/0815", "other/RR.1995-1998/0815"),
             b"two sources give one target: archive/RR.1995-1998/0815 and other/RR.1995-1998/0815: both would be "
             b"written to out/0815.csv; nothing is converted"),
            (("top.2001.tab", "-", "-output", "out/"), b"cannot read standard input into a folder: -: "),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                if "-output" not in args:
                    args = args + ("-output", "out/")
                self.expect(self.run_program(*args), 2, error)
                self.assertFalse(os.path.exists(self.path("out")))
        # A target that is one of the sources.
        self.write("x.csv", FIXTURE)
        self.write("x.tab", FIXTURE)
        result = self.run_program("x.tab", "x.csv", "-output", "./")
        self.assertEqual(result.returncode, 2)
        # One line, whatever the number of clashes: here x.csv is both targets, and a source.
        self.assertEqual(result.stderr, b"quorva2csv: a target is one of the sources: x.tab: its target ./x.csv is the "
                                        b"source x.csv, and 2 more clashes; nothing is converted\n")
        self.assertEqual(self.read("x.csv"), FIXTURE)

    def test_a_failing_source_does_not_stop_the_others(self):
        self.make_archive()
        # A folder named is walked: its five files keep their places below it.
        result = self.run_program("top.2001.tab", "missing.tab", "archive", "-output", "out/", "-evaluate", "year")
        self.expect(result, 66, b"not every source converted: out/: 1 of 7 sources failed; the first failure's status "
                                b"is 66", warnings=[])
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         ["G\u00f6rlitz", "RR.1995-1998", "mit Leerzeichen", "top.2001.csv", "x.y"])
        self.assertEqual(sorted(os.listdir(self.path("out/RR.1995-1998"))), ["0815.csv", "0816.csv"])
        errors = result.stderr.split(b"\n")
        self.assertTrue(errors[0].startswith(b"quorva2csv: cannot open source: missing.tab: "), errors)
        self.assertEqual(errors[1:3], [b"quorva2csv: summary: missing.tab: failed with status 66",
                                       b"quorva2csv: summary: 1 of 7 sources need a look: 1 failed, 0 converted with "
                                       b"warnings; pages placed by their year lines (-pages find)"])
        if not LAUNCHED and os.geteuid() != 0:  # root reads every file, and Windows knows no such mode
            self.write("locked.tab", FIXTURE)
            os.chmod(self.path("locked.tab"), 0)
            result = self.run_program("locked.tab", "top.2001.tab", "-output", "out3/")
            self.assertEqual(result.returncode, 66)
            self.assertTrue(result.stderr.startswith(b"quorva2csv: cannot open source: locked.tab: Permission denied"))
            self.assertEqual(os.listdir(self.path("out3")), ["top.2001.csv"])
        # Each source has its own warnings and its own limit.
        self.write("noisy.tab", b"".join(page(2000 + i, {(1, 1): b"   ????"}, fill=b"    0.0 ") for i in range(25)))
        self.write("quiet.tab", FIXTURE_FILLED)
        self.expect(self.run_program("quiet.tab", "-output", "quiet.csv"), 0)
        result = self.run_program("noisy.tab", "quiet.tab", "-output", "out2/", "-strict")
        self.assertEqual(result.returncode, 65)
        lines = result.stderr.split(b"\n")[:-1]
        self.assertEqual(len(lines), 20 + 1 + 2 + 1)  # 20 warnings, the -strict line, the summary, the last line
        self.assertEqual(lines[-3], b"quorva2csv: summary: noisy.tab: 25 warnings; failed with status 65")
        self.assertEqual(lines[-2], b"quorva2csv: summary: 1 of 2 sources need a look: 1 failed, 0 converted with "
                                    b"warnings; pages placed by their year lines (-pages find)")
        self.assertTrue(lines[-1].startswith(b"quorva2csv: not every source converted: out2/: 1 of 2 sources failed"))
        self.assertEqual(self.read("out2/quiet.csv"), self.read("quiet.csv"))

    def expect(self, result, status, error_start=None, warnings=None):
        if warnings is None:
            return super().expect(result, status, error_start)
        # The folder form ends with its own line after each source's lines.
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stdout, b"")
        last = result.stderr.split(b"\n")[-2]
        self.assertTrue(last.startswith(b"quorva2csv: " + error_start), result.stderr)

    def test_target_folder_that_cannot_be_created(self):
        self.make_archive()
        self.expect(self.run_program("top.2001.tab", "archive/x.y/plain", "-output", "top.2001.tab/out/"), 73,
                    b"cannot create target folder: top.2001.tab/out/: ")
        self.assertFalse(os.path.exists(self.path("plain.csv")))


class NeverIntoASource(Case):
    """No target is ever written into a source of the run, whatever name,
    link or stream leads to it: each case is refused with its status, one
    error line, and every source keeps its bytes."""

    SOURCES = {"one.tab": FIXTURE, "two.tab": page(2001, {(1, 1): b"    7.0 "})}

    def link(self, kind, to, name):
        os.makedirs(os.path.dirname(self.path(name)) or self.cwd, exist_ok=True)
        if kind == "symbolic":
            os.symlink(os.path.relpath(self.path(to), os.path.dirname(self.path(name))), self.path(name))
        else:
            os.link(self.path(to), self.path(name))

    def test_every_target_is_compared_with_every_source(self):
        folder_error = b"a target is one of the sources: one.tab: its target out/one.csv is the source %s; " \
                       b"nothing is converted"
        cases = [  # the link made, the command line, the status, the error line
            (("symbolic", "two.tab", "out/one.csv"), ("one.tab", "two.tab", "-output", "out/"), 2,
             folder_error % b"two.tab"),
            (("hard", "two.tab", "out/one.csv"), ("one.tab", "two.tab", "-output", "out/"), 2,
             folder_error % b"two.tab"),
            (("symbolic", "one.tab", "out/one.csv"), ("one.tab", "two.tab", "-output", "out/"), 2,
             folder_error % b"one.tab"),
            (("hard", "one.tab", "out/one.csv"), ("one.tab", "-output", "out/"), 2, folder_error % b"one.tab"),
            (("symbolic", "one.tab", "one.csv"), ("one.tab",), 73,
             b"cannot create target: one.csv: it is the source file"),
            (("hard", "two.tab", "link.csv"), ("two.tab", "-output", "link.csv", "-evaluate", "year"), 73,
             b"cannot create target: link.csv: it is the source file"),
        ]
        for made, args, status, error in cases:
            with self.subTest(link=made, args=args):
                for name in os.listdir(self.cwd):
                    target = self.path(name)
                    if os.path.isdir(target) and not os.path.islink(target):
                        for inner in os.listdir(target):
                            os.remove(os.path.join(target, inner))
                        os.rmdir(target)
                    else:
                        os.remove(target)
                for name, data in self.SOURCES.items():
                    self.write(name, data)
                self.link(*made)
                result = self.run_program(*args)
                self.expect(result, status, error)
                for name, data in self.SOURCES.items():
                    self.assertEqual(self.read(name), data, name)
                if "out/" in args:
                    self.assertEqual(os.listdir(self.path("out")), ["one.csv"])

    @posix_only("standard streams are handed over as POSIX file descriptors")
    def test_standard_streams_that_are_the_source(self):
        self.write("one.tab", FIXTURE)
        with open(self.path("one.tab"), "rb") as source:
            result = self.run_program("-", "-output", "one.tab", stdin=source)
        self.expect(result, 73, b"cannot create target: one.tab: it is the source file")
        self.assertEqual(self.read("one.tab"), FIXTURE)
        with open(self.path("one.tab"), "ab") as appended:
            result = subprocess.run([*PROGRAM, "one.tab", "-output", "-"], cwd=self.cwd, stdin=subprocess.DEVNULL,
                                    stdout=appended, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 73)
        self.assertEqual(result.stderr, b"quorva2csv: cannot create target: standard output: it is the source file\n")
        self.assertEqual(self.read("one.tab"), FIXTURE)
        # Other files on the standard streams convert as always.
        self.write("two.tab", FIXTURE)
        with open(self.path("two.tab"), "rb") as source:
            self.expect(self.run_program("-", "-output", "out.csv", stdin=source), 0,
                        warnings=warned("standard input", FIXTURE_WARNINGS))
        self.assertEqual(self.read("out.csv"), DAILY)


class Warnings(Case):
    def test_sources_that_do_not_read_as_pages(self):
        for what, source, warnings, digests in WARNED_SOURCES:
            self.write("w.tab", source)
            for mode, digest in zip(("day", "month", "year"), digests or (None,) * 3):
                with self.subTest(source=what, mode=mode):
                    result = self.run_program("w.tab", "-evaluate", mode)
                    self.expect(result, 0, warnings=[b"w.tab: " + w for w in warnings])
                    if digest is not None:
                        self.assertEqual(hashlib.sha256(self.read("w.csv")).hexdigest()[:16], digest)

    def test_clean_sources_give_no_warning(self):
        sources = [("sample", SAMPLE), ("fixture", FIXTURE_FILLED)]
        if MAKE_SOURCE:
            # 200 years: the generator starts over, as with another station, after that.
            generated = subprocess.run([MAKE_SOURCE, "200", "1800", "11"], capture_output=True, check=True).stdout
            sources.append(("generated", generated))
        for what, source in sources:
            self.write("clean.tab", source)
            for mode in ("day", "month", "year"):
                with self.subTest(source=what, mode=mode):
                    self.expect(self.run_program("clean.tab", "-evaluate", mode), 0)

    def test_a_run_shows_at_most_20_warning_lines(self):
        # 30 unreadable pages: 30 warnings, of which 19 are shown and one line counts the other 11.
        unreadable = lambda pages: b"".join(page(2000 + i, {(1, 1): b"   ????"}, fill=b"    0.0 ") for i in range(pages))
        self.write("many.tab", unreadable(30))
        result = self.run_program("many.tab", "-evaluate", "year")
        self.expect(result, 0, warnings=[b"many.tab: line %d: the field" % (15 + 61 * i) for i in range(19)] +
                    [b"many.tab: line %d: 11 more warnings from here on not shown; the conversion went on"
                     % (15 + 61 * 19)])
        self.assertEqual(self.read("many.csv"), b"DATE,P_YEAR,INVALID\r\n" +
                         b"".join(b"%d,    0.0,1\r\n" % (2000 + i) for i in range(30)))
        # 20 warnings are all shown.
        self.write("many.tab", unreadable(20))
        result = self.run_program("many.tab", "-evaluate", "year")
        self.expect(result, 0, warnings=[b"many.tab: line %d: the field" % (15 + 61 * i) for i in range(20)])


    def test_names_are_escaped_and_held_warnings_come_before_the_error(self):
        # 25 skipped words and a missing source: 19 warnings, the count of the
        # other 6, then the error line.
        words = ["w%d" % i for i in range(1, 26)]
        result = self.run_program("missing.tab", *words)
        self.expect(result, 66, b"cannot open source: missing.tab: ",
                    warnings=[b"w%d: no switch takes this word" % i for i in range(1, 20)] +
                    [b"missing.tab: 6 more warnings from here on not shown; the conversion went on"])

    @posix_only("Windows names hold no control characters")
    def test_control_characters_in_names_stay_on_their_line(self):
        name = b"a\nquorva2csv: forged\x1b]0;title\x07.tab"
        with open(os.path.join(os.fsencode(self.cwd), name), "wb") as f:
            f.write(b"stray\r\n")
        result = self.run_program(name, "-output", "-", "\x1b[2J")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr,
                         b"quorva2csv: warning: \\x1B[2J: no switch takes this word, and only one source is read; skipped; "
                         b"to convert every source into one table on standard output, add -combine\n"
                         b"quorva2csv: warning: a\\nquorva2csv: forged\\x1B]0;title\\x07.tab: line 1: no page begins "
                         b"in the source: its 1 line makes none (a page has 14 lines before its day rows); the target "
                         b"holds the header line alone\n")
        result = self.run_program(b"missing\xff\r.tab")
        self.assertEqual(result.stderr, b"quorva2csv: cannot open source: missing\\xFF\\r.tab: "
                         b"No such file or directory\n")


class HelpAndVersion(Case):
    def test_help_and_version_answer_at_once(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"project\(quorva2csv VERSION (\S+)", f.read()).group(1)
        help_text = self.run_program("--help").stdout
        self.assertTrue(help_text.startswith(b"quorva2csv %s: QUORVA \"VI.0\" year pages" % version.encode()))
        for args, output in ((("--help",), help_text), (("-h",), help_text), (("--help", "x.tab"), help_text),
                             (("--version",), b"quorva2csv %s\n" % version.encode())):
            with self.subTest(args=args):
                # No input arrives: the program must not wait for any.
                result = self.run_program(*args, stdin=subprocess.PIPE)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stdout, output)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(os.listdir(self.cwd), [])

    @posix_only("a pseudo-terminal is POSIX")
    def test_help_under_a_terminal_does_not_wait(self):
        import pty
        leader, follower = pty.openpty()
        try:
            process = subprocess.Popen([*PROGRAM, "--help"], cwd=self.cwd, stdin=follower, stdout=follower,
                                       stderr=follower)
            self.assertEqual(process.wait(timeout=10), 0)
        finally:
            os.close(follower)
            os.close(leader)


class StandardStreams(Case):
    def test_dash_reads_standard_input_and_writes_standard_output(self):
        for args, expected in ((("-", "-output", "-"), DAILY), (("-", "-output", "-", "-evaluate", "month"), monthly()),
                               (("-", "-evaluate", "year", "-output", "-"), YEARLY)):
            with self.subTest(args=args):
                result = self.run_program(*args, input=FIXTURE)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout, expected)
                self.assertEqual(result.stderr, warned_text("standard input", FIXTURE_WARNINGS))
        self.write("d.tab", FIXTURE)
        result = self.run_program("d.tab", "-output", "-", "-evaluate", "year")
        self.assertEqual((result.returncode, result.stdout, result.stderr),
                         (0, YEARLY, warned_text("d.tab", FIXTURE_WARNINGS)))
        result = self.run_program("-", "-output", "piped.csv", input=FIXTURE)
        self.expect(result, 0, warnings=warned("standard input", FIXTURE_WARNINGS))
        self.assertEqual(self.read("piped.csv"), DAILY)
        self.assertEqual(sorted(os.listdir(self.cwd)), ["d.tab", "piped.csv"])

    def test_warnings_and_errors_name_the_streams(self):
        result = self.run_program("-", "-output", "-", input=b"one stray line\n")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"DATE,P_DAY,ATTR,P_DAY_MODI\r\n")
        self.assertTrue(result.stderr.startswith(b"quorva2csv: warning: standard input: line 1: no page begins"))
        if os.path.exists("/dev/full"):
            with open("/dev/full", "wb") as full:
                result = subprocess.run([*PROGRAM, "-", "-output", "-"], input=FIXTURE, stdout=full,
                                        stderr=subprocess.PIPE, cwd=self.cwd, timeout=60)
            self.assertEqual(result.returncode, 74)
            self.assertEqual(as_read_by_people(result.stderr), warned_text("standard input", FIXTURE_WARNINGS) +
                             b"quorva2csv: cannot write target: standard output: No space left on device\n")

    @posix_only("blocks are seen as the writes of a process")
    def test_standard_output_gets_blocks_of_4096_bytes(self):
        if not os.path.exists("/usr/bin/strace"):
            self.skipTest("needs strace")
        # LeakSanitizer cannot run under ptrace: a sanitized build checks its leaks in the other cases.
        result = subprocess.run(["strace", "-e", "trace=write", "-o", self.path("trace"), *PROGRAM, "-", "-output",
                                 "-"], input=FIXTURE * 40, capture_output=True, cwd=self.cwd, timeout=60,
                                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("trace")) as f:
            sizes = [int(line.rsplit("=", 1)[1]) for line in f if line.startswith("write(1,")]
        self.assertEqual(sum(sizes), len(result.stdout))
        self.assertTrue(all(size == 4096 for size in sizes[:-1]), sizes)

    @posix_only("blocks are seen as the writes of a process")
    def test_a_large_file_target_gets_blocks_of_4096_bytes(self):
        if not os.path.exists("/usr/bin/strace"):
            self.skipTest("needs strace")
        # A large source, its daily records into a file.
        self.write("big.tab", FIXTURE * 150)
        result = subprocess.run(["strace", "-f", "-e", "trace=openat,write", "-o", self.path("trace"), *PROGRAM,
                                 "big.tab", "-output", "big.csv"], capture_output=True, cwd=self.cwd, timeout=60,
                                env=dict(os.environ, ASAN_OPTIONS="detect_leaks=0"))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.path("trace")) as f:
            trace = f.read().splitlines()
        target = [re.search(r"= (\d+)$", line).group(1) for line in trace if 'openat(' in line and '"big.csv"' in line]
        self.assertEqual(len(target), 1, target)
        sizes = [int(re.search(r"= (\d+)$", line).group(1)) for line in trace if "write(%s," % target[0] in line]
        self.assertEqual(sum(sizes), len(self.read("big.csv")))
        self.assertTrue(all(size == 4096 for size in sizes[:-1]), sizes)


# Station archives are named after places: names in any script, as source,
# derived target and named target. The long one is a path of more than 260
# characters, which Windows reaches only in its extended form.
UNICODE_NAMES = ["Łódź", "Görlitz", "Москва", "東京", "서울", "Αθήνα", "rain 🌧 gauge", "with space",
                 "/".join("verzeichnis_mit_langem_namen_%02d" % i for i in range(9)) + "/Świnoujście"]


class UnicodeNames(Case):
    def test_any_name_as_source_and_as_target(self):
        for name in UNICODE_NAMES:
            with self.subTest(name=name):
                os.makedirs(self.path(os.path.dirname(name)) if "/" in name else self.cwd, exist_ok=True)
                self.write(name + ".tab", FIXTURE)
                self.expect(self.run_program(os.fsencode(name + ".tab")), 0,
                            warnings=[os.fsencode(name + ".tab: ") + w for w in FIXTURE_WARNINGS])
                self.assertEqual(self.read(name + ".csv"), DAILY)
                named = os.path.join(os.path.dirname(name), "Ziel " + os.path.basename(name) + ".txt")
                self.expect(self.run_program(os.fsencode(name + ".tab"), "-output", os.fsencode(named),
                                             "-evaluate", "year"), 0,
                            warnings=[os.fsencode(name + ".tab: ") + w for w in FIXTURE_WARNINGS])
                self.assertEqual(self.read(named), YEARLY)
                # The guard against overwriting the source knows the name too.
                self.expect(self.run_program(os.fsencode(name + ".tab"), "-output", os.fsencode(name + ".tab")), 73,
                            b"cannot create target: " + os.fsencode(name + ".tab") + b": it is the source file")
                self.assertEqual(self.read(name + ".tab"), FIXTURE)

    def test_error_lines_name_the_file_in_utf8(self):
        result = self.run_program(os.fsencode("Москва.tab"))
        self.assertEqual(result.returncode, 66)
        self.assertEqual(result.stderr, "quorva2csv: cannot open source: Москва.tab: No such file or directory\n"
                         .encode())
        self.write("Łódź.tab", b"stray\r\n")
        result = self.run_program(os.fsencode("Łódź.tab"), "-output", "-")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, "quorva2csv: warning: Łódź.tab: line 1: no page begins in the source: its 1 "
                         "line makes none (a page has 14 lines before its day rows); the target holds the header line "
                         "alone\n".encode())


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
        # A file where the target folder would be.
        self.expect(self.run_program("d.tab", "-output", "d.tab/"), 73, b"cannot create target folder: d.tab/: ")
        self.assertEqual(self.read("d.tab"), FIXTURE)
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
                    b"cannot write target: /dev/full: No space left on device", warnings=warned("d.tab", FIXTURE_WARNINGS))
        self.write("big.tab", b"".join(page(1800 + i, {(1, 1): b"    1.0 "}, fill=b"    0.0 ") for i in range(100)))
        self.expect(self.run_program("big.tab", "-output", "/dev/full"), 74,
                    b"cannot write target: /dev/full: No space left on device")

    def test_source_cut_inside_the_day_rows(self):
        whole = page(1995, {(1, 1): b"    1.0 "}) + page(1996, {(d, 1): b"    2.0 " for d in range(1, 32)})
        # Both pages leave days blank: 364 of 1995's, and of 1996's all but January's in the rows there are.
        blank_1996 = lambda rows: sum(1 for d in range(1, rows + 1) for m, n in enumerate((29, 31, 30, 31, 30, 31, 31,
                                                                                            30, 31, 30, 31), 2) if d <= n)
        blank_warnings = [b"cut.tab: line 15: the field of day 1 of month 2 (column 24) is blank, on a day that 1995",
                          b"cut.tab: line 15: and 363 more blank fields on days that exist on page 1, up to line 45"]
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
                page_2 = [b"cut.tab: line 76: the field of day 1 of month 2 (column 24) is blank, on a day that 1996",
                          b"cut.tab: line 76: and %d more blank fields" % (blank_1996(rows) - 1)] if rows else []
                if status:
                    self.expect(result, 65, b"source ends inside the day rows of a page: cut.tab: "
                                            b"the page of year 1996 (its year line is line 70) is incomplete: %d of "
                                            b"its 31 day rows are there" % rows, warnings=blank_warnings + page_2)
                elif kept < 61 + 15:
                    stray = kept - 61
                    self.expect(result, 0, warnings=blank_warnings + [
                        b"cut.tab: line 62: the source ends with %d %s no page"
                        % (stray, b"line that makes" if stray == 1 else b"lines that make")])
                else:
                    # Cut inside the last page's trailer: nothing of the page lost, but told.
                    trailer = kept - 61 - 45
                    ends = b"right" if trailer == 0 else b"%d %s" % (trailer, b"line" if trailer == 1 else b"lines")
                    cut = b"cut.tab: line %d: the source ends %s after the day rows of page 2, inside its trailer " \
                          b"of 16 lines" % (kept, ends)
                    self.expect(result, 0, warnings=blank_warnings + [page_2[0], cut, page_2[1]])
                expected = b"DATE,P_DAY,ATTR,P_DAY_MODI\r\n1.1.1995,    1.0, ,    1.0\r\n"
                expected += b"".join(b"%d.1.1996,    2.0, ,    2.0\r\n" % d for d in range(1, rows + 1))
                self.assertEqual(self.read("cut.csv"), expected)


def sources_beside_a_folder_to_fill(case):
    """Twelve sources, and a folder "full" for a small tmpfs of a mount
    namespace of the test's own (the case is skipped where there is none).
    Returns the sources' names."""
    if shutil.which("unshare") is None or \
            subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode != 0:
        case.skipTest("no user and mount namespaces here")
    names = ["s%02d.tab" % i for i in range(12)]
    for name in names:
        case.write(name, SAMPLE)
    os.mkdir(case.path("full"))
    return names


def interrupted_while_fed(case, args, source, target, sig, second=None):
    """Runs the program on `args`, whose source "feed" is a FIFO fed half of
    `source`, and sends `sig` once `target` holds two blocks (and `second`
    right after it). Returns the status and standard error."""
    process = subprocess.Popen([*PROGRAM, *args], cwd=case.cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    with open(case.path("feed"), "wb") as feed:
        feed.write(source[:len(source) // 2])
        feed.flush()
        deadline = time.time() + 10
        while time.time() < deadline and (not os.path.exists(case.path(target)) or
                                          os.path.getsize(case.path(target)) < 8192):
            time.sleep(0.01)
        process.send_signal(sig)
        if second is not None:
            process.send_signal(second)
        _, stderr = process.communicate(timeout=60 if EMULATED else 10)
    return process.returncode, stderr


class Interruption(Case):
    """A run stopped part-way leaves a prefix of the full output and an intact source."""

    def full_output(self, source):
        self.write("whole.tab", source)
        result = self.run_program("whole.tab", "-output", "whole.csv")
        self.assertEqual(result.returncode, 0, result.stderr)  # the copies of the pages go back in years, and say so
        return self.read("whole.csv")

    @posix_only("a signal reaches the Wine loader, not the Windows program")
    def test_killed_while_converting_a_stream(self):
        source = b"".join(page(1900 + i, {(d, m): b"%7.1f " % ((d + m + i) % 50) for d in range(1, 29)
                                         for m in range(1, 13)}, fill=b"    0.0 ") for i in range(40))
        expected = self.full_output(source)
        # SIGKILL cannot be caught; SIGINT, SIGTERM and SIGHUP remove the
        # target (OneSafeRun).
        for sig in (signal.SIGKILL,):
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
        # Killed once the first block of the target is out: the target must be
        # a proper prefix of the full output. A run that finished first proves
        # nothing, so it is tried again on a source four times the size.
        pages = b"".join(page(1900 + i, {(d, m): b"%7.1f " % ((d * m + i) % 90) for d in range(1, 29)
                                        for m in range(1, 13)}, fill=b"    0.0 ") for i in range(50))
        for repeats in (20, 80, 320, 1280):
            source = pages * repeats
            expected = self.full_output(source)
            self.write("big.tab", source)
            os.remove(self.path("whole.tab"))
            process = subprocess.Popen([*PROGRAM, "big.tab"], cwd=self.cwd, stdin=subprocess.DEVNULL)
            target = self.path("big.csv")
            while process.poll() is None and (not os.path.exists(target) or os.path.getsize(target) < 4096):
                time.sleep(0.0005)
            process.kill()
            process.wait(timeout=10)
            self.assertEqual(self.read("big.tab"), source)
            if process.returncode != -signal.SIGKILL:
                continue  # it finished before the signal
            part = self.read("big.csv")
            self.assertGreaterEqual(len(part), 4096)
            self.assertLess(len(part), len(expected))
            self.assertEqual(part, expected[:len(part)])
            return
        self.fail("every run finished before it could be killed")


class LargeFileAndPipe(Case):
    """A large regular file and the same bytes through a pipe give the same
    bytes, warnings and status: a file may be read in other ways than a
    pipe."""

    def test_a_large_file_converts_as_the_same_bytes_through_a_pipe(self):
        import gzip
        plain = SAMPLE * (3 * 1024 * 1024 // len(SAMPLE) + 1)  # over 3 MB: many blocks
        ended = bytearray(plain)
        ended[len(plain) // 2] = 0x1A  # Ctrl-Z half-way, text after it
        cut_page = plain[:len(plain) - 1000]  # the last page cut inside its day rows
        packed = gzip.compress(plain, mtime=0)
        sources = [("plain", plain), ("Ctrl-Z", bytes(ended)), ("cut page", cut_page), ("gzip", packed),
                   ("gzip cut", packed[:len(packed) * 2 // 3])]
        for what, source in sources:
            self.write("big.tab", source)
            for mode in ("day", "year"):
                with self.subTest(source=what, mode=mode):
                    # Into a file, and through pipes.
                    from_file = self.run_program("big.tab", "-evaluate", mode, "-output", "big.csv")
                    from_pipe = self.run_program("-", "-evaluate", mode, "-output", "-", input=source)
                    self.assertEqual(from_file.returncode, from_pipe.returncode)
                    self.assertEqual(self.read("big.csv"), from_pipe.stdout)
                    self.assertEqual(as_read_by_people(from_file.stderr),
                                     as_read_by_people(from_pipe.stderr).replace(b"standard input", b"big.tab"))
                    self.assertEqual(from_file.returncode, {"cut page": 65, "gzip cut": 66}.get(what, 0))


def remove_deep(root):
    """Removes the folder `root` however deep its tree: the children of each
    folder at the top are lifted to the top, a level at a time, so that no
    path grows long and no recursion deep."""
    if not os.path.lexists(root):
        return
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    lifted = 0
    try:
        while True:
            entries = list(os.scandir(fd))
            if not entries:
                break
            for entry in entries:
                if entry.is_dir(follow_symlinks=False):
                    sub = os.open(entry.name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                    try:
                        for child in os.listdir(sub):
                            lifted += 1
                            os.rename(child, "~%d" % lifted, src_dir_fd=sub, dst_dir_fd=fd)
                    finally:
                        os.close(sub)
                    os.rmdir(entry.name, dir_fd=fd)
                else:
                    os.unlink(entry.name, dir_fd=fd)
    finally:
        os.close(fd)
    os.rmdir(root)


def write_deep(root, parts, data, leaf):
    """Writes `data` as `leaf` below `parts` nested folders under `root`
    (made from each one's descriptor, as the path may be longer than the
    system takes whole); returns the file's path from `root` on."""
    os.makedirs(root, exist_ok=True)
    fd = os.open(root, os.O_RDONLY)
    try:
        for part in parts:
            try:
                os.mkdir(part, dir_fd=fd)
            except FileExistsError:
                pass
            next_fd = os.open(part, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
        out = os.open(leaf, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644, dir_fd=fd)
        os.write(out, data)
        os.close(out)
    finally:
        os.close(fd)
    return "/".join(list(parts) + [leaf])


def read_deep(root, path):
    """The bytes of the file `path` below `root`, opened from the descriptor
    of each folder above it, as the path may be longer than the system takes
    whole."""
    *parts, leaf = path.split("/")
    fd = os.open(root, os.O_RDONLY)
    try:
        for part in parts:
            next_fd = os.open(part, os.O_RDONLY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
        inside = os.open(leaf, os.O_RDONLY, dir_fd=fd)
        with os.fdopen(inside, "rb") as f:
            return f.read()
    finally:
        os.close(fd)


class OneSafeRun(Case):
    """A run over many sources never writes into one of them, nor reads what
    it writes, waits on nothing, and leaves no cut target when interrupted:
    each case checks the status, its line, and the bytes of every file."""

    def make_archive(self):
        import gzip
        os.makedirs(self.path("arch/0101"))
        os.makedirs(self.path("arch/0102"))
        self.write("arch/0101/RR.tab", SAMPLE)
        self.write("arch/0101/RR.txt", b"Musterdorf: rain gauge moved 1997\r\n")  # notes beside the pages
        self.write("arch/0102/RR.tab.gz", gzip.compress(FIXTURE_FILLED, mtime=0))
        self.write("a.tab", FIXTURE_FILLED)

    def files(self):
        """Every file below the folder of the case, as its bytes (a link as where it leads)."""
        found = {}
        for folder, folders, names in os.walk(self.cwd):
            # A link to a folder is listed among the folders, and not followed.
            for name in folders + names:
                if name in folders and not os.path.islink(os.path.join(folder, name)):
                    continue
                full = os.path.join(folder, name)
                key = os.path.relpath(full, self.cwd).replace(os.sep, "/")
                if os.path.islink(full):
                    found[key] = ("link", os.readlink(full))
                elif stat.S_ISFIFO(os.stat(full).st_mode):
                    found[key] = ("fifo",)
                else:
                    with open(full, "rb") as f:
                        found[key] = f.read()
        return found

    def link(self, kind, to, name):
        if kind == "symbolic":
            os.symlink(os.path.relpath(self.path(to), os.path.dirname(self.path(name))), self.path(name))
        else:
            os.link(self.path(to), self.path(name))

    def test_refused_before_anything_is_opened(self):
        every_source = b"add -output csv/ for a folder of CSV files, or -combine -output all.csv for one table"
        cases = [  # what is made first, the command line, the status, the error line
            (("hard", "arch/0101/RR.tab", "table.csv"), ("arch", "-combine", "-output", "table.csv"), 2,
             b"a target is one of the sources: arch/0101/RR.tab: the combined table table.csv is that file; "
             b"nothing is converted"),
            (("symbolic", "arch/0101/RR.tab", "table.csv"), ("arch", "-combine", "-output", "table.csv"), 2,
             b"a target is one of the sources: arch/0101/RR.tab: the combined table table.csv is that file; "
             b"nothing is converted"),
            (None, ("arch", "-combine", "-output", "arch/0101/RR.tab"), 2,
             b"a target is one of the sources: arch/0101/RR.tab: the combined table arch/0101/RR.tab is that file; "
             b"nothing is converted"),
            (None, ("a.tab", "all.csv", "-combine", "-output", "all.csv"), 2,
             b"a target is one of the sources: all.csv: the combined table all.csv is that file; nothing is converted"),
            (None, ("arch", "arch/0101", "-combine", "-output", "all.csv"), 2,
             b"a file is reached twice: arch/0101/RR.tab: it is named twice, or lies in two folders given; its "
             b"records would be written twice; nothing is converted"),
            (None, ("arch/0101", "./arch/0101", "-combine", "-output", "-"), 2,
             b"a file is reached twice: arch/0101/RR.tab: it is also ./arch/0101/RR.tab; "),
            (("hard", "a.tab", "b.tab"), ("a.tab", "b.tab", "-output", "out/"), 2,
             b"a file is reached twice: a.tab: it is also b.tab; "),
            (None, ("arch",), 2, b"cannot form a target name: arch: it is a folder; to convert every file in it, " +
             every_source),
            (None, ("arch", "-output", "all.csv"), 66,
             b"cannot open source: arch: Is a directory; to convert every file in it, " + every_source),
            (None, ("arch", "-output", "out"), 66, b"cannot open source: arch: Is a directory; "),
        ]
        for made, args, status, error in cases:
            with self.subTest(made=made, args=args):
                if made is not None and made[0] == "symbolic" and LAUNCHED:
                    continue  # Wine makes no symbolic links
                shutil.rmtree(self.cwd)
                os.mkdir(self.cwd)
                self.make_archive()
                if made is not None:
                    self.link(*made)
                before = self.files()
                result = self.run_program(*args)
                self.expect(result, status, error)
                self.assertEqual(self.files(), before)

    def test_random_archives_and_targets_never_touch_a_source(self):
        """Random trees, with links from where targets go to sources, in
        every form: whatever the run says, no source changes, no file that
        was there before changes but a target, and a clean run's targets are
        the sources' own conversions."""
        import random
        seed = int(os.environ.get("QUORVA2CSV_SEED", "28"))
        runs = int(os.environ.get("QUORVA2CSV_RANDOM_RUNS", "40"))
        rng = random.Random(seed)
        pages = [SAMPLE, FIXTURE_FILLED, page(2001, fill=b"    2.5 ")]
        for run in range(runs):
            with self.subTest(seed=seed, run=run):
                shutil.rmtree(self.cwd)
                os.mkdir(self.cwd)
                sources = []
                for station in range(rng.randint(1, 3)):
                    for quantity in rng.sample(["RR", "TM", "SD"], rng.randint(1, 2)):
                        name = "arch/%04d/%s.tab" % (station, quantity)
                        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
                        self.write(name, rng.choice(pages))
                        sources.append(name)
                if rng.random() < 0.5:
                    self.write("arch/0000/notes.txt", b"station moved\r\n")
                form = rng.choice(["folder", "inside", "combine", "combine-inside"])
                target = {"folder": "csv/", "inside": "arch/csv/", "combine": "all.csv",
                          "combine-inside": "arch/all.csv"}[form]
                # Where a target goes, a link to a source, now and then.
                victim = rng.choice(sources)
                if form.startswith("combine"):
                    planted = target
                else:
                    planted = target + os.path.relpath(victim, "arch")[:-4] + ".csv"
                if rng.random() < 0.5:
                    os.makedirs(os.path.dirname(self.path(planted)) or self.cwd, exist_ok=True)
                    if LAUNCHED or rng.random() < 0.5:
                        os.link(self.path(victim), self.path(planted))
                    else:
                        os.symlink(os.path.relpath(self.path(victim), os.path.dirname(self.path(planted))),
                                   self.path(planted))
                # A station far down, past the length of a path the system takes whole, now and then.
                deep = None
                if not LAUNCHED and rng.random() < 0.25:
                    parts = ["%02d" % i + "d" * rng.choice([1, 120, 240]) for i in range(rng.choice([20, 40]))]
                    deep = "arch/deep/" + write_deep(self.path("arch/deep"), parts, rng.choice(pages), "RR.tab")
                named = ["arch"] if rng.random() < 0.7 else sources[:]
                # Two stations' target folders joined by a link, now and then:
                # a file of one name in both would be written twice into one.
                stations = sorted({os.path.dirname(n) for n in sources})
                one_file = False
                if not form.startswith("combine") and len(stations) > 1 and not LAUNCHED and rng.random() < 0.4:
                    a, b = rng.sample(stations, 2)
                    kept, joined = target + os.path.relpath(a, "arch"), target + os.path.relpath(b, "arch")
                    if not os.path.lexists(self.path(joined)):
                        if rng.random() < 0.7:
                            os.makedirs(self.path(kept), exist_ok=True)
                        os.makedirs(os.path.dirname(self.path(joined)), exist_ok=True)
                        os.symlink(os.path.basename(kept), self.path(joined))
                        one_file = named == ["arch"] and bool(
                            {os.path.basename(n) for n in sources if n.startswith(a + "/")} &
                            {os.path.basename(n) for n in sources if n.startswith(b + "/")})
                # A station's target folder a link to its source folder, now and
                # then: its targets would land among the sources walked.
                into_sources = False
                if not form.startswith("combine") and not LAUNCHED and rng.random() < 0.15:
                    station = rng.choice(stations)
                    link_at = target + os.path.relpath(station, "arch")
                    if not os.path.lexists(self.path(link_at)):
                        os.makedirs(os.path.dirname(self.path(link_at)), exist_ok=True)
                        os.symlink(os.path.relpath(self.path(station), os.path.dirname(self.path(link_at))),
                                   self.path(link_at))
                        into_sources = named == ["arch"]
                if rng.random() < 0.2:
                    named.append(rng.choice(sources))  # one file twice
                args = [*named, *(["-combine"] if form.startswith("combine") else []), "-output", target,
                        "-evaluate", rng.choice(["day", "month", "year"])]
                before = self.files()
                result = self.run_program(*args)
                after = self.files()
                for name in sources:
                    self.assertEqual(after.get(name), before[name], (args, name, result.stderr))
                written = {n for n in after if n.startswith(target.rstrip("/"))}
                for name, data in before.items():
                    if name not in written:
                        self.assertEqual(after.get(name), data, (args, name))
                for name in after:  # nothing new but in the target folder
                    self.assertTrue(name in before or name in written, (args, name, result.stderr))
                self.assertIn(result.returncode, (0, 2, 73), (args, result.stderr))
                if into_sources:
                    self.assertEqual(result.returncode, 2, (args, result.stderr))
                if deep is not None and "arch" in named and result.returncode == 0:
                    # Reached and converted, or its target refused: never left out without a word.
                    if form.startswith("combine"):
                        self.assertIn(deep.encode(), self.read(target), (args, result.stderr[-300:]))
                    else:
                        self.assertEqual(read_deep(self.cwd, target + deep[len("arch/"):-4] + ".csv"),
                                         self.run_program(deep, "-output", "-", *args[-2:]).stdout)
                if one_file:
                    self.assertNotEqual(result.returncode, 0, (args, result.stderr))
                if result.returncode == 0 and not form.startswith("combine"):
                    for name in sources:
                        below = os.path.relpath(name, "arch") if named == ["arch"] else os.path.basename(name)
                        produced = self.read(target + below[:-4] + ".csv")
                        self.assertEqual(produced, self.run_program(name, "-output", "-", *args[-2:]).stdout)

    def test_what_the_run_would_write_first_is_never_read(self):
        def source_named_csv():
            self.write("arch/0101/TM.csv", SAMPLE)  # pages, under a name the run writes
        def dangling(to, name):
            def make():
                if not LAUNCHED:
                    os.symlink(to, self.path(name))
            return make
        def in_target_folder(to, name):  # a link in the target folder that leads into a folder walked
            def make():
                os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
                if not LAUNCHED:
                    os.symlink(to, self.path(name))
            return make
        walked_into = b"a folder this run walks for sources, and read as a source by the next run"
        cases = [  # what is made, the command line, the error line
            (source_named_csv, ("arch", "-output", "arch"),
             b"a target is one of the sources: arch/0101/TM.csv: its target arch/0101/TM.csv is the source "
             b"arch/0101/TM.csv"),
            (None, ("arch", "o/0101/RR.csv", "-output", "o/"),
             b"a target is one of the sources: o/0101/RR.csv: it is the target o/0101/RR.csv of arch/0101/RR.tab, "
             b"which this run writes; nothing is converted"),
            (dangling("o/0101/RR.csv", "later.tab"), ("arch", "later.tab", "-output", "o/"),
             b"a target is one of the sources: later.tab: it is the target o/0101/RR.csv of arch/0101/RR.tab, "
             b"which this run writes; nothing is converted"),
            (dangling("new.csv", "later.csv"), ("arch", "later.csv", "-combine", "-output", "new.csv"),
             b"a target is one of the sources: later.csv: the combined table new.csv is that file; nothing is "
             b"converted"),
            (in_target_folder("../arch/0101", "o/0101"), ("arch", "-output", "o/"),
             b"a target is in a source folder: arch/0101/RR.tab: its target o/0101/RR.csv would be written into "
             b"arch/0101, " + walked_into + b", and 1 more clash; nothing is converted"),
            (in_target_folder("../0102", "arch/csv/0102"), ("arch", "-output", "arch/csv/", "-evaluate", "year"),
             b"a target is in a source folder: arch/0102/RR.tab.gz: its target arch/csv/0102/RR.csv would be written "
             b"into arch/0102, " + walked_into + b"; nothing is converted"),
            (in_target_folder("../arch/new.csv", "o/a.csv"), ("arch", "a.tab", "-output", "o/"),
             b"a target is in a source folder: a.tab: its target o/a.csv would be written into arch, " + walked_into +
             b"; nothing is converted"),
        ]
        for made, args, error in cases:
            with self.subTest(args=args):
                if LAUNCHED and made is not None and made is not source_named_csv:
                    continue  # Wine makes no symbolic links
                shutil.rmtree(self.cwd)
                os.mkdir(self.cwd)
                self.make_archive()
                self.write("arch/0101/TM.tab", SAMPLE)
                if made is not None:
                    made()
                before = self.files()
                for run in ("first", "again"):  # refused alike each time: nothing was written
                    self.expect(self.run_program(*args), 2, error)
                    self.assertEqual(self.files(), before, run)

    @posix_only("standard error is handed over as a POSIX file descriptor")
    def test_standard_error_kept_in_the_folder_walked_or_closed(self):
        self.make_archive()
        with open(self.path("arch/convert.log"), "ab") as log:
            for _ in range(4):  # the log grows past the lines of a page: never read as one
                result = subprocess.run([*PROGRAM, "arch", "-output", "csv/"], cwd=self.cwd,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=log, timeout=60)
                self.assertEqual(result.returncode, 0)
        self.assertEqual(self.read("arch/convert.log").count(b"quorva2csv: summary: 1 of 3 sources need a look"), 4)
        self.assertFalse(os.path.exists(self.path("csv/convert.csv")))
        # Closed, it is no file for the table to be opened on.
        result = subprocess.run([*PROGRAM, "arch", "-combine", "-output", "all.csv"], cwd=self.cwd,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                pass_fds=(), close_fds=True, timeout=60,
                                preexec_fn=lambda: os.close(2))
        self.assertEqual(result.returncode, 0)
        self.assertNotIn(b"quorva2csv", self.read("all.csv"))

    def test_a_walked_file_is_converted_only_where_a_page_is_proven(self):
        stations = b"".join(b"%04d %-10s   %7.1f %7.2f\r\n" % (i, b"Ort%d" % i, 100.0 + i, 52.0 + i % 90 / 100)
                            for i in range(1, 201))
        rows = b"".join(SAMPLE.splitlines(True)[14:45])  # day rows without their page
        unlabelled = re.sub(rb"(?m)^ {1,3}\d{1,2}\. {10}", b" " * 15, SAMPLE)  # rows without day numbers
        os.makedirs(self.path("arch/0815"))
        os.makedirs(self.path("arch/0816"))
        self.write("arch/0815/RR.tab", SAMPLE)
        self.write("arch/0815/RR-old.csv", self.run_program("arch/0815/RR.tab", "-output", "-").stdout)
        self.write("arch/0816/RR.tab", unlabelled)
        for lines in (15, 45, 200):
            self.write("arch/stations%d.txt" % lines, b"".join(stations.splitlines(True)[:lines]))
        self.write("arch/rows.tab", rows)
        # A summary table: a year line, then figures without day labels.
        self.write("arch/table.txt", b" " * 54 + b"Kalenderjahr 1988\r\n" +
                   b"".join(b" " * 15 + b"  %5.1f   %5.1f   %5.1f\r\n" % (i, 2 * i, 3 * i) for i in range(1, 9)))
        for reading in ("count", "find"):
            with self.subTest(reading=reading):
                result = self.run_program("arch", "-combine", "-output", "all.csv", "-pages", reading)
                self.assertEqual(result.returncode, 0, result.stderr)
                passed = sorted(l.split(b": ")[2] for l in result.stderr.split(b"\n")
                                if l.startswith(b"quorva2csv: summary: ") and l.endswith(b"passed over"))
                self.assertEqual(passed, [b"arch/0815/RR-old.csv", b"arch/rows.tab", b"arch/stations15.txt",
                                          b"arch/stations200.txt", b"arch/stations45.txt", b"arch/table.txt"])
                sources = {l.split(b",")[0] for l in self.read("all.csv").split(b"\r\n")[1:] if l}
                self.assertEqual(sources, {b"arch/0815/RR.tab", b"arch/0816/RR.tab"})

    def test_the_summary_names_every_source_that_failed(self):
        # More sources that need a look than the summary lists, the failed ones last in byte order.
        for i in range(25):
            os.makedirs(self.path("arch/%02d" % i))
            self.write("arch/%02d/notes.txt" % i, b"station moved\r\n")
        os.makedirs(self.path("arch/zz"))
        for name in ("arch/zz/RR.tab", "arch/zz/TM.tab"):
            self.write(name, b"".join(SAMPLE.splitlines(True)[:90]))  # cut inside page 2's day rows
        for strict, totals in (((), b"27 of 27 sources need a look: 2 failed, 0 converted with warnings, 25 passed "
                                    b"over without a page" + FOUND),
                               (("-strict",), b"27 of 27 sources need a look: 27 failed, 0 converted with warnings" +
                                FOUND)):
            with self.subTest(strict=strict):
                result = self.run_program("arch", "-combine", "-output", "all.csv", *strict)
                self.assertEqual(result.returncode, 65, result.stderr)
                summary = [l for l in result.stderr.split(b"\n") if l.startswith(b"quorva2csv: summary: ")]
                for name in (b"arch/zz/RR.tab", b"arch/zz/TM.tab"):
                    self.assertIn(b"quorva2csv: summary: " + name + b": failed with status 65", summary)
                self.assertEqual(summary[-1], b"quorva2csv: summary: " + totals)
                self.assertEqual(b"quorva2csv: summary: 5 more sources that did not fail need a look, not listed"
                                 in summary, not strict)

    @posix_only("standard output is handed over as a POSIX file descriptor")
    def test_a_table_on_standard_output_that_is_a_source(self):
        self.make_archive()
        before = self.files()
        with open(self.path("arch/0101/RR.tab"), "ab") as appended:
            result = subprocess.run([*PROGRAM, "arch", "-combine", "-output", "-"], cwd=self.cwd,
                                    stdin=subprocess.DEVNULL, stdout=appended, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, b"quorva2csv: a target is one of the sources: arch/0101/RR.tab: the combined "
                                        b"table standard output is that file; nothing is converted\n")
        self.assertEqual(self.files(), before)

    def test_the_same_command_runs_again(self):
        self.make_archive()
        # Under -strict, a file passed over is a warning like any other.
        result = self.run_program("arch", "-output", "strict/", "-strict")
        self.assertEqual(result.returncode, 65, result.stderr)
        self.assertIn(b"quorva2csv: summary: arch/0101/RR.txt: no page began in it; passed over; failed with status "
                      b"65\n", result.stderr)
        shutil.rmtree(self.path("strict"))
        for args in (("arch", "-output", "arch/csv/", "-evaluate", "year"),
                     ("arch", "-combine", "-output", "arch/all.csv", "-evaluate", "year"),
                     ("arch", "-output", "arch", "-evaluate", "month")):  # each target beside its source
            with self.subTest(args=args):
                first = self.run_program(*args)
                self.assertEqual(first.returncode, 0, first.stderr)
                # The notes hold no page: passed over, and no clash with RR.tab, whose target is RR.csv too.
                self.assertTrue(first.stderr.startswith(b"quorva2csv: warning: arch/0101/RR.txt: line 1: no page "
                                                        b"begins in it; passed over"), first.stderr)
                written = self.files()
                again = self.run_program(*args)
                self.assertEqual((again.returncode, again.stderr), (0, first.stderr))
                self.assertEqual(self.files(), written)
        self.assertEqual(self.read("arch/csv/0101/RR.csv"), self.run_program("arch/0101/RR.tab", "-output", "-",
                                                                              "-evaluate", "year").stdout)

    @posix_only("FIFOs are POSIX files")
    def test_a_target_that_is_no_regular_file_is_never_waited_on(self):
        self.make_archive()
        os.mkdir(self.path("out"))
        os.mkfifo(self.path("out/a.csv"))
        os.mkfifo(self.path("table.csv"))
        before = self.files()
        result = self.run_program("a.tab", "arch/0101/RR.tab", "-output", "out/")
        self.assertEqual(result.returncode, 73, result.stderr)
        self.assertTrue(result.stderr.startswith(b"quorva2csv: cannot create target: out/a.csv: it is there and is no "
                                                 b"regular file; nothing is written to it\n"), result.stderr)
        self.assertEqual(self.read("out/RR.csv"), self.run_program("arch/0101/RR.tab", "-output", "-").stdout)
        self.expect(self.run_program("a.tab", "-combine", "-output", "table.csv"), 73,
                    b"cannot create target: table.csv: it is there and is no regular file; nothing is written to it")
        after = self.files()
        del after["out/RR.csv"]
        self.assertEqual(after, before)
        # One source into a FIFO or a device stays as it was.
        self.expect(self.run_program("a.tab", "-output", "/dev/null"), 0)

    def test_every_member_before_bytes_that_begin_none(self):
        import gzip
        later = page(2030, fill=b"    1.0 ")
        plain = self.run_program("-", "-output", "-", input=SAMPLE + later).stdout
        packed = gzip.compress(SAMPLE, mtime=0) + gzip.compress(later, mtime=0)
        for tail in (b"trailing text", b"\x00" * 700 + b"padded tape", b"\x1f"):
            with self.subTest(tail=tail):
                self.write("rain.tab.gz", packed + tail)
                result = self.run_program("rain.tab.gz", "-output", "rain.csv")
                at = len(packed) + len(tail) - len(tail.lstrip(b"\x00"))
                self.expect(result, 0, warnings=[b"rain.tab.gz: line %d: the bytes from offset %d of the file on begin "
                                                 b"no gzip member; ignored, every record before them is written"
                                                 % (SAMPLE.count(b"\n") + 61 + 1, at)])
                self.assertEqual(self.read("rain.csv"), plain)
        # A member begun and cut there is damage, told after every record unpacked before it.
        for tail in (b"\x1f\x8b", gzip.compress(b"", mtime=0)[:10]):
            with self.subTest(tail=tail):
                self.write("rain.tab.gz", packed + tail)
                result = self.run_program("rain.tab.gz", "-output", "rain.csv")
                self.expect(result, 66, b"cannot read source: rain.tab.gz: gzip data ends early: the file is cut "
                                        b"inside a member")
                self.assertEqual(self.read("rain.csv"), plain)

    @posix_only("the source is cut by a second process while a FIFO holds the run")
    def test_a_source_cut_while_it_is_read(self):
        pages = [page(1800 + i, fill=b"    1.0 ") for i in range(3000)]
        source = b"".join(pages)
        self.write("big.tab", source)
        os.mkfifo(self.path("out.fifo"))
        process = subprocess.Popen([*PROGRAM, "big.tab", "-output", "out.fifo"], cwd=self.cwd,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(self.path("out.fifo"), "rb") as fifo:
            fifo.read(4096)  # the run is under way, held by the full FIFO
            os.truncate(self.path("big.tab"), sum(len(p) for p in pages[:1500]))  # at a page's end
            while fifo.read(65536):
                pass
        _, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 66, stderr)
        self.assertTrue(stderr.startswith(b"quorva2csv: source changed while it was read: big.tab: it holds "), stderr)
        # Packed, the cut falls inside a member: the cause is told all the same.
        import gzip
        self.write("big.tab.gz", gzip.compress(source, mtime=0))
        process = subprocess.Popen([*PROGRAM, "big.tab.gz", "-output", "out.fifo"], cwd=self.cwd,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with open(self.path("out.fifo"), "rb") as fifo:
            fifo.read(4096)
            os.truncate(self.path("big.tab.gz"), os.path.getsize(self.path("big.tab.gz")) // 2)
            while fifo.read(65536):
                pass
        _, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 66, stderr)
        self.assertTrue(stderr.startswith(b"quorva2csv: source changed while it was read: big.tab.gz: "), stderr)

    @posix_only("a mount of its own needs Linux namespaces")
    def test_a_full_disk_ends_a_run_of_many(self):
        names = sources_beside_a_folder_to_fill(self)
        for target in ("full/", "full/all.csv"):
            with self.subTest(target=target):
                script = 'mount -t tmpfs -o size=64k tmpfs full && exec "$@"'
                result = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", *PROGRAM, *names,
                                         *(["-combine"] if target.endswith(".csv") else []), "-output", target],
                                        cwd=self.cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 74, result.stderr)
                lines = result.stderr.split(b"\n")[:-1]
                self.assertEqual(len([l for l in lines if l.startswith(b"quorva2csv: cannot write target: ")]), 1,
                                 result.stderr)
                self.assertRegex(lines[-2], rb"^quorva2csv: summary: 1 of 12 sources need a look: 1 failed, 0 "
                                            rb"converted with warnings, \d+ not reached; pages placed by their year "
                                            rb"lines \(-pages find\)$")
                self.assertRegex(lines[-1], rb"^quorva2csv: run stopped: " + target.encode() +
                                 rb": No space left on device: every later source would fail too; \d+ of 12 sources "
                                 rb"not reached$")

    @posix_only("a signal reaches the Wine loader, not the Windows program")
    def test_interrupted_the_target_being_written_is_removed(self):
        source = b"".join(page(1900 + i, fill=b"    1.0 ") for i in range(40))
        self.write("done.tab", SAMPLE)
        forms = [  # the command line after the FIFO source, the target removed, what stays
            (("-output", "part.csv"), "part.csv", b"the target was incomplete and is removed", ()),
            (("-output", "out/"), "out/feed.csv", b"the target was incomplete and is removed; 1 of 2 sources "
             b"converted, 0 not reached", ("out/done.csv",)),
            (("-combine", "-output", "all.csv"), "all.csv", b"the table was incomplete and is removed; 0 of 1 source "
             b"converted, 0 not reached", ()),
        ]
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for args, removed, words, stays in forms:
                with self.subTest(signal=sig, args=args):
                    shutil.rmtree(self.cwd)
                    os.mkdir(self.cwd)
                    self.write("done.tab", SAMPLE)
                    os.mkfifo(self.path("feed"))
                    first = ("done.tab",) if stays else ()
                    returncode, stderr = interrupted_while_fed(self, [*first, "feed", *args], source, removed, sig)
                    self.assertEqual(returncode, -sig)
                    self.assertFalse(os.path.exists(self.path(removed)))
                    self.assertTrue(stderr.endswith(b"quorva2csv: interrupted: " + removed.encode() + b": " + words +
                                                    b"\n"), stderr)
                    for kept in stays:
                        self.assertEqual(self.read(kept), self.run_program("done.tab", "-output", "-").stdout)
                    self.assertEqual(self.read("done.tab"), SAMPLE)


class NothingLostWithoutAWord(Case):
    """Runs of many where a file could be lost or written twice without a
    word: each case checks the status, the line on standard error and the
    bytes of every file afterwards."""

    def files(self):
        return OneSafeRun.files(self)

    def expect_files(self, before, changed):
        """Every file as it was before, but those in `changed` (a name to its
        bytes now, None for gone)."""
        expected = dict(before)
        for name, data in changed.items():
            if data is None:
                expected.pop(name, None)
            else:
                expected[name] = data
        self.assertEqual(self.files(), expected)

    def own(self, source, *args):
        return self.run_program(source, "-output", "-", *args).stdout

    def test_no_record_from_damaged_gzip_data_is_left(self):
        import gzip
        # The check sum at the member's end is wrong: zlib hands out every
        # byte before the check fails, and none of them may stay.
        packed = bytearray(gzip.compress(SAMPLE, mtime=0))
        packed[-6] ^= 0xFF
        small = bytearray(gzip.compress(FIXTURE_FILLED, mtime=0))
        small[-6] ^= 0xFF
        reason = b"cannot read source: bad.tab.gz: gzip data is damaged: its check sum does not match; "
        why = b", as records unpacked from damaged data may be wrong"
        self.write("good.tab", FIXTURE_FILLED)
        good_month = self.own("good.tab", "-evaluate", "month").split(b"\r\n", 1)[1]
        header = b"DATE,P_MONTH,INVALID\r\n"
        table_header = b"SOURCE," + header
        cases = [  # the damaged source, the command line after the sources, the status, the line's end, the files made
            (packed, ("bad.tab.gz", "-output", "bad.csv"), b"the target bad.csv is removed" + why, {}),
            (packed, ("good.tab", "bad.tab.gz", "-output", "out/"), b"the target out/bad.csv is removed" + why,
             {"out/good.csv": header + good_month}),
            (small, ("good.tab", "bad.tab.gz", "-combine", "-output", "all.csv"),
             b"its records are taken back from the table all.csv" + why,
             {"all.csv": table_header + b"".join(b"good.tab," + r + b"\r\n" for r in good_month.split(b"\r\n")[:-1])}),
            (small, ("bad.tab.gz", "-output", "-"), b"none of its records is written to standard output" + why, {}),
        ]
        for data, args, end, made in cases:
            with self.subTest(args=args, size=len(data)):
                shutil.rmtree(self.cwd)
                os.mkdir(self.cwd)
                self.write("good.tab", FIXTURE_FILLED)
                self.write("bad.tab.gz", bytes(data))
                before = self.files()
                result = self.run_program(*args, "-evaluate", "month")
                self.assertEqual(result.returncode, 66, result.stderr)
                self.assertIn(b"quorva2csv: " + reason + end + b"\n", result.stderr)
                if args[-1] == "-":
                    self.assertEqual(result.stdout, header)
                self.expect_files(before, made)
        # Records written to the table before the damage was found are cut off again; those after it follow:
        # in the table named, and on standard output kept in a file, one of its own or appended to the end of
        # what the file held before (>>), where they are cut from where this run's writing began.
        good_day = self.own("good.tab").split(b"\r\n")
        table = b"SOURCE," + good_day[0] + b"\r\n" + b"".join(
            name + b"," + r + b"\r\n" for name in (b"good.tab", b"again.tab") for r in good_day[1:-1])
        # Under Wine standard output kept in a file is not known as one: what it took is told, as of a pipe (below).
        for output, held_before in (("all.csv", None),) + (() if LAUNCHED else (
                ("-", b""), ("-", b"SOURCE,DATE,P_DAY,ATTR,P_DAY_MODI\r\n"))):
            with self.subTest(output=output, held_before=held_before):
                shutil.rmtree(self.cwd)
                os.mkdir(self.cwd)
                self.write("good.tab", FIXTURE_FILLED)
                self.write("again.tab", FIXTURE_FILLED)
                self.write("bad.tab.gz", bytes(packed))
                args = ("good.tab", "bad.tab.gz", "again.tab", "-combine", "-output", output)
                if held_before is None:
                    result = self.run_program(*args)
                    name = b"all.csv"
                else:
                    self.write("kept.csv", held_before)
                    with open(self.path("kept.csv"), "ab" if held_before else "wb") as kept:
                        result = subprocess.run([*PROGRAM, *args], cwd=self.cwd, stdin=subprocess.DEVNULL,
                                                stdout=kept, stderr=subprocess.PIPE, timeout=60)
                    output, name = "kept.csv", b"standard output"
                self.assertEqual(result.returncode, 66, result.stderr)
                self.assertIn(b"quorva2csv: " + reason + b"its records are taken back from the table " + name + why +
                              b"\n", result.stderr)
                self.assertEqual(self.read(output), (held_before or b"") + table)
        # What a pipe took already is told, and the records around it stay whole.
        result = self.run_program("good.tab", "bad.tab.gz", "again.tab", "-combine", "-output", "-", "-evaluate", "day")
        self.assertEqual(result.returncode, 66, result.stderr)
        self.assertRegex(result.stderr, rb"quorva2csv: cannot read source: bad.tab.gz: gzip data is damaged: its check "
                                        rb"sum does not match; standard output took \d+ bytes of its records already, "
                                        rb"which cannot be taken back, as records unpacked from damaged data may be "
                                        rb"wrong\n")
        self.assertTrue(result.stdout.endswith(b"".join(b"again.tab," + r + b"\r\n" for r in
                                                        self.own("again.tab").split(b"\r\n")[1:-1])))


    def test_a_parquet_table_takes_back_the_rows_it_holds(self):
        """Rows wait in the row group being collected until it is full: of a
        source whose gzip data proves damaged, those still held are taken back,
        and only those an earlier row group took already stay, as the line
        says. The table is then the one of the rows that stay."""
        import gzip
        # The first row group (524288 rows) ends after the first source's 176 and 1432 pages of 366.
        cells = [(d, m) for m, days in enumerate(LONGEST_MONTHS, 1) for d in range(1, days + 1)][:176]
        first = page(2000, {c: b"    2.0 " for c in cells})
        pages = [page(1000 + i, fill=b"    1.5 ") for i in range(1440)]
        packed = bytearray(gzip.compress(b"".join(pages), compresslevel=1, mtime=0))
        packed[-6] ^= 0xFF  # its check sum
        os.mkdir(self.path("kept"))
        for folder, big in (("", bytes(packed)), ("kept/", b"".join(pages[:1432]))):
            self.write(folder + "good.tab", first)
            self.write(folder + "big.tab.gz", big)  # the pages that stay, as text
        result = self.run_program("good.tab", "big.tab.gz", "-combine", "-output", "all.parquet", "-report", "r.csv")
        self.assertEqual(result.returncode, 66, result.stderr)
        # (The pages in zlib's last output, with the failed check, are never read.)
        self.assertRegex(result.stderr, rb"\nquorva2csv: cannot read source: big.tab.gz: gzip data is damaged: its "
                                        rb"check sum does not match; all.parquet took 524112 of its records already "
                                        rb"in a row group, which cannot be taken back; the [1-9]\d* after them are "
                                        rb"taken back, as records unpacked from damaged data may be wrong\n")
        good, big = report_records(self.read("r.csv"))
        self.assertEqual([big[k] for k in (b"OUTCOME", b"STATUS", b"PAGES", b"FIRST_YEAR", b"LAST_YEAR", b"RECORDS")],
                         [b"failed", b"66", b"1432", b"1000", b"2431", b"524112"])
        self.assertEqual(good[b"RECORDS"], b"176")
        kept = subprocess.run([*PROGRAM, "good.tab", "big.tab.gz", "-combine", "-output", "all.parquet"],
                              cwd=self.path("kept"), stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(kept.returncode, 0, kept.stderr)
        self.assertEqual(self.read("all.parquet"), self.read("kept/all.parquet"))

    def test_targets_that_are_one_file_are_refused(self):
        """Two sources whose targets have other names but are one file: the
        second would empty what the first wrote."""
        def joined_folders():
            os.makedirs(self.path("out/0817"))
            if not LAUNCHED:
                os.symlink("0817", self.path("out/0815"))

        def hard_linked():
            os.makedirs(self.path("out/0815"))
            os.makedirs(self.path("out/0817"))
            self.write("out/0817/RR.csv", b"DATE,P_DAY,ATTR,P_DAY_MODI\r\n")
            os.link(self.path("out/0817/RR.csv"), self.path("out/0815/RR.csv"))

        def dangling_file_link():
            os.makedirs(self.path("out/0815"))
            os.makedirs(self.path("out/0817"))
            if not LAUNCHED:
                os.symlink("../0817/RR.csv", self.path("out/0815/RR.csv"))

        def link_to_new_folder():
            os.makedirs(self.path("out"))
            if not LAUNCHED:
                os.symlink("0817", self.path("out/0815"))  # to where the run makes a folder

        # A target that another target needs as its folder: the first written would make the other fail.
        def file_named_as_a_folder(out_there):
            def make():
                os.makedirs(self.path("arch/x.csv"))
                self.write("arch/x.tab", SAMPLE)
                self.write("arch/x.csv/RR.tab", FIXTURE_FILLED)
                if out_there:
                    os.makedirs(self.path("out"))
            make.__name__ = "file_named_as_a_folder" + ("_out_there" if out_there else "")
            return make

        def file_link_to_a_folder(to_new_folder):
            def make():
                self.write("arch/0816.tab", SAMPLE)
                os.makedirs(self.path("out" if to_new_folder else "out/0815"))
                if not LAUNCHED:  # a dangling link to where the run makes a folder, or one to a folder there
                    os.symlink("0817" if to_new_folder else "0815", self.path("out/0816.csv"))
            make.__name__ = "file_link_to_" + ("a_new_folder" if to_new_folder else "a_folder_there")
            return make

        refused = (b"two sources give one target: arch/0815/RR.tab and arch/0817/RR.tab: out/0815/RR.csv and "
                   b"out/0817/RR.csv are one file: both would be written to it; nothing is converted")
        file_and_folder = (b"a target is also a target folder: arch/x.tab and arch/x.csv/RR.tab: out/x.csv would be the "
                           b"target of the first and the folder that holds out/x.csv/RR.csv, the target of the second; "
                           b"nothing is converted")
        def linked_file_and_folder(station):
            return (b"a target is also a target folder: arch/0816.tab and arch/%s/RR.tab: out/0816.csv and the folder "
                    b"out/%s are one: the target of the first would be the folder that holds out/%s/RR.csv, the "
                    b"target of the second; nothing is converted" % (station, station, station))
        cases = [  # what is made, the switches, the status, the error line
            (joined_folders, ("-strict",), 2, refused),
            (joined_folders, ("-evaluate", "year"), 2, refused),
            (hard_linked, (), 2, refused),
            (dangling_file_link, (), 2, refused),
            (link_to_new_folder, (), 2, refused),
            (file_named_as_a_folder(False), (), 2, file_and_folder),
            (file_named_as_a_folder(True), ("-evaluate", "month"), 2, file_and_folder),
            (file_link_to_a_folder(True), (), 2, linked_file_and_folder(b"0817")),
            (file_link_to_a_folder(False), (), 2, linked_file_and_folder(b"0815")),
        ]
        for made, switches, status, error in cases:
            with self.subTest(made=made.__name__, switches=switches):
                if LAUNCHED and made is not hard_linked and not made.__name__.startswith("file_named_as_a_folder"):
                    continue  # Wine makes no symbolic links
                shutil.rmtree(self.cwd)
                os.mkdir(self.cwd)
                os.makedirs(self.path("arch/0815"))
                os.makedirs(self.path("arch/0817"))
                self.write("arch/0815/RR.tab", SAMPLE)
                self.write("arch/0817/RR.tab", FIXTURE_FILLED)
                self.write("arch/0817/notes.txt", b"station moved\r\n")
                made()
                before = self.files()
                self.expect(self.run_program("arch", "-output", "out/", *switches), status, error)
                self.assertEqual(self.files(), before)
        # Notes in which no page begins get no target: joined, they clash with nothing.
        shutil.rmtree(self.cwd)
        os.mkdir(self.cwd)
        for station in ("0815", "0817"):
            os.makedirs(self.path("arch/" + station))
            self.write("arch/%s/notes.txt" % station, b"station moved\r\n")
        self.write("arch/0815/RR.tab", SAMPLE)
        self.write("arch/0817/TM.tab", FIXTURE_FILLED)
        if not LAUNCHED:
            joined_folders()
            result = self.run_program("arch", "-output", "out/")
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(self.read("out/0817/RR.csv"), self.own("arch/0815/RR.tab"))
            self.assertEqual(self.read("out/0817/TM.csv"), self.own("arch/0817/TM.tab"))
        # Nor do they need a folder: notes in a folder named as a target take none of its place.
        shutil.rmtree(self.cwd)
        os.mkdir(self.cwd)
        os.makedirs(self.path("arch/x.csv"))
        self.write("arch/x.tab", SAMPLE)
        self.write("arch/x.csv/notes.txt", b"station moved\r\n")
        result = self.run_program("arch", "-output", "out/")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["x.csv"])
        self.assertEqual(self.read("out/x.csv"), self.own("arch/x.tab"))

    def test_a_file_and_its_packed_copy(self):
        import gzip
        copy_warning = (b"quorva2csv: warning: arch/0815/RR.tab.gz: line 1: it unpacks to the text of arch/0815/RR.tab; "
                        b"passed over as its packed copy, ")
        copy_summary = (b"quorva2csv: summary: arch/0815/RR.tab.gz: a packed copy of another source; passed over\n"
                        b"quorva2csv: summary: 1 of 2 sources need a look: 0 failed, 0 converted with warnings, 1 "
                        b"passed over as packed copies; pages placed by their year lines (-pages find)\n")
        other_warning = (b"quorva2csv: warning: arch/0815/RR.tab.gz: line 1: it and arch/0815/RR.tab share a name, but "
                         b"it unpacks to other text; both are converted, each under its own SOURCE\n")
        def table(*sources):
            out = b"SOURCE,DATE,P_YEAR,INVALID\r\n"
            for name, data in sources:
                self.write("one.tab", data)
                out += b"".join(name + b"," + r + b"\r\n" for r in self.own("one.tab", "-evaluate", "year")
                                .split(b"\r\n")[1:-1])
            os.remove(self.path("one.tab"))
            return out
        same = gzip.compress(SAMPLE, mtime=0)
        other = gzip.compress(FIXTURE_FILLED, mtime=0)
        cases = [  # the packed file, the form, the status, standard error, the files made
            (same, ("-output", "out/"), 0, copy_warning + b"no target written\n" + copy_summary,
             lambda: {"out/0815/RR.csv": self.own("arch/0815/RR.tab", "-evaluate", "year")}),
            (same, ("-combine", "-output", "all.csv"), 0, copy_warning + b"no records from it\n" + copy_summary,
             lambda: {"all.csv": table((b"arch/0815/RR.tab", SAMPLE))}),
            (other, ("-output", "out/"), 2,
             b"quorva2csv: two sources give one target: arch/0815/RR.tab and arch/0815/RR.tab.gz: both would be "
             b"written to out/0815/RR.csv; nothing is converted\n", lambda: {}),
            (other, ("-combine", "-output", "all.csv"), 0, other_warning +
             b"quorva2csv: summary: arch/0815/RR.tab.gz: 1 warning; converted, status 0\n"
             b"quorva2csv: summary: 1 of 2 sources need a look: 0 failed, 1 converted with warnings; pages placed by "
             b"their year lines (-pages find)\n",
             lambda: {"all.csv": table((b"arch/0815/RR.tab", SAMPLE), (b"arch/0815/RR.tab.gz", FIXTURE_FILLED))}),
        ]
        for packed, form, status, stderr, made in cases:
            with self.subTest(same=packed is same, form=form):
                shutil.rmtree(self.cwd)
                os.mkdir(self.cwd)
                os.makedirs(self.path("arch/0815"))
                self.write("arch/0815/RR.tab", SAMPLE)
                self.write("arch/0815/RR.tab.gz", packed)
                before = self.files()
                result = self.run_program("arch", *form, "-evaluate", "year")
                self.assertEqual((result.returncode, result.stderr), (status, stderr))
                self.expect_files(before, made())
        # Named, the pair gives one target as well; under -strict the copy is a warning like any other.
        self.write("arch/0815/RR.tab.gz", same)
        result = self.run_program("arch/0815/RR.tab.gz", "arch/0815/RR.tab", "-output", "flat/")
        self.assertEqual((result.returncode, result.stderr[:len(copy_warning)]), (0, copy_warning))
        self.assertEqual(os.listdir(self.path("flat")), ["RR.csv"])
        result = self.run_program("arch", "-output", "strict/", "-strict")
        self.assertEqual(result.returncode, 65, result.stderr)
        self.assertIn(b"quorva2csv: summary: arch/0815/RR.tab.gz: a packed copy of another source; passed over; failed "
                      b"with status 65\n", result.stderr)


    def test_a_cut_page_counts_its_missing_days_invalid(self):
        # 1996 (a leap year) cut after day 10's row: each month misses the days 11 to its end.
        whole = page(1995, fill=b"    1.0 ") + page(1996, fill=b"    2.0 ", cells={(3, 1): b"   ----*"})
        cut = b"".join(whole.splitlines(True)[:61 + 14 + 10])
        missing = [n - 10 for n in (31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)]
        self.write("cut.tab", cut)
        line = (b"quorva2csv: source ends inside the day rows of a page: cut.tab: the page of year 1996 (its year line "
                b"is line 70) is incomplete: 10 of its 31 day rows are there")
        months = b"".join(b"%c 96,   %s,%d\r\n" % (letter, b"18.0" if m == 0 else b"20.0", missing[m] + (m == 0))
                          for m, letter in enumerate(b"JFMAMJJASOND"))
        cases = [  # the switches, the end of the error line, the records of the cut page
            (("-evaluate", "month"), b"; the days without a row count among the invalid cells of its monthly records",
             months),
            (("-evaluate", "year"), b"; the days without a row count among the invalid cells of its yearly record",
             b"1996,  238.0,%d\r\n" % (sum(missing) + 1)),
            (("-evaluate", "month", "-dates", "iso", "-combine"), b"; the days without a row count among the invalid "
             b"cells of its monthly records", None),
            ((), b"", b"".join(b"%d.%d.1996,%s\r\n" % (d, m, b",*,0.0" if (d, m) == (3, 1) else b"    2.0, ,    2.0")
                               for m in range(1, 13) for d in range(1, 11))),
        ]
        for switches, end, records in cases:
            with self.subTest(switches=switches):
                result = self.run_program("cut.tab", "-output", "-", *switches)
                self.assertEqual(result.returncode, 65, result.stderr)
                self.assertIn(line + end + b"\n", result.stderr)
                if records is not None:
                    self.assertTrue(result.stdout.endswith(records), result.stdout[-800:])
                else:
                    self.assertIn(b"cut.tab,1996-02,   20.0,19\r\n", result.stdout)
        # A clean page's records do not change: the cut page's first days, whole, count nothing invalid.
        self.write("clean.tab", b"".join(whole.splitlines(True)[:61]))
        self.assertTrue(self.own("clean.tab", "-evaluate", "year").endswith(b"1995,  366.0,0\r\n"))


    @posix_only("standard output is handed over as a POSIX file descriptor")
    def test_a_table_on_standard_output_in_the_folder_walked(self):
        os.makedirs(self.path("arch/0815"))
        self.write("arch/0815/RR.tab", SAMPLE)
        expected = self.run_program("arch", "-combine", "-output", "-", "-evaluate", "year").stdout
        for mode, table in (("wb", expected), ("wb", expected), ("ab", expected + expected)):
            with self.subTest(mode=mode):
                with open(self.path("arch/all.csv"), mode) as out:
                    result = subprocess.run([*PROGRAM, "arch", "-combine", "-output", "-", "-evaluate", "year"],
                                            cwd=self.cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE,
                                            timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(self.read("arch/all.csv"), table)
        # A file of other text there stays a source, and is never written into.
        self.write("arch/notes.csv", b"station moved\r\n")
        before = self.files()
        with open(self.path("arch/notes.csv"), "ab") as out:
            result = subprocess.run([*PROGRAM, "arch", "-combine", "-output", "-"], cwd=self.cwd,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertEqual(self.files(), before)

    def test_a_switch_where_the_source_should_stand(self):
        os.makedirs(self.path("arch"))
        self.write("arch/rain.tab", SAMPLE)
        self.write("rain.tab", SAMPLE)
        told = (b"switches follow the source, as in quorva2csv rain.tab -evaluate month or quorva2csv arch -output "
                b"csv/; nothing is converted")
        for args in (("-evaluate", "month", "rain.tab"), ("-output", "csv/", "arch"), ("-combine", "arch", "-output",
                     "all.csv"), ("-strict", "rain.tab", "-output", "rain.csv"), ("-dates", "iso", "rain.tab"),
                     ("-pages", "find", "rain.tab"), ("-output",)):
            with self.subTest(args=args):
                before = self.files()
                self.expect(self.run_program(*args), 2,
                            b"a switch stands where the source should: " + args[0].encode() + b": " + told)
                self.assertEqual(self.files(), before)
        # A file of that name is a source like any other.
        self.write("-strict", SAMPLE)
        self.expect(self.run_program("-strict", "-output", "strict.csv"), 0)
        self.assertEqual(self.read("strict.csv"), self.own("rain.tab"))


    @posix_only("paths past the system's limit are made from folder descriptors")
    def test_a_walk_reaches_every_file_whatever_the_length_of_its_path(self):
        # Python's own removal of a folder recurses as deep as its tree.
        self.addCleanup(remove_deep, self.path("arch"))
        wide = "arch/" + write_deep(self.path("arch"), ["%02d" % i + "x" * 248 for i in range(20)], SAMPLE, "RR.tab")
        # Deeper than the descriptors the run may hold (held to 32 here, where every folder takes time to remove).
        narrow = "arch/" + write_deep(self.path("arch"), ["a"] * 300, FIXTURE_FILLED, "TM.tab")
        # Folders of one letter, so many that their path is longer than the system takes whole.
        deepest = "arch/" + write_deep(self.path("arch"), ["b"] * 2100, SAMPLE, "RR.tab")
        os.makedirs(self.path("arch/0815"))
        self.write("arch/0815/SD.tab", SAMPLE)
        table = b"SOURCE,DATE,P_YEAR,INVALID\r\n"
        for name, data in ((wide, SAMPLE), ("arch/0815/SD.tab", SAMPLE), (narrow, FIXTURE_FILLED), (deepest, SAMPLE)):
            records = self.run_program("-", "-output", "-", "-evaluate", "year", input=data).stdout
            table += b"".join(name.encode() + b"," + r + b"\r\n" for r in records.split(b"\r\n")[1:-1])
        import resource
        def few_descriptors():
            resource.setrlimit(resource.RLIMIT_NOFILE, (32, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
        for switches in ((), ("-strict",)):
            with self.subTest(switches=switches):
                result = subprocess.run([*PROGRAM, "arch", "-combine", "-output", "all.csv", "-evaluate", "year",
                                         *switches], cwd=self.cwd, stdin=subprocess.DEVNULL, capture_output=True,
                                        timeout=60, preexec_fn=few_descriptors)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertEqual(self.read("all.csv"), table)
        # Into a folder, each target stands where its source does, however long
        # its path or deep its folders, made from the folders above it; the
        # same command runs again.
        self.addCleanup(remove_deep, self.path("out"))
        for run in ("first", "again"):
            with self.subTest(run=run):
                result = subprocess.run([*PROGRAM, "arch", "-output", "out/", "-evaluate", "year"], cwd=self.cwd,
                                        stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                        preexec_fn=few_descriptors)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                for name, data in ((wide, SAMPLE), (deepest, SAMPLE), ("arch/0815/SD.tab", SAMPLE),
                                   (narrow, FIXTURE_FILLED)):
                    self.assertEqual(read_deep(self.path("out"), name[len("arch/"):-len(".tab")] + ".csv"),
                                     self.run_program("-", "-output", "-", "-evaluate", "year", input=data).stdout)
        # A target folder that cannot be made is told by its name, and the others are written.
        remove_deep(self.path("out"))
        os.makedirs(self.path("out"))
        self.write("out/" + wide.split("/")[1], b"in the way")
        result = self.run_program("arch", "-output", "out/", "-evaluate", "year")
        self.assertEqual(result.returncode, 73, result.stderr)
        self.assertTrue(result.stderr.startswith(b"quorva2csv: cannot create target folder: out/00xxx"), result.stderr)
        self.assertTrue(result.stderr.split(b"\n")[0].endswith(b": Not a directory"), result.stderr[-200:])
        self.assertEqual(self.read("out/0815/SD.csv"), self.own("arch/0815/SD.tab", "-evaluate", "year"))
        self.assertEqual(read_deep(self.path("out"), deepest[len("arch/"):-len(".tab")] + ".csv"),
                         self.own("arch/0815/SD.tab", "-evaluate", "year"))
        # A folder that cannot be read is named, not the one given.
        if os.geteuid() != 0:
            os.makedirs(self.path("arch/0815/private"))
            os.chmod(self.path("arch/0815/private"), 0)
            self.addCleanup(os.chmod, self.path("arch/0815/private"), 0o755)
            self.expect(self.run_program("arch", "-combine", "-output", "all.csv"), 66,
                        b"cannot read source folder: arch/0815/private: Permission denied")


    @posix_only("a signal reaches the Wine loader, not the Windows program")
    def test_interrupted_at_random_moments(self):
        """Runs interrupted at random moments, in every form, into new targets
        and over an earlier run's: no target is left empty or cut, none of the
        earlier run's is emptied, and the run ends by its signal with one line,
        its last, which in a run of many counts the sources converted and not
        reached. With -report, the report agrees with the line and with what
        stands. QUORVA2CSV_INTERRUPT_RUNS sets how many (and prints what was
        found); QUORVA2CSV_SEED the seed."""
        import random
        runs = int(os.environ.get("QUORVA2CSV_INTERRUPT_RUNS", "15"))
        rng = random.Random(int(os.environ.get("QUORVA2CSV_SEED", "39")))
        names = ["s%02d.tab" % i for i in range(30)]
        os.makedirs(self.path("arch"))
        for name in names:
            self.write("arch/" + name, SAMPLE)
        self.write("big.tab", SAMPLE * 40)
        forms = {  # the form, its command line (the target in it as {}), and whether its target is there before
            "one source": (("big.tab", "-output", "{}"), "big.csv"),
            "new folder": (("arch", "-output", "{}/"), None),
            "earlier folder": (("arch", "-output", "{}/"), "kept"),
            "new table": (("arch", "-combine", "-output", "{}"), None),
            "earlier table": (("arch", "-combine", "-output", "{}"), "kept.csv"),
            "new folder, reported": (("arch", "-output", "{}/", "-report", "report.csv"), None),
            "earlier table, reported": (("arch", "-combine", "-output", "{}", "-report", "report.csv"), "kept.csv"),
        }
        reference, took = {}, {}
        for form, (args, kept) in forms.items():
            target = kept or "reference-" + form.replace(" ", "-") + (".csv" if "table" in form else "")
            start = time.time()
            result = self.run_program(*[a.format(target) for a in args])
            took[form] = time.time() - start
            self.assertEqual(result.returncode, 0, result.stderr)
            if os.path.isdir(self.path(target)):
                reference[form] = {n: self.read(target + "/" + n) for n in os.listdir(self.path(target))}
            else:
                reference[form] = self.read(target)
        found = {"ended by the signal": 0, "finished first": 0, "a target removed": 0, "between targets": 0}
        for run in range(runs):
            form = rng.choice(sorted(forms))
            args, kept = forms[form]
            target = kept or "new%d%s" % (run, ".csv" if "table" in form else "")
            sig = rng.choice([signal.SIGINT, signal.SIGTERM, signal.SIGHUP])
            delay = rng.uniform(0, took[form])
            with self.subTest(run=run, form=form, signal=sig, delay=delay):
                process = subprocess.Popen([*PROGRAM, *[a.format(target) for a in args]], cwd=self.cwd,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                # From when the run watches for the signals (a signal before that finds no run to speak of);
                # SIGINT stays ignored where the test runs in the background, SIGTERM is caught everywhere.
                watched = 1 << (signal.SIGTERM - 1)
                while process.poll() is None:
                    try:
                        with open("/proc/%d/status" % process.pid) as status:
                            caught = [l for l in status if l.startswith("SigCgt:")]
                    except OSError:
                        break
                    if caught and int(caught[0].split()[1], 16) & watched:
                        break
                time.sleep(delay)
                process.send_signal(sig)
                ended_by = [-sig]
                if rng.random() < 0.3:  # a second signal, of another kind, right after: it changes nothing
                    second = signal.SIGTERM if sig != signal.SIGTERM else signal.SIGINT
                    process.send_signal(second)
                    ended_by.append(-second)  # both may wait at once, and the system picks which comes first
                _, stderr = process.communicate(timeout=60)
                lines = stderr.split(b"\n")[:-1]
                told = [l for l in lines if l.startswith(b"quorva2csv: interrupted: ")]
                if process.returncode == 0:
                    found["finished first"] += 1
                    self.assertEqual(told, [])
                elif EMULATED and stderr == b"":
                    # The emulator catches every signal from its start, so its
                    # status tells nothing of when the program began to watch
                    # for them: a signal may end it before it began.
                    found["before the run began"] = found.get("before the run began", 0) + 1
                    self.assertIn(process.returncode, ended_by, stderr)
                else:
                    found["ended by the signal"] += 1
                    self.assertIn(process.returncode, ended_by, stderr)
                    self.assertEqual(len(told), 1, stderr)
                    self.assertEqual(lines[-1], told[0], stderr)
                    found["a target removed" if b"incomplete and is removed" in told[0] else "between targets"] += 1
                    if form != "one source":
                        counts = re.search(rb"; (\d+) of 30 sources converted, (\d+) not reached$", told[0])
                        self.assertIsNotNone(counts, told[0])
                        if "reported" in form:
                            self.check_report_against(counts, target, "table" in form)
                # Whatever stands there is whole: an earlier run's target, or this run's finished one.
                if isinstance(reference[form], dict):
                    there = os.listdir(self.path(target)) if os.path.isdir(self.path(target)) else []
                    for name in there:
                        self.assertEqual(self.read(target + "/" + name), reference[form][name], name)
                elif os.path.exists(self.path(target)):
                    self.assertEqual(self.read(target), reference[form])
                if kept and form == "earlier folder":
                    self.run_program(*[a.format(target) for a in args])  # whole again for the next run
        if "QUORVA2CSV_INTERRUPT_RUNS" in os.environ:
            print("\n%d interrupted runs: %s" % (runs, ", ".join("%s %d" % kv for kv in found.items())),
                  file=sys.stderr)

    def check_report_against(self, counts, target, table):
        """The report of an interrupted run of the 30 clean sources against
        the counts of its line and what stands: each source converted, or the
        one at hand interrupted, or not reached; a source's TARGET is named
        exactly where it stands."""
        records = report_records(self.read("report.csv"))
        outcomes = [r[b"OUTCOME"] for r in records]
        converted, not_reached = int(counts.group(1)), int(counts.group(2))
        self.assertEqual(outcomes, [b"converted"] * converted + [b"interrupted"] * (30 - converted - not_reached) +
                         [b"not reached"] * not_reached)
        targets = [r[b"TARGET"].decode() for r in records if r[b"TARGET"]]
        if table:
            self.assertEqual(targets, [target] * converted if os.path.exists(self.path(target)) and targets else [])
        else:
            there = sorted(os.listdir(self.path(target))) if os.path.isdir(self.path(target)) else []
            self.assertEqual(targets, [target + "/" + name for name in there])
            self.assertEqual(len(there), converted)


REPORT_HEADER = b"SOURCE,OUTCOME,STATUS,WARNINGS,PAGES,FIRST_YEAR,LAST_YEAR,RECORDS,READING,TARGET"


def report_records(data):
    """The records of a report, each a dict of its columns as bytes; every
    line ends in CR LF, and a quoted field may hold one."""
    import csv
    import io
    assert data.startswith(REPORT_HEADER + b"\r\n") and data.endswith(b"\r\n"), data
    text = data.decode("utf-8", "surrogateescape")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    header = [h.encode() for h in rows[0]]
    return [dict(zip(header, (f.encode("utf-8", "surrogateescape") for f in row))) for row in rows[1:]]


class RunReports(Case):
    """-report FILE: a record for each source of every run that started,
    checked against what the run said on standard error, its status and what
    it wrote."""

    def printable(self, name):
        return name.replace(b"\xfc", b"\\xFC")

    def said(self, stderr, name, alone=None):
        """What standard error tells of the source `name` in a run of many
        (or, with the status of a run of one source `alone`, in that run):
        (OUTCOME, STATUS, WARNINGS)."""
        shown = self.printable(name)
        warnings = sum(1 for l in stderr.split(b"\n") if l.startswith(b"quorva2csv: warning: " + shown + b": line "))
        if alone is not None:
            outcome = b"failed" if alone else b"warned" if warnings else b"converted"
            return (outcome, b"%d" % alone, b"%d" % warnings)
        summary = [l for l in stderr.split(b"\n") if l.startswith(b"quorva2csv: summary: " + shown + b": ")]
        if not summary:
            return (b"converted", b"0", b"%d" % warnings)
        told = summary[0]
        status = re.search(rb"failed with status (\d+)$", told)
        if status:
            return (b"failed", status.group(1), b"%d" % warnings)
        if told.endswith(b"no page began in it; passed over"):
            return (b"passed over", b"0", b"%d" % warnings)
        count = re.search(rb": (\d+) warnings?; converted, status 0$", told)
        return (b"warned", b"0", count.group(1))

    def written(self, csv_bytes, source=None):
        """(PAGES, FIRST_YEAR, LAST_YEAR, RECORDS) of what a target holds (ISO
        dates, one page a year), for `source` alone in a combined table."""
        lines = csv_bytes.split(b"\r\n")[1:-1]
        if source is not None:
            if re.search(rb'[,"\r\n]', source):
                source = b'"' + source.replace(b'"', b'""') + b'"'
            lines = [l[len(source) + 1:] for l in lines if l.startswith(source + b",")]
        years = sorted({int(l.split(b",")[0][:4]) for l in lines})
        if not years:
            return (b"0", b"", b"", b"0")
        return (b"%d" % len(years), b"%d" % years[0], b"%d" % years[-1], b"%d" % len(lines))

    def check(self, result, report, names, table=None, not_reached=0, alone=False):
        """Every record of `report` against the run: its sources in order,
        what standard error says of each, and what its target holds."""
        records = report_records(report)
        self.assertEqual([r[b"SOURCE"] for r in records], names)
        reached = len(names) - not_reached
        for record in records[reached:]:
            self.assertEqual(list(record.values())[1:], [b"not reached"] + [b""] * 8, record)
        for record in records[:reached]:
            name = record[b"SOURCE"]
            with self.subTest(source=name):
                self.assertEqual((record[b"OUTCOME"], record[b"STATUS"], record[b"WARNINGS"]),
                                 self.said(result.stderr, name, result.returncode if alone else None))
                target = record[b"TARGET"]
                if record[b"OUTCOME"] == b"passed over" or not target:
                    self.assertEqual(record[b"PAGES"] + record[b"RECORDS"] + record[b"READING"] + target,
                                     b"00" if target == b"" and record[b"OUTCOME"] == b"passed over" else
                                     record[b"PAGES"] + record[b"RECORDS"] + record[b"READING"])
                    continue
                if table is not None:
                    self.assertEqual(target, table)
                    held = self.written(self.read(table.decode()), name)
                else:
                    held = self.written(self.read(os.fsdecode(target)))
                self.assertEqual((record[b"PAGES"], record[b"FIRST_YEAR"], record[b"LAST_YEAR"], record[b"RECORDS"]),
                                 held)
                # As the summary says, when the run of many has one; one source counts lines.
                self.assertEqual(record[b"READING"], b"find" if b"(-pages find)" in result.stderr else b"count")
        return records

    def make_archive(self):
        os.makedirs(self.path("arch/0815"))
        os.makedirs(self.path("arch/0817"))
        self.write("arch/0815/RR.tab", SAMPLE)
        self.write("arch/0815/TM.tab", FIXTURE)  # warned: blank days
        self.write("arch/0817/RR.tab", SAMPLE[:3000])  # failed: it ends inside a page's day rows
        self.write("arch/stations.txt", b"0815 Musterdorf\r\n")  # passed over
        self.write("a,b.tab", SAMPLE)
        # A quote and a byte that is no UTF-8 in a name: no name of Windows holds either.
        if not LAUNCHED:
            self.write('q"x.tab', FIXTURE_FILLED)
            self.write(os.fsdecode(b"M\xfchldorf.tab"), SAMPLE)
        return [b"a,b.tab"] + ([] if LAUNCHED else [b'q"x.tab', b"M\xfchldorf.tab"]) + \
            [b"missing.tab", b"arch/0815/RR.tab", b"arch/0815/TM.tab", b"arch/0817/RR.tab", b"arch/stations.txt"]

    def test_a_record_for_each_source_of_each_form(self):
        names = self.make_archive()
        args = [os.fsdecode(n) for n in names[:-4]] + ["arch"]
        for form in ("folder", "combine"):
            for mode in ("day", "month", "year"):
                with self.subTest(form=form, mode=mode):
                    target = ["-output", "csv/"] if form == "folder" else ["-combine", "-output", "all.csv"]
                    result = self.run_program(*args, *target, "-evaluate", mode, "-dates", "iso",
                                              "-report", "report.csv")
                    self.assertEqual(result.returncode, 66, result.stderr)  # missing.tab's, the first failure
                    report = self.read("report.csv")
                    records = self.check(result, report, names, table=b"all.csv" if form == "combine" else None)
                    self.assertEqual([r[b"OUTCOME"] for r in records][-5:],
                                     [b"failed", b"converted", b"warned", b"failed", b"passed over"])
                    if form == "combine":
                        # SOURCE is the table's, byte for byte, quoted as the table quotes it.
                        table = self.read("all.csv")
                        for raw in (b'"a,b.tab"', b"arch/0815/RR.tab") + \
                                (() if LAUNCHED else (b'"q""x.tab"', b"M\xfchldorf.tab")):
                            self.assertIn(b"\r\n" + raw + b",", table)
                            self.assertIn(b"\r\n" + raw + b",", report)
                    # Without -report, the run writes and says the same.
                    again = self.run_program(*args, *target, "-evaluate", mode, "-dates", "iso")
                    self.assertEqual((again.returncode, again.stderr), (result.returncode, result.stderr))
        # The one-source form, clean and failed.
        for source, status, outcome in (("a,b.tab", 0, b"converted"), ("arch/0817/RR.tab", 65, b"failed"),
                                        ("missing.tab", 66, b"failed"), ("arch", 66, b"failed")):
            with self.subTest(source=source):
                result = self.run_program(source, "-output", "one.csv", "-dates", "iso", "-report", "one-report.csv")
                self.assertEqual(result.returncode, status, result.stderr)
                [record] = self.check(result, self.read("one-report.csv"), [source.encode()], alone=True)
                self.assertEqual((record[b"OUTCOME"], record[b"STATUS"]), (outcome, b"%d" % status))
                self.assertEqual(record[b"TARGET"], b"one.csv" if status in (0, 65) else b"")

    def test_records_taken_back_are_not_counted(self):
        """Records of damaged gzip data are taken back: the report counts none, and names no target removed."""
        import gzip
        packed = bytearray(gzip.compress(FIXTURE_FILLED, mtime=0))
        packed[-6] ^= 0xFF
        self.write("bad.tab.gz", bytes(packed))
        self.write("good.tab", FIXTURE_FILLED)
        for args, target in ((("-output", "out/"), b""), (("-combine", "-output", "all.csv"), b"all.csv")):
            with self.subTest(args=args):
                result = self.run_program("good.tab", "bad.tab.gz", *args, "-report", "r.csv")
                self.assertEqual(result.returncode, 66, result.stderr)
                good, bad = report_records(self.read("r.csv"))
                self.assertEqual((good[b"OUTCOME"], good[b"PAGES"], good[b"RECORDS"]), (b"converted", b"2", b"733"))
                self.assertEqual([bad[k] for k in (b"OUTCOME", b"STATUS", b"PAGES", b"RECORDS", b"TARGET")],
                                 [b"failed", b"66", b"0", b"0", target])

    def test_the_report_is_never_a_source_nor_a_target(self):
        self.make_archive()
        self.write("arch/notes.csv", b"not a report\r\n")
        refused = [  # the command line, the line that refuses it
            (("a,b.tab", "-output", "x.csv", "-report", "x.csv"), b"the report is a target of the run: x.csv"),
            (("a,b.tab", "-output", "x.csv", "-report", "a,b.tab"), b"the report is one of the sources: a,b.tab"),
            (("a,b.tab", "-output", "-", "-report", "-"), b"the report is a target of the run: standard output"),
            (("a,b.tab", "arch", "-output", "csv/", "-report", "csv/a,b.csv"),
             b"the report is a target of the run: csv/a,b.csv"),
            (("arch", "-output", "csv/", "-report", "arch/notes.csv"),
             b"the report is one of the sources: arch/notes.csv"),
            (("arch", "-combine", "-output", "all.csv", "-report", "all.csv"),
             b"the report is a target of the run: all.csv"),
            (("arch", "-combine", "-output", "all.csv", "-report", "./arch/../arch/0815/RR.tab"),
             b"the report is one of the sources: ./arch/../arch/0815/RR.tab"),
        ]
        if not LAUNCHED:
            os.symlink("a,b.tab", self.path("link.csv"))
            os.link(self.path("arch/0815/RR.tab"), self.path("hard.csv"))
            refused += [(("a,b.tab", "-output", "y.csv", "-report", "link.csv"),
                         b"the report is one of the sources: link.csv"),
                        (("arch", "-combine", "-output", "all.csv", "-report", "hard.csv"),
                         b"the report is one of the sources: hard.csv: it is the source arch/0815/RR.tab")]
        for args, line in refused:
            with self.subTest(args=args):
                before = sorted(os.listdir(self.cwd))
                self.expect(self.run_program(*args), 2, line)
                self.assertEqual(sorted(os.listdir(self.cwd)), before)  # nothing written
        # On standard output, beside a target folder: the report alone is there.
        result = self.run_program("a,b.tab", "-output", "out/", "-report", "-")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([r[b"TARGET"] for r in report_records(result.stdout)], [b"out/a,b.csv"])
        # An earlier report where this run writes it, in the folder walked, is passed over.
        for n in (1, 2):
            result = self.run_program("arch", "-output", "csv/", "-report", "arch/report.csv")
            self.assertEqual(result.returncode, 65, result.stderr)
            self.assertNotIn(b"arch/report.csv", result.stderr)
            self.assertEqual([r[b"SOURCE"] for r in report_records(self.read("arch/report.csv"))],
                             [b"arch/0815/RR.tab", b"arch/0815/TM.tab", b"arch/0817/RR.tab", b"arch/notes.csv",
                              b"arch/stations.txt"])

    def test_a_report_that_cannot_be_written(self):
        """An error line of its own; the status 73 or 74 only where the run's would be 0."""
        self.write("clean.tab", SAMPLE)
        self.write("cut.tab", SAMPLE[:3000])
        cases = [("clean.tab", "no/such/folder/r.csv", 73, b"cannot create report: no/such/folder/r.csv: "),
                 ("cut.tab", "no/such/folder/r.csv", 65, b"cannot create report: no/such/folder/r.csv: ")]
        if os.path.exists("/dev/full") and not LAUNCHED:
            cases += [("clean.tab", "/dev/full", 74, b"cannot write report: /dev/full: No space left on device"),
                      ("cut.tab", "/dev/full", 65, b"cannot write report: /dev/full: No space left on device")]
        for source, report, status, line in cases:
            with self.subTest(source=source, report=report):
                result = self.run_program(source, "-output", "t.csv", "-report", report)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertTrue(result.stderr.split(b"\n")[-2].startswith(b"quorva2csv: " + line), result.stderr)
                self.assertEqual(self.read("t.csv"), self.run_program(source, "-output", "-").stdout)

    def test_a_full_disk(self):
        self.write("clean.tab", FIXTURE_FILLED)
        if os.path.exists("/dev/full") and not LAUNCHED:
            result = self.run_program("clean.tab", "-output", "/dev/full", "-report", "r.csv")
            self.assertEqual(result.returncode, 74, result.stderr)
            [record] = report_records(self.read("r.csv"))
            self.assertEqual([record[k] for k in (b"OUTCOME", b"STATUS", b"PAGES", b"RECORDS", b"TARGET")],
                             [b"failed", b"74", b"0", b"0", b"/dev/full"])
        if LAUNCHED:
            self.skipTest("a mount of its own needs Linux namespaces")
        names = sources_beside_a_folder_to_fill(self)
        for target, report in (("full/", "report.csv"), ("full/all.csv", "report.csv"), ("full/", "full/report.csv")):
            with self.subTest(target=target, report=report):
                script = 'mount -t tmpfs -o size=64k tmpfs full && "$@"; status=$?; cat %s > kept.csv; exit $status'
                result = subprocess.run(["unshare", "-rm", "sh", "-c", script % report, "sh", *PROGRAM, *names,
                                         *(["-combine"] if target.endswith(".csv") else []), "-output", target,
                                         "-dates", "iso", "-report", report],
                                        cwd=self.cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 74, result.stderr)
                if report.startswith("full/"):  # the report cannot be written on the full disk either
                    self.assertRegex(result.stderr.split(b"\n")[-2], rb"^quorva2csv: (cannot write|cannot create) "
                                                                     rb"report: full/report.csv: No space left")
                    continue
                not_reached = int(re.search(rb"; (\d+) of 12 sources not reached\n$", result.stderr).group(1))
                report_bytes = self.read("kept.csv")
                records = report_records(report_bytes)
                self.assertEqual([r[b"SOURCE"] for r in records], [n.encode() for n in names])
                failed = [r for r in records if r[b"OUTCOME"] == b"failed"]
                self.assertEqual([(r[b"STATUS"], r[b"SOURCE"]) for r in failed],
                                 [(b"74", self.said(result.stderr, r[b"SOURCE"]) and r[b"SOURCE"]) for r in failed])
                self.assertEqual(len(failed), 1)
                self.assertEqual([r[b"OUTCOME"] for r in records],
                                 [b"converted"] * (11 - not_reached) + [b"failed"] + [b"not reached"] * not_reached)

    @posix_only("a signal reaches the Wine loader, not the Windows program")
    def test_an_interrupted_run_writes_its_report(self):
        source = b"".join(page(1900 + i, fill=b"    1.0 ") for i in range(40))
        forms = [  # the command line after the sources, the target removed, each source's target that stays
            (("-output", "part.csv"), "part.csv", None),
            (("-output", "out/"), "out/feed.csv", ["out/done.csv", "", ""]),
            (("-combine", "-output", "all.csv"), "all.csv", ["", "", ""]),
        ]
        # A second signal right after the first changes nothing: the report is written all the same, and the
        # run ends by the one that came first (the system may take both at once, and picks which comes first).
        for sig, second in ((signal.SIGINT, None), (signal.SIGTERM, None), (signal.SIGHUP, None),
                            (signal.SIGTERM, signal.SIGINT), (signal.SIGINT, signal.SIGHUP)):
            for args, removed, stays in forms:
                with self.subTest(signal=sig, second=second, args=args):
                    shutil.rmtree(self.cwd)
                    os.mkdir(self.cwd)
                    self.write("done.tab", SAMPLE)
                    self.write("later.tab", SAMPLE)
                    os.mkfifo(self.path("feed"))
                    sources = ("done.tab", "feed", "later.tab") if stays else ("feed",)
                    returncode, stderr = interrupted_while_fed(self, [*sources, *args, "-report", "report.csv"],
                                                               source, removed, sig, second)
                    # As without a report: ended by the signal, the target removed, and one line that says so, last.
                    self.assertIn(returncode, (-sig, -(second or sig)), stderr)
                    self.assertFalse(os.path.exists(self.path(removed)))
                    what = b"table" if removed == "all.csv" else b"target"
                    # A run of many tells how many sources were converted and how many not reached.
                    counts = b"; 1 of 3 sources converted, 1 not reached" if stays else b""
                    self.assertTrue(stderr.endswith(b"quorva2csv: interrupted: " + removed.encode() + b": the " +
                                                    what + b" was incomplete and is removed" + counts + b"\n"), stderr)
                    self.assertEqual(stderr.count(b"\n"), 1, stderr)
                    records = report_records(self.read("report.csv"))
                    self.assertEqual([r[b"SOURCE"] for r in records], [s.encode() for s in sources])
                    outcomes = [(r[b"OUTCOME"], r[b"STATUS"]) for r in records]
                    interrupted = (b"interrupted", b"%d" % (128 - returncode))
                    if stays:
                        self.assertEqual(outcomes, [(b"converted", b"0"), interrupted, (b"not reached", b"")])
                        self.assertEqual([r[b"TARGET"].decode() for r in records], stays)
                        for kept in stays:
                            if kept:
                                self.assertEqual(self.read(kept), self.run_program("done.tab", "-output", "-").stdout)
                    else:
                        self.assertEqual(outcomes, [interrupted])
                        self.assertEqual(records[0][b"TARGET"], b"")
                    # The pages written before the signal are counted.
                    self.assertGreater(int(records[-2 if stays else 0][b"PAGES"]), 0)

    @posix_only("a signal reaches the Wine loader, not the Windows program")
    def test_a_second_signal_changes_nothing(self):
        """The same signal again, once the first was told, while the run waits to write its report (to a FIFO
        not yet read): the report is written all the same, and the run ends by the signal, with its one line."""
        source = b"".join(page(1900 + i, fill=b"    1.0 ") for i in range(40))
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                shutil.rmtree(self.cwd)
                os.mkdir(self.cwd)
                self.write("done.tab", SAMPLE)
                os.mkfifo(self.path("feed"))
                os.mkfifo(self.path("report.csv"))
                process = subprocess.Popen([*PROGRAM, "done.tab", "feed", "-combine", "-output", "all.csv", "-report",
                                            "report.csv"], cwd=self.cwd, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                with open(self.path("feed"), "wb") as feed:
                    feed.write(source[:len(source) // 2])
                    feed.flush()
                    deadline = time.time() + 10
                    while time.time() < deadline and os.path.getsize(self.path("all.csv")) < 8192:
                        time.sleep(0.01)
                    process.send_signal(sig)
                    line = process.stderr.readline()  # the first is told
                    time.sleep(0.2)  # the run waits for a reader of its report
                    process.send_signal(sig)
                    time.sleep(0.2)
                    report = b""
                    if process.poll() is None:
                        with open(self.path("report.csv"), "rb") as reader:
                            report = reader.read()
                    rest = process.stderr.read()
                    process.wait(timeout=60 if EMULATED else 10)
                self.assertEqual(process.returncode, -sig)
                self.assertEqual((line, rest), (b"quorva2csv: interrupted: all.csv: the table was incomplete and is "
                                                b"removed; 1 of 2 sources converted, 0 not reached\n", b""))
                self.assertEqual([(r[b"SOURCE"], r[b"OUTCOME"], r[b"TARGET"]) for r in report_records(report)],
                                 [(b"done.tab", b"converted", b""), (b"feed", b"interrupted", b"")])


def is_parquet(data):
    """A whole Parquet file: the magic number at both ends, a footer that fits."""
    if len(data) < 12 or data[:4] != b"PAR1" or data[-4:] != b"PAR1":
        return False
    return int.from_bytes(data[-8:-4], "little") <= len(data) - 12


# A source without a day the calendar lacks, and one with 30 February (invalid) and 31 April.
CLEAN_SOURCE = page(1996, fill=b"    0.5 ") + page(2000, {(3, 3): b"   12.3k"}, fill=b"    0.0 ")  # leap years: 29 February is there
LACKING_SOURCE = page(1996, {(30, 2): b"   ****x", (31, 4): b"    2.0 "}, fill=b"    0.0 ")
LACKING_WARNING = (b"line 9: the date %s is no day of the calendar; its record's DATE is left empty in the Parquet "
                   b"table and DATE_TEXT holds it as the CSV would (told for the first such record of the source only)")


class ParquetOutput(Case):
    """-format parquet, or a target named *.parquet: the same records as a Parquet table."""

    def test_how_a_run_asks_for_it(self):
        self.write("rain.tab", CLEAN_SOURCE)
        csv = self.run_program("rain.tab", "-output", "-").stdout
        cases = [  # the arguments after the source, the target, whether it is Parquet
            (("-format", "parquet"), "rain.parquet", True),
            (("-output", "r1.parquet"), "r1.parquet", True),
            (("-output", "r2.data", "-format", "parquet"), "r2.data", True),
            (("-output", "r3.parquet", "-format", "csv"), "r3.parquet", False),
            (("-format", "csv"), "rain.csv", False),
            (("-output", "out/", "-format", "parquet"), "out/rain.parquet", True),
            (("-output", "out.parquet/"), "out.parquet/rain.csv", False),
            (("-combine", "-output", "all.parquet"), "all.parquet", True),
            (("-combine", "-output", "all2.csv", "-format", "parquet"), "all2.csv", True),
        ]
        for args, target, parquet in cases:
            with self.subTest(args=args):
                self.expect(self.run_program("rain.tab", *args), 0)
                data = self.read(target)
                self.assertEqual(is_parquet(data), parquet)
                if not parquet:
                    self.assertEqual(data, csv)
        # Parquet is written the same, byte for byte, every time.
        self.expect(self.run_program("rain.tab", "-output", "again.parquet"), 0)
        self.assertEqual(self.read("again.parquet"), self.read("r1.parquet"))

    def test_a_word_that_is_no_format(self):
        self.write("rain.tab", CLEAN_SOURCE)
        self.expect(self.run_program("rain.tab", "-format", "xlsx"), 0, warnings=[
            b"-format xlsx: not one of the words csv or parquet; ignored, CSV is written, or Parquet for a target "
            b"named *.parquet"])
        self.assertEqual(self.read("rain.csv")[:4], b"DATE")
        self.expect(self.run_program("rain.tab", "-output", "x.parquet", "-format"), 0, warnings=[
            b"-format: no word follows it; ignored, CSV is written, or Parquet for a target named *.parquet"])
        self.assertTrue(is_parquet(self.read("x.parquet")))

    def test_a_date_the_calendar_lacks_is_told_once_a_source(self):
        self.write("odd.tab", LACKING_SOURCE)
        self.write("odd2.tab", LACKING_SOURCE)
        self.expect(self.run_program("odd.tab", "-output", "odd.csv"), 0)
        for dates, text in (("legacy", b"30.2.1996"), ("iso", b"1996-02-30")):
            with self.subTest(dates=dates):
                self.expect(self.run_program("odd.tab", "-format", "parquet", "-dates", dates), 0,
                            warnings=warned("odd.tab", [LACKING_WARNING % text]))
        # -strict counts it as every warning.
        self.expect(self.run_program("odd.tab", "-format", "parquet", "-strict"), 65, b"warnings under -strict: odd.tab",
                    warnings=warned("odd.tab", [LACKING_WARNING % b"30.2.1996"]))
        result = self.run_program("odd.tab", "odd2.tab", "-combine", "-output", "all.parquet")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr.count(b"is no day of the calendar"), 2, result.stderr)

    @posix_only("/dev/full is a Linux device")
    def test_a_full_disk(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full on this system")
        self.write("rain.tab", CLEAN_SOURCE)
        self.expect(self.run_program("rain.tab", "-output", "/dev/full", "-format", "parquet"), 74,
                    b"cannot write target: /dev/full: No space left on device")
        # A table goes where the CSV table would, and is refused where it would be.
        csv = self.run_program("rain.tab", "-combine", "-output", "/dev/full")
        result = self.run_program("rain.tab", "-combine", "-output", "/dev/full", "-format", "parquet")
        self.assertEqual((result.returncode, result.stderr), (csv.returncode, csv.stderr))
        # On a disk that fills as the file's rows and footer are written at its end: a Parquet file cut short is
        # no table, and is removed; in a run of many, the source whose turn ended in the failed write failed with
        # it (the table's, the last source), and the report names no target that is gone.
        names = sources_beside_a_folder_to_fill(self)
        removed = b"; the Parquet file cannot be completed and is removed"
        cases = [  # the command line after the sources, the lines that end standard error, each source's outcome
            (("-output", "full/one.parquet"), names[:1],
             [b"cannot write target: full/one.parquet: No space left on device" + removed], [b"failed"]),
            (("-output", "full/", "-format", "parquet"), names[:2],
             [b"cannot write target: full/s00.parquet: No space left on device" + removed,
              b"summary: s00.tab: failed with status 74",
              b"summary: 1 of 2 sources need a look: 1 failed, 0 converted with warnings, 1 not reached; pages "
              b"placed by their year lines (-pages find)",
              b"run stopped: full/: No space left on device: every later source would fail too; 1 of 2 sources not "
              b"reached"], [b"failed", b"not reached"]),
            (("-combine", "-output", "full/all.parquet"), names,
             [b"cannot write target: full/all.parquet: No space left on device",
              b"summary: s11.tab: failed with status 74",
              b"summary: 1 of 12 sources need a look: 1 failed, 0 converted with warnings; pages placed by their "
              b"year lines (-pages find)",
              b"run stopped: full/all.parquet: No space left on device: every later source would fail too; 0 of 12 "
              b"sources not reached; the Parquet table cannot be completed and is removed"],
             [b"converted"] * 11 + [b"failed"]),
        ]
        script = ('mount -t tmpfs -o size=64k tmpfs full && head -c 60000 /dev/zero > full/fill && "$@"; '
                  'status=$?; ls -A full > listing.txt; exit $status')
        for args, sources, lines, outcomes in cases:
            with self.subTest(args=args):
                result = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", *PROGRAM, *sources, *args,
                                         "-report", "report.csv"],
                                        cwd=self.cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 74, result.stderr)
                self.assertEqual(result.stderr.split(b"\n")[-len(lines) - 1:],
                                 [b"quorva2csv: " + line for line in lines] + [b""])
                self.assertEqual(self.read("listing.txt"), b"fill\n")
                records = report_records(self.read("report.csv"))
                self.assertEqual([(r[b"OUTCOME"], r[b"STATUS"], r[b"TARGET"]) for r in records],
                                 [(o, b"74" if o == b"failed" else b"0" if o == b"converted" else b"", b"")
                                  for o in outcomes])

    def test_standard_output(self):
        self.write("rain.tab", CLEAN_SOURCE)
        self.expect(self.run_program("rain.tab", "-output", "rain.parquet"), 0)
        result = self.run_program("rain.tab", "-output", "-", "-format", "parquet")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, self.read("rain.parquet"))
        result = self.run_program("rain.tab", "-combine", "-output", "-", "-format", "parquet")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(is_parquet(result.stdout))

    @posix_only("a terminal is a pseudo-terminal here")
    def test_never_onto_a_terminal(self):
        import pty
        self.write("rain.tab", CLEAN_SOURCE)
        for args in (("rain.tab", "-output", "-", "-format", "parquet"),
                     ("rain.tab", "-combine", "-output", "-", "-format", "parquet")):
            with self.subTest(args=args):
                leader, follower = pty.openpty()
                try:
                    result = subprocess.run([*PROGRAM, *args], cwd=self.cwd, stdin=subprocess.DEVNULL,
                                            stdout=follower, stderr=subprocess.PIPE, timeout=60)
                finally:
                    os.close(follower)
                    os.close(leader)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stderr, b"quorva2csv: cannot write Parquet to a terminal: standard output: "
                                                b"redirect standard output to a file or a pipe, or name the target "
                                                b"with -output\n")

    def test_a_walk_passes_over_its_own_output(self):
        os.makedirs(self.path("arch/0815"))
        self.write("arch/0815/RR.tab", CLEAN_SOURCE)
        self.write("arch/0815/SD.tab", CLEAN_SOURCE)
        for _ in range(2):
            self.expect(self.run_program("arch", "-output", "arch/pq/", "-format", "parquet"), 0)
            self.assertEqual(sorted(os.listdir(self.path("arch/pq/0815"))), ["RR.parquet", "SD.parquet"])
        for _ in range(2):
            self.expect(self.run_program("arch/0815", "-combine", "-output", "arch/0815/all.parquet"), 0)
            self.assertTrue(is_parquet(self.read("arch/0815/all.parquet")))
        # Two sources into one Parquet target are refused as two into one CSV target are.
        self.write("arch/0815/RR.txt", CLEAN_SOURCE)
        result = self.run_program("arch", "-output", "out/", "-format", "parquet")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn(b"out/0815/RR.parquet", result.stderr)

    @posix_only("a signal reaches the Wine loader, not the Windows program")
    def test_interrupted_the_target_is_removed(self):
        source = b"".join(page(1900 + i, fill=b"    1.0 ") for i in range(40))
        for args, removed, words in ((("-output", "part.parquet"), "part.parquet",
                                      b"the target was incomplete and is removed"),
                                     (("-combine", "-output", "all.parquet"), "all.parquet",
                                      b"the table was incomplete and is removed; 0 of 1 source converted, 0 not "
                                      b"reached")):
            with self.subTest(args=args):
                fifo = self.path("feed")
                if os.path.exists(fifo):
                    os.unlink(fifo)
                os.mkfifo(fifo)
                process = subprocess.Popen([*PROGRAM, "feed", *args], cwd=self.cwd, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                with open(fifo, "wb") as feed:
                    feed.write(source[:len(source) // 2])
                    feed.flush()
                    deadline = time.time() + 10
                    while time.time() < deadline and not os.path.exists(self.path(removed)):
                        time.sleep(0.01)
                    time.sleep(0.2)
                    process.send_signal(signal.SIGTERM)
                    _, stderr = process.communicate(timeout=10)
                self.assertEqual(process.returncode, -signal.SIGTERM)
                self.assertFalse(os.path.exists(self.path(removed)))
                self.assertTrue(stderr.endswith(b"quorva2csv: interrupted: " + removed.encode() + b": " + words +
                                                b"\n"), stderr)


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
    while len(sys.argv) > 2 and sys.argv[1] in ("--make-source", "--launcher", "--emulator"):
        option, value = sys.argv[1], sys.argv[2]
        del sys.argv[1:3]
        if option == "--make-source":
            MAKE_SOURCE = os.path.abspath(value)
        else:
            PROGRAM.insert(0, value)
            LAUNCHED = LAUNCHED or option == "--launcher"
            EMULATED = EMULATED or option == "--emulator"
    unittest.main(verbosity=1)
