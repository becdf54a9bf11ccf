#!/usr/bin/env python3
"""Measures quorva2csv against the cost of copying its bytes, and against a
single-threaded build (--baseline), idle and with every core busy.

Builds the Release binary, writes a source of about --megabytes MB with the
deterministic generator, then for each mode prints the wall time (minimum and
median of --runs runs), the source throughput, the peak resident memory and the
ratio to the copy floor measured in the same run: the time `cat` takes to copy
the source to a file plus the time it takes to copy a file of the target's size.
A copy of the source packed with gzip is timed against `gzip -dc` of it.
Then each mode against its floor in interleaved runs (reading the source in
64 KiB blocks; for the daily mode also writing its target in 4096-byte
blocks). It also times 200 small files converted into a folder in one run against 200
runs, and a walked archive of 5,000 one-page files in 500 folders against `cp -r`
of it, idle and busy. With --scaling it also compares the peak memory for a 1 MB and a 1 GB
source (the latter streamed through a pipe, so it needs no disk).

With --baseline PROGRAM (a single-threaded build to hold this one to, such as
1.2's, built static: `git worktree add DIR 197bc27` and `cmake --workflow
--preset release` in it), each mode of the large source and of a 5 MB one is
run interleaved with it, idle and then with every core kept busy by other
processes (started and stopped here), and its CPU time (user + sys) and wall
time are set beside the baseline's; the daily 5 MB run is also set against an
awk and a pandas one-off. First of all, -combine of an archive of 80-year
stations of the same size into a daily Parquet table is set against the same
run into CSV: the time, the size, a DuckDB query on each (with @duckdb/node-api
from --node-modules) and the peak memory. Every figure with a goal is printed
beside it.

    python3 bench/benchmark.py [--megabytes 100] [--runs 9] [--baseline PROGRAM] [--scaling] [--keep DIR]
                               [--compare PROGRAM] [--node-modules DIR] [--parquet-only]
"""
import argparse
import contextlib
import hashlib
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE_BYTES = 4348  # what one generated page takes
GNU_TIME = "/usr/bin/time"


def build():
    subprocess.run(["cmake", "--workflow", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build", "release", "quorva2csv"), os.path.join(ROOT, "build", "release", "tools",
                                                                              "make_source")


def timed(argv, stdin=None, stdout=None):
    """Runs argv; returns (seconds, status). Standard error is not shown: a
    generated source of more than 200 pages starts its years again, as an
    archive of many stations does, and the program says so once every 200
    pages."""
    # What the run before wrote is flushed first, untimed, so that its
    # writeback does not land in this run (a daily target is 243 MB).
    os.sync()
    start = time.perf_counter()
    status = subprocess.run(argv, stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, status


def measured(argv, stdout=None, cwd=None):
    """Runs argv; returns (wall seconds, CPU seconds: user + sys, status)."""
    os.sync()
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.DEVNULL, cwd=cwd)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return wall, usage.ru_utime + usage.ru_stime, child.returncode


class BusyMachine:
    """Every core kept busy by another process while it is entered."""

    def __enter__(self):
        self.burners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                        for _ in range(os.cpu_count() or 1)]
        time.sleep(0.2)  # until they run
        return self

    def __exit__(self, *exc):
        for burner in self.burners:
            burner.kill()
        for burner in self.burners:
            burner.wait()


def goal_text(ratio, limit, at_least=False):
    met = ratio >= limit if at_least else ratio <= limit
    return "%.2f | %s %.2f | %s" % (ratio, ">=" if at_least else "<=", limit, "met" if met else "NOT met")


