#!/usr/bin/env python3
"""Measures quorva2csv against the cost of copying its bytes.

Builds the Release binary, writes a source of about --megabytes MB with the
deterministic generator, then for each mode prints the wall time (minimum and
median of --runs runs), the source throughput, the peak resident memory and the
ratio to the copy floor measured in the same run: the time `cat` takes to copy
the source to a file plus the time it takes to copy a file of the target's size.
A copy of the source packed with gzip is timed against `gzip -dc` of it.
Then each mode against its floor in interleaved runs (reading the source in
64 KiB blocks; for the daily mode also writing its target in 4096-byte
blocks). It also times 200 small files converted into a folder in one run against 200
runs. With --scaling it also compares the peak memory for a 1 MB and a 1 GB
source (the latter streamed through a pipe, so it needs no disk).

    python3 bench/benchmark.py [--megabytes 100] [--runs 9] [--scaling] [--keep DIR] [--compare PROGRAM]
"""
import argparse
import hashlib
import os
import platform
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


def peak_memory(argv, stdin=None):
    """Peak resident KiB of argv, measured by GNU time: a child forked from
    this Python process would count Python's own pages too."""
    if not os.path.exists(GNU_TIME):
        return 0
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run([GNU_TIME, "-f", "%M", "-o", report.name, *argv], stdin=stdin, stderr=subprocess.DEVNULL,
                       check=True)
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
    return "%s, %d cores, %s" % (cpu, os.cpu_count(), platform.platform())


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
    print("| program | mode | median s | floor | floor s | ratio to floor |")
    print("|---|---|---|---|---|---|")
    for label in programs:
        for mode in ("day", "month", "year"):
            floor, name = (daily, "read + write 4 KiB") if mode == "day" else (read, "read 64 KiB")
            median = statistics.median(times[(label, mode)])
            print("| %s | %s | %.3f | %s | %.3f | %.2f |" % (label, mode, median, name, floor, median / floor))
    for path in list(targets.values()) + [copy]:
        os.remove(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--megabytes", type=float, default=100)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--scaling", action="store_true", help="also peak memory for 1 MB and 1 GB sources")
    parser.add_argument("--keep", help="folder for the source and targets (default: a temporary one)")
    parser.add_argument("--compare", help="another quorva2csv program to run against the floors in the same runs")
    args = parser.parse_args()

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

    print("| mode | min s | median s | source MB/s | peak RSS KiB | target MB | copy floor s | ratio to floor "
          "| ratio to source copy | pipe floor s | ratio to pipe floor |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for mode, best, median, rate, peak, target_size, floor, ratio, source_ratio, pipe_floor, pipe_ratio, _ in rows:
        print("| %s | %.3f | %.3f | %.0f | %d | %.1f | %.3f | %.2f | %.2f | %.3f | %.2f |" % (
            mode, best, median, rate, peak, target_size / 1e6, floor, ratio, source_ratio, pipe_floor, pipe_ratio))
    print("\ncat of the source alone: median %.3f s; through a pipe %.3f s" % (source_floor[1], source_pipe))
    for row in rows:
        print("sha256 %s target: %s" % (row[0], row[-1]))

    print()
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

    # A source packed with gzip: the yearly records against unpacking alone
    # (gzip -dc to /dev/null), the floor of any program that reads it.
    packed = source + ".gz"
    with open(packed, "wb") as f:
        subprocess.run(["gzip", "-c", source], stdout=f, check=True)
    converted = repeat(args.runs, [program, packed, "-output", os.devnull, "-evaluate", "year"])
    unpacked = repeat(args.runs, ["gzip", "-dc", packed], os.devnull)
    print("gzip source (%.1f MB): quorva2csv -evaluate year median %.3f s, gzip -dc median %.3f s (ratio %.2f)" % (
        os.path.getsize(packed) / 1e6, converted[1], unpacked[1], converted[1] / unpacked[1]))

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