def against_baseline(program, baseline, source, work, runs, label):
    """Each mode of `source`, this build and the baseline run by turns, idle
    and busy: the medians of CPU time and wall time, with their goals."""
    modes = ("year", "month", "day")
    target = os.path.join(work, "against.csv")
    results = {}
    for busy in (False, True):
        context = BusyMachine() if busy else None
        if context:
            context.__enter__()
        try:
            # A busy machine's wall times scatter with the scheduler's turns: twice the runs there.
            for run in range(2 * runs if busy else runs):
                for mode in modes:
                    # Each program first in every other round: neither always runs after the other.
                    pair = (("this", program), ("baseline", baseline))
                    for name, prog in pair if run % 2 == 0 else pair[::-1]:
                        wall, cpu, status = measured([prog, source, "-output", target, "-evaluate", mode])
                        if status != 0:
                            sys.exit("failed (%d): %s %s" % (status, name, mode))
                        results.setdefault((busy, mode, name), []).append((wall, cpu))
        finally:
            if context:
                context.__exit__(None, None, None)
    os.remove(target)

    def median(busy, mode, name, which):
        return statistics.median(r[which] for r in results[(busy, mode, name)])

    print("%s, %d runs each idle and %d busy, interleaved (medians; wall spread: lowest to highest of this "
          "build's runs):" % (label, runs, 2 * runs))
    print("| mode | what | this build s | baseline s | ratio | goal | |")
    print("|---|---|---|---|---|---|---|")
    cpu_goal, busy_goal, small = 1.15, 1.10, label.startswith("5 MB")
    for mode in modes:
        rows = [("CPU time, idle", False, 1), ("wall, idle", False, 0), ("CPU time, busy", True, 1),
                ("wall, busy", True, 0)]
        for what, busy, which in rows:
            this, base = median(busy, mode, "this", which), median(busy, mode, "baseline", which)
            walls = [r[which] for r in results[(busy, mode, "this")]]
            spread = " (%.3f to %.3f)" % (min(walls), max(walls)) if which == 0 else ""
            if small and which == 0:
                goal = goal_text(this / base, 1.0)  # no slower, idle or busy
            elif not small and which == 1 and not busy:
                goal = goal_text(this / base, cpu_goal)
            elif not small and which == 0 and busy:
                goal = goal_text(this / base, busy_goal)
            else:
                goal = "%.2f | | " % (this / base)
            print("| %s | %s | %.3f%s | %.3f | %s |" % (mode, what, this, spread, base, goal))
    print()


# The daily records as someone would write them for once, page by page,
# month by month, as the program orders them.
AWK_DAILY = r"""
BEGIN { printf "DATE,P_DAY,ATTR,P_DAY_MODI\r\n" }
{ sub(/\r$/, "") }
/Kalenderjahr/ { flush(); year = $NF; next }
year != "" && /^ *[0-9]+\. / { day = $1 + 0; row[day] = $0; if (day > last) last = day }
END { flush() }
function flush(    m, d, field, value) {
    for (m = 0; m < 12; m++)
        for (d = 1; d <= last; d++)
            if (d in row) {
                field = substr(row[d], 16 + 8 * m, 8)
                value = substr(field, 1, 7)
                if (value ~ /[0-9]/) printf "%d.%d.%s,%s,%s,%s\r\n", d, m + 1, year, value, substr(field, 8, 1), value
            }
    split("", row)
    last = 0
}
"""

PANDAS_DAILY = r"""
import sys
import pandas as pd
lines = pd.read_csv(sys.argv[1], header=None, names=["line"], sep="\x01", dtype=str, skip_blank_lines=False,
                    lineterminator="\n", quoting=3, encoding="latin-1")["line"].fillna("").str.rstrip("\r")
is_year = lines.str.contains("Kalenderjahr", regex=False)
years = lines.str.extract(r"Kalenderjahr\s+(\d+)")[0].ffill()
pages = is_year.cumsum()
rows = lines[lines.str.match(r"^ *\d+\. ") & years.notna()]
days = rows.str.extract(r"^ *(\d+)\.")[0]
parts = []
for m in range(12):
    field = rows.str.slice(15 + 8 * m, 23 + 8 * m)
    value = field.str.slice(0, 7)
    part = pd.DataFrame({"page": pages[rows.index], "month": m,
                         "DATE": days + "." + str(m + 1) + "." + years[rows.index],
                         "P_DAY": value, "ATTR": field.str.slice(7, 8), "P_DAY_MODI": value})
    parts.append(part[value.str.contains(r"\d")])
table = pd.concat(parts).sort_values(["page", "month"], kind="stable")
table.drop(columns=["page", "month"]).to_csv(sys.argv[2], index=False, lineterminator="\r\n")
"""


def one_offs(program, source, work, runs):
    """The daily records of `source` by this build, an awk one-off and a pandas
    one-off, by turns: how many times faster this build is."""
    awk_script = os.path.join(work, "daily.awk")
    with open(awk_script, "w") as f:
        f.write(AWK_DAILY)
    pandas_script = os.path.join(work, "daily.py")
    with open(pandas_script, "w") as f:
        f.write(PANDAS_DAILY)
    python = None
    for candidate in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(candidate) and subprocess.run([candidate, "-c", "import pandas"],
                                                        stderr=subprocess.DEVNULL).returncode == 0:
            python = candidate
            break
    target = os.path.join(work, "oneoff.csv")
    ways = {"quorva2csv": [program, source, "-output", target]}
    if shutil.which("awk"):
        ways["awk"] = ["sh", "-c", 'awk -f "$1" "$2" > "$3"', "sh", awk_script, source, target]
    if python:
        ways["pandas"] = [python, pandas_script, source, target]
    # What writing those records alone costs: the target copied in the
    # 4096-byte blocks it is written in, the floor under any run of this build.
    records = os.path.join(work, "oneoff-records.csv")
    subprocess.run([program, source, "-output", records], stderr=subprocess.DEVNULL, check=True)
    copy = os.path.join(work, "oneoff-copy.csv")
    ways["write"] = ["dd", "if=" + records, "of=" + copy, "ibs=1M", "obs=4096", "status=none"]
    times = {name: [] for name in ways}
    for _ in range(max(3, runs // 3)):
        for name, argv in ways.items():
            wall, _, status = measured(argv)
            if status != 0:
                sys.exit("failed (%d): the %s one-off" % (status, name))
            times[name].append(wall)
    records_size = os.path.getsize(records)
    for name in (target, records, copy):
        os.remove(name)
    ours = statistics.median(times["quorva2csv"])
    print("daily records of the 5 MB source: quorva2csv median %.3f s" % ours)
    write = statistics.median(times["write"])
    bounds = ["%s/%d = %.4f s" % (name, limit, statistics.median(times[name]) / limit)
              for name, limit in (("awk", 25), ("pandas", 150)) if name in times]
    print("writing its %.1f MB of records alone in 4096-byte blocks (dd): median %.4f s; the goals ask for %s" % (
        records_size / 1e6, write, ", ".join(bounds) if bounds else "nothing here"))
    print("| one-off | median s | quorva2csv faster by | goal | |")
    print("|---|---|---|---|---|")
    for name, limit in (("awk", 25), ("pandas", 150)):
        if name not in times:
            print("| %s | not installed | | | |" % name)
            continue
        theirs = statistics.median(times[name])
        print("| %s | %.3f | %s |" % (name, theirs, goal_text(theirs / ours, limit, at_least=True)))
    print()


def peak_memory(argv, stdin=None, cwd=None):
    """Peak resident KiB of argv, measured by GNU time: a child forked from
    this Python process would count Python's own pages too."""
    if not os.path.exists(GNU_TIME):
        return 0
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run([GNU_TIME, "-f", "%M", "-o", report.name, *argv], stdin=stdin, stderr=subprocess.DEVNULL,
                       check=True, cwd=cwd)
        return int(report.read().split()[-1])


def repeat(runs, argv, stdout_path=None):
    times = []
    for _ in range(runs):
        out = open(stdout_path, "wb") if stdout_path else None
        try:
            seconds, status = timed(argv, stdout=out)
        finally:
            if out:
                out.close()
        if status != 0:
            sys.exit("failed (%d): %s" % (status, " ".join(argv)))
        times.append(seconds)
    return min(times), statistics.median(times)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def machine():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores (the run on %d), %s" % (cpu, os.cpu_count(), len(os.sched_getaffinity(0)),
                                                platform.platform())


def floors(programs, source, work, runs):
    """Each mode against the floor of what it must do, interleaved run by run so
    that the machine's drift touches every program and floor alike: every mode
    reads the source (dd of the cached file in 64 KiB blocks); the daily mode
    also writes its target in the format's 4096-byte blocks (dd ibs=1M
    obs=4096). `programs` maps a label to a program."""
    # The daily records last in each round, so that no other run follows
    # their 243 MB in the round (and each run's writes are flushed before the
    # next run starts, untimed).
    modes = ("year", "month", "day")
    targets = {mode: os.path.join(work, "floor.%s.csv" % mode) for mode in modes}
    copy = os.path.join(work, "floor.copy")
    times = {(label, mode): [] for label in programs for mode in modes}
    read_floor, write_floor = [], []
    for _ in range(runs):
        read_floor.append(timed(["dd", "if=" + source, "of=/dev/null", "bs=64k", "status=none"])[0])
        for mode in modes:
            for label, program in programs.items():
                seconds, status = timed([program, source, "-output", targets[mode], "-evaluate", mode])
                if status != 0:
                    sys.exit("failed (%d): %s %s" % (status, label, mode))
                times[(label, mode)].append(seconds)
        write_floor.append(timed(["dd", "if=" + targets["day"], "of=" + copy, "ibs=1M", "obs=4096",
                                  "status=none"])[0])
    read = statistics.median(read_floor)
    daily = statistics.median([r + w for r, w in zip(read_floor, write_floor)])
    goals = {"day": 1.15, "month": 1.7, "year": 1.5}
    print("| program | mode | median s | floor | floor s | ratio to floor | goal | |")
    print("|---|---|---|---|---|---|---|---|")
    for label in programs:
        for mode in ("day", "month", "year"):
            floor, name = (daily, "read + write 4 KiB") if mode == "day" else (read, "read 64 KiB")
            median = statistics.median(times[(label, mode)])
            print("| %s | %s | %.3f | %s | %.3f | %s |" % (label, mode, median, name, floor,
                                                         goal_text(median / floor, goals[mode])))
    for path in list(targets.values()) + [copy]:
        os.remove(path)


def walk(program, generator, work, runs):
    """An archive of 500 station folders of 10 one-page files each, converted
    to monthly records in one run, against `cp -r` of the same tree, in
    interleaved rounds, idle and with every core busy."""
    tree = os.path.join(work, "tree")
    pages = subprocess.run([generator, "5000", "1900", "11"], stdout=subprocess.PIPE, check=True).stdout
    lines = pages.split(b"\r\n")
    # A page begins LINES_BEFORE_YEAR_LINE lines before its year line.
    starts = [i - 8 for i, line in enumerate(lines) if b"Kalenderjahr" in line] + [len(lines) - 1]
    for n in range(5000):
        folder = os.path.join(tree, "%04d" % (n // 10))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "RR%d.tab" % (n % 10)), "wb") as f:
            f.write(b"\r\n".join(lines[starts[n]:starts[n + 1]]) + b"\r\n")
    copy, converted = os.path.join(work, "tree-copy"), os.path.join(work, "tree-csv")
    ways = {"cp -r": ["cp", "-r", tree, copy],
            "quorva2csv": [program, tree, "-output", converted + "/", "-evaluate", "month"]}
    for machine_state in ("idle", "busy"):
        walls = {name: [] for name in ways}
        with (BusyMachine() if machine_state == "busy" else contextlib.nullcontext()):
            for r in range(runs):
                for name in (list(ways) if r % 2 == 0 else list(reversed(ways))):
                    for folder in (copy, converted):
                        if os.path.isdir(folder):
                            shutil.rmtree(folder)
                    wall, _, status = measured(ways[name])
                    if status != 0:
                        sys.exit("%s failed on the walked tree" % name)
                    walls[name].append(wall)
        ratio = statistics.median(a / b for a, b in zip(walls["quorva2csv"], walls["cp -r"]))
        print("5,000 one-page files in 500 folders, %s: one run median %.3f s, cp -r median %.3f s (ratio %s)" % (
            machine_state, statistics.median(walls["quorva2csv"]), statistics.median(walls["cp -r"]),
            goal_text(ratio, 1.2)))
    for folder in (tree, copy, converted):
        if os.path.isdir(folder):
            shutil.rmtree(folder)


DUCKDB_QUERY = """
const { DuckDBInstance } = require("@duckdb/node-api");
(async () => {
  const db = await (await DuckDBInstance.create()).connect();
  const from = process.argv[1].endsWith(".parquet") ? `read_parquet('${process.argv[1]}')`
    : `read_csv('${process.argv[1]}', types = {'DATE': 'VARCHAR', 'P_DAY': 'DOUBLE'})`;
  const start = process.hrtime.bigint();
  const result = await db.runAndReadAll(`SELECT SOURCE, count(*), sum(P_DAY) FROM ${from} GROUP BY SOURCE`);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(seconds, result.getRows().length);
})();
"""


def duckdb_query(node_modules, table):
    """Seconds DuckDB takes for the records and the sum of each source, straight on the file."""
    done = subprocess.run(["node", "-e", DUCKDB_QUERY, table], capture_output=True, check=True,
                          env=dict(os.environ, NODE_PATH=node_modules))
    return float(done.stdout.split()[0])


def parquet_section(program, generator, work, runs, megabytes, node_modules):
    """-combine daily to Parquet against the same run to CSV, on an archive of
    80-year stations: the time, the size, a DuckDB query on each, the peak
    memory of the Parquet run, each beside its goal."""
    arch = os.path.join(work, "arch")
    stations = max(2, int(megabytes * 1e6 / PAGE_BYTES / 80))
    for n in range(stations):
        os.makedirs(os.path.join(arch, "%04d" % n), exist_ok=True)
        with open(os.path.join(arch, "%04d" % n, "RR.tab"), "wb") as f:
            subprocess.run([generator, "80", "1940", str(n + 1)], stdout=f, check=True)
    # Run where the archive is, named "arch" as the guides name it: SOURCE is then arch/0815/RR.tab.
    tables = {"csv": os.path.join(work, "all.csv"), "parquet": os.path.join(work, "all.parquet")}
    walls = {kind: [] for kind in tables}
    for r in range(runs):
        for kind in (list(tables) if r % 2 == 0 else list(reversed(list(tables)))):
            wall, _, status = measured([program, "arch", "-combine", "-output", tables[kind]], cwd=work)
            if status != 0:
                sys.exit("-combine to %s failed (%d)" % (kind, status))
            walls[kind].append(wall)
    convert = {kind: statistics.median(walls[kind]) for kind in tables}
    sizes = {kind: os.path.getsize(tables[kind]) for kind in tables}
    peak = peak_memory([program, "arch", "-combine", "-output", tables["parquet"]], cwd=work)
    print("Parquet: -combine daily of %d stations of 80 years (%.1f MB of sources), %d runs, medians" % (
        stations, stations * 80 * PAGE_BYTES / 1e6, runs))
    print("| figure | Parquet | CSV | ratio | goal | |")
    print("|---|---|---|---|---|---|")
    print("| convert s | %.3f | %.3f | %s |" % (convert["parquet"], convert["csv"],
                                             goal_text(convert["parquet"] / convert["csv"], 1.0)))
    print("| size MB | %.2f | %.2f | %s |" % (sizes["parquet"] / 1e6, sizes["csv"] / 1e6,
                                            goal_text(sizes["parquet"] / sizes["csv"], 0.2)))
    if node_modules and os.path.isdir(os.path.join(node_modules, "@duckdb", "node-api")) and shutil.which("node"):
        query = {kind: statistics.median(duckdb_query(node_modules, tables[kind]) for _ in range(runs))
                 for kind in tables}
        print("| DuckDB query s (records and sum of each source) | %.3f | %.3f | %s |" % (
            query["parquet"], query["csv"], goal_text(query["parquet"] / query["csv"], 0.1)))
        first = {kind: convert[kind] + query[kind] for kind in tables}
        print("| archive to first answer s (convert, then query) | %.3f | %.3f | %s |" % (
            first["parquet"], first["csv"], goal_text(first["parquet"] / first["csv"], 0.25)))
    else:
        print("| DuckDB query | | | | no @duckdb/node-api in %s: not measured | |" % node_modules)
    print("| peak RSS MiB of the Parquet run | %.1f | | | <= 64 | %s |" % (peak / 1024, "met" if peak <= 65536
                                                                             else "NOT met"))
    print()
    shutil.rmtree(arch)
    for table in tables.values():
        os.remove(table)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--megabytes", type=float, default=100)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--scaling", action="store_true", help="also peak memory for 1 MB and 1 GB sources")
    parser.add_argument("--keep", help="folder for the source and targets (default: a temporary one)")
    parser.add_argument("--compare", help="another quorva2csv program to run against the floors in the same runs")
    parser.add_argument("--baseline", help="a single-threaded build (1.2's, static) to hold this one to, idle and "
                                           "busy")
    parser.add_argument("--node-modules", default=os.path.join(ROOT, "build", "test", "node", "node_modules"),
                        help="where npm installed @duckdb/node-api, for the Parquet section's queries")
    parser.add_argument("--parquet-only", action="store_true", help="only the Parquet section")
    parser.add_argument("--cores", type=int, help="run everything on the first N cores alone (DuckDB's threads too), "
                                                  "as on a machine of N cores")
    args = parser.parse_args()
    if args.cores:
        os.sched_setaffinity(0, set(sorted(os.sched_getaffinity(0))[:args.cores]))

    program, generator = build()
    work = args.keep or tempfile.mkdtemp(prefix="quorva2csv-bench-")
    os.makedirs(work, exist_ok=True)
    source = os.path.join(work, "source.tab")
    pages = max(1, int(args.megabytes * 1e6 / PAGE_BYTES))
    with open(source, "wb") as f:
        subprocess.run([generator, str(pages), "1900", "1"], stdout=f, check=True)
    size = os.path.getsize(source)

    print("machine: %s" % machine())
    print("source: %d pages, %.1f MB; %d runs each\n" % (pages, size / 1e6, args.runs))
    parquet_section(program, generator, work, args.runs, args.megabytes, args.node_modules)
    if args.parquet_only:
        if not args.keep:
            shutil.rmtree(work)
        return
    copy = os.path.join(work, "copy")
    source_floor = repeat(args.runs, ["cat", source], copy)
    # cat may copy file to file inside the kernel (copy_file_range), which no
    # program that reads and writes its bytes can do: also time the copy
    # through a pipe, where every byte crosses user space.
    def pipe_copy(path):
        return repeat(args.runs, ["sh", "-c", 'cat "$1" | cat', "sh", path], copy)[1]
    source_pipe = pipe_copy(source)
    rows = []
    for mode in ("day", "month", "year"):
        target = os.path.join(work, "target.%s.csv" % mode)
        command = [program, source, "-output", target, "-evaluate", mode]
        best, median = repeat(args.runs, command)
        peak = peak_memory(command)
        target_size = os.path.getsize(target)
        target_floor = repeat(args.runs, ["cat", target], copy)
        floor = source_floor[1] + target_floor[1]
        pipe_floor = source_pipe + pipe_copy(target)
        rows.append((mode, best, median, size / 1e6 / median, peak, target_size, floor, median / floor,
                     median / source_floor[1], pipe_floor, median / pipe_floor, sha256(target)))
    os.remove(copy)

    print("| mode | min s | median s | source MB/s | peak RSS KiB (goal < 2048) | target MB | copy floor s "
          "| ratio to floor | ratio to source copy | pipe floor s | ratio to pipe floor |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for mode, best, median, rate, peak, target_size, floor, ratio, source_ratio, pipe_floor, pipe_ratio, _ in rows:
        print("| %s | %.3f | %.3f | %.0f | %d %s | %.1f | %.3f | %.2f | %.2f | %.3f | %.2f |" % (
            mode, best, median, rate, peak, "met" if peak < 2048 else "NOT met", target_size / 1e6, floor, ratio,
            source_ratio, pipe_floor, pipe_ratio))
    print("\ncat of the source alone: median %.3f s; through a pipe %.3f s" % (source_floor[1], source_pipe))
    for row in rows:
        print("sha256 %s target: %s" % (row[0], row[-1]))

    print()
    if args.baseline:
        baseline = os.path.abspath(args.baseline)
        against_baseline(program, baseline, source, work, args.runs, "%.0f MB source" % (size / 1e6))
        small_source = os.path.join(work, "five.tab")
        with open(small_source, "wb") as f:
            subprocess.run([generator, str(int(5e6 / PAGE_BYTES)), "1900", "4"], stdout=f, check=True)
        against_baseline(program, baseline, small_source, work, 3 * args.runs, "5 MB source")
        one_offs(program, small_source, work, 3 * args.runs)
        os.remove(small_source)
    else:
        print("(no --baseline: CPU time and the busy machine against a single-threaded build not measured)\n")
    compared = {"this build": program}
    if args.compare:
        compared["compared"] = os.path.abspath(args.compare)
    floors(compared, source, work, args.runs)

    # Startup: one small page, against starting cat on it.
    one_page = os.path.join(work, "one.tab")
    with open(one_page, "wb") as f:
        subprocess.run([generator, "1", "1995", "3"], stdout=f, check=True)
    small = repeat(50, [program, one_page, "-output", os.path.join(work, "one.csv")])
    cat_small = repeat(50, ["cat", one_page], os.path.join(work, "one.copy"))
    print("\none page (%d bytes): quorva2csv median %.2f ms, cat median %.2f ms" % (
        os.path.getsize(one_page), small[1] * 1e3, cat_small[1] * 1e3))

    # A batch: 200 small station files into one folder in one run, against
    # 200 runs of one file each.
    batch = os.path.join(work, "batch")
    os.makedirs(batch, exist_ok=True)
    names = []
    for i in range(200):
        name = os.path.join(batch, "station%03d.tab" % i)
        with open(name, "wb") as f:
            subprocess.run([generator, "3", "1990", str(i + 1)], stdout=f, check=True)
        names.append(name)
    # Both ways write 200 new targets into an empty folder, in rounds that
    # take turns.
    one_out, many_out = os.path.join(work, "batch.out"), os.path.join(work, "batch.single")

    def empty(folder):
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                os.remove(os.path.join(folder, name))
        else:
            os.makedirs(folder)

    one_run, many = [], []
    for _ in range(max(3, args.runs // 3)):
        empty(one_out)
        seconds, status = timed([program, *names, "-output", one_out + "/", "-evaluate", "month"])
        if status != 0:
            sys.exit("failed (%d): the batch in one run" % status)
        one_run.append(seconds)
        empty(many_out)
        os.sync()
        start = time.perf_counter()
        for name in names:
            target = os.path.join(many_out, os.path.basename(name)[:-len(".tab")] + ".csv")
            if subprocess.run([program, name, "-output", target, "-evaluate", "month"],
                              stderr=subprocess.DEVNULL).returncode != 0:
                sys.exit("failed: %s" % name)
        many.append(time.perf_counter() - start)
    print("200 files of 3 pages into a folder: one run median %.3f s, 200 runs median %.3f s (%.1f %%)" % (
        statistics.median(one_run), statistics.median(many), 100 * statistics.median(one_run) / statistics.median(many)))
    for folder in (batch, one_out, many_out):
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)

    walk(program, generator, work, args.runs)

    # A source packed with gzip: the yearly records against unpacking alone
    # (gzip -dc to /dev/null), the floor of any program that reads it.
    packed = source + ".gz"
    with open(packed, "wb") as f:
        subprocess.run(["gzip", "-c", source], stdout=f, check=True)
    converted = repeat(args.runs, [program, packed, "-output", os.devnull, "-evaluate", "year"])
    unpacked = repeat(args.runs, ["gzip", "-dc", packed], os.devnull)
    print("gzip source (%.1f MB): quorva2csv -evaluate year median %.3f s, gzip -dc median %.3f s (ratio %s)" % (
        os.path.getsize(packed) / 1e6, converted[1], unpacked[1], goal_text(converted[1] / unpacked[1], 1.15)))

    if args.scaling:
        small_source = os.path.join(work, "small.tab")
        with open(small_source, "wb") as f:
            subprocess.run([generator, str(int(1e6 / PAGE_BYTES)), "1900", "2"], stdout=f, check=True)
        small_peak = peak_memory([program, small_source, "-output", os.devnull])
        big_pages = int(1e9 / PAGE_BYTES)
        feeder = subprocess.Popen([generator, str(big_pages), "1900", "3"], stdout=subprocess.PIPE)
        big_peak = peak_memory([program, "/dev/stdin", "-output", os.devnull], stdin=feeder.stdout)
        feeder.stdout.close()
        if feeder.wait() != 0:
            sys.exit("the generator failed")
        print("peak RSS (daily records): 1 MB source %d KiB, 1 GB source through a pipe %d KiB" % (
            small_peak, big_peak))

    if not args.keep:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)


if __name__ == "__main__":
    main()
