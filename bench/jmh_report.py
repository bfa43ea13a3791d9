#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Turns the JMH JSON results of bench/run-bench.sh into bench/RESULTS.md,
CSV files and the tab-separated data that bench/plots.gnuplot draws.

    jmh_report.py OUT RESULTS.md HEADER.md jdk17 jdk25 ...

OUT holds jmh-<jdk>.json, netty-<jdk>.txt, native.csv and overhead.txt;
the CSV and .dat files are written beside them. HEADER.md is copied to the
top of RESULTS.md."""

import csv
import json
import math
import re
import sys
from pathlib import Path

CANDIDATES = [
    ("pnxprocess", "pnxprocess"),
    ("floor", "floor"),
    ("allocateDirectInvokeCleaner", "allocateDirect+invokeCleaner"),
    ("allocateDirectGc", "allocateDirect+GC"),
    ("nettyNoCleaner", "netty-noCleaner"),
    ("ffmArena", "ffm-arena"),
]
SIZE_NAMES = {64: "64 B", 4096: "4 KiB", 65536: "64 KiB", 1048576: "1 MiB"}


def load(path):
    """{(class, method, params as a sorted tuple): (score, error, unit)}"""
    results = {}
    for run in json.loads(path.read_text()):
        cls, method = run["benchmark"].rsplit(".", 2)[-2:]
        params = tuple(sorted((run.get("params") or {}).items()))
        metric = run["primaryMetric"]
        error = metric["scoreError"]
        results[(cls, method, params)] = (metric["score"], 0.0 if error == "NaN" else float(error),
                                         metric["scoreUnit"])
    return results


def ratio(a, b):
    """a / b with its error, from the two relative errors in quadrature."""
    (sa, ea), (sb, eb) = a, b
    r = sa / sb
    return r, r * math.hypot(ea / sa, eb / sb)


def fmt(score, error, digits=1):
    return f"{score:.{digits}f} ± {error:.{digits}f}"


def report_jdk(out, jdk, results, targets):
    lines = []
    cycle = {}
    for (cls, method, params), (score, error, _) in results.items():
        if cls == "CycleBenchmark":
            cycle[(method, int(dict(params)["size"]))] = (score, error)
    sizes = sorted({s for _, s in cycle})
    present = [(m, n) for m, n in CANDIDATES if any((m, s) in cycle for s in sizes)]

    with open(out / f"cycles-{jdk}.csv", "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["jdk", "size", "candidate", "ns_per_cycle", "error_99.9"])
        for m, n in present:
            for s in sizes:
                if (m, s) in cycle:
                    w.writerow([jdk, s, n, f"{cycle[(m, s)][0]:.2f}", f"{cycle[(m, s)][1]:.2f}"])
    with open(out / f"cycles-{jdk}.dat", "w") as f:
        f.write("size\t" + "\t".join(n for _, n in present) + "\n")
        for s in sizes:
            f.write(str(s) + "\t" + "\t".join(f"{cycle[(m, s)][0]:.2f}" if (m, s) in cycle else "NaN"
                                              for m, _ in present) + "\n")

    lines.append("### Allocate + free cycle, ns (score ± JMH's 99.9% error)\n")
    lines.append("| size | " + " | ".join(n for _, n in present) + " | pnxprocess / floor |")
    lines.append("|---|" + "---:|" * (len(present) + 1))
    with open(out / f"ratios-{jdk}.csv", "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["jdk", "size", "pnxprocess_over_floor", "error", "cleaner_over_pnxprocess", "error"])
        for s in sizes:
            row = [fmt(*cycle[(m, s)]) if (m, s) in cycle else "-" for m, _ in present]
            lib_floor = ratio(cycle[("pnxprocess", s)], cycle[("floor", s)])
            cleaner = ratio(cycle[("allocateDirectInvokeCleaner", s)], cycle[("pnxprocess", s)])
            lines.append(f"| {SIZE_NAMES.get(s, s)} | " + " | ".join(row) + f" | {fmt(*lib_floor, 3)} |")
            w.writerow([jdk, s, f"{lib_floor[0]:.4f}", f"{lib_floor[1]:.4f}", f"{cleaner[0]:.3f}",
                        f"{cleaner[1]:.3f}"])
            targets.append((f"pnxprocess / floor at {SIZE_NAMES.get(s, s)}, {jdk}", "at most 1.10",
                            fmt(*lib_floor, 3), lib_floor[0] <= 1.10))
            if s == 1048576:
                targets.append((f"allocateDirect+invokeCleaner / pnxprocess at 1 MiB, {jdk}", "at least 15",
                                fmt(*cleaner, 1), cleaner[0] >= 15))
    worst = max((e / sc for sc, e in cycle.values() if sc), default=0)
    lines.append(f"\nLargest error here: {100 * worst:.1f}% of its score.\n")

    threads = {}
    for (cls, method, _), (score, error, _) in results.items():
        if cls == "ThreadsBenchmark":
            name, count = re.match(r"([a-z]+)(\d+)$", method).groups()
            threads[(name, int(count))] = (score, error)
    lines.append("### Threads: 64-byte cycles per µs, all threads together (score ± error)\n")
    lines.append("| candidate | 1 thread | 4 threads | 8 threads | 4 / 1 | 8 / 1 |")
    lines.append("|---|---:|---:|---:|---:|---:|")
    with open(out / f"threads-{jdk}.csv", "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["jdk", "candidate", "threads", "cycles_per_us", "error_99.9"])
        for name in ("pnxprocess", "floor"):
            for count in (1, 4, 8):
                w.writerow([jdk, name, count, f"{threads[(name, count)][0]:.4f}", f"{threads[(name, count)][1]:.4f}"])
            four, eight = ratio(threads[(name, 4)], threads[(name, 1)]), ratio(threads[(name, 8)], threads[(name, 1)])
            lines.append(f"| {name} | " + " | ".join(fmt(*threads[(name, c)], 3) for c in (1, 4, 8))
                         + f" | {fmt(*four, 2)} | {fmt(*eight, 2)} |")
            if name == "pnxprocess":
                targets.append((f"4-thread / 1-thread throughput, {jdk}", "at least 0.8", fmt(*four, 2),
                                four[0] >= 0.8))
                targets.append((f"8-thread / 1-thread throughput, {jdk}", "at least 0.6", fmt(*eight, 2),
                                eight[0] >= 0.6))
    lines.append("")

    outstanding = {}
    for (cls, method, params), (score, error, _) in results.items():
        if cls == "OutstandingBenchmark":
            outstanding[(method, int(dict(params)["outstanding"]))] = (score, error)
    counts = sorted({n for _, n in outstanding})
    lines.append("### With N blocks outstanding, ns per call (score ± error)\n")
    lines.append("| blocks outstanding | allocate + free of the newest | bytesAllocated | memstats to /dev/null |")
    lines.append("|---:|---:|---:|---:|")
    with open(out / f"outstanding-{jdk}.csv", "w", newline="") as f, open(out / f"outstanding-{jdk}.dat", "w") as dat:
        w = csv.writer(f)
        w.writerow(["jdk", "outstanding", "call", "ns_per_call", "error_99.9"])
        for n in counts:
            cells = []
            for call in ("cycle", "bytesAllocated", "memstats"):
                score, error = outstanding[(call, n)]
                w.writerow([jdk, n, call, f"{score:.2f}", f"{error:.2f}"])
                cells.append(fmt(score, error, 0))
            lines.append(f"| {n:,} | " + " | ".join(cells) + " |")
            dat.write(f"{n}\t{outstanding[('cycle', n)][0]:.2f}\t{outstanding[('bytesAllocated', n)][0]:.2f}\n")
    lines.append("")
    return lines


def native_section(out):
    lines = ["## Native: the registry's operations (Google Benchmark)\n",
             "| benchmark | ns per iteration (real) | items/s |", "|---|---:|---:|"]
    rows = list(csv.reader(l for l in (out / "native.csv").read_text().splitlines() if l.startswith('"BM_')
                           or l.startswith("name,")))
    header = rows[0]
    for row in rows[1:]:
        rec = dict(zip(header, row))
        items = rec.get("items_per_second", "")
        lines.append(f"| {rec['name']} | {float(rec['real_time']):.1f} | "
                     + (f"{float(items) / 1e6:.2f} M" if items else "") + " |")
    lines.append("")
    lines.append(f"Registry memory: `{(out / 'overhead.txt').read_text().strip()}`\n")
    return lines


def main():
    out, results_md, header, jdks = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3]), sys.argv[4:]
    targets = []
    body = []
    for jdk in jdks:
        results = load(out / f"jmh-{jdk}.json")
        body.append(f"## {jdk}: {(out / f'jvm-{jdk}.txt').read_text().strip()}\n")
        netty = out / f"netty-{jdk}.txt"
        if netty.exists():
            body.append(f"Netty here: `{netty.read_text().strip()}`\n")
        body += report_jdk(out, jdk, results, targets)
        body.append(f"![cycle by size, {jdk}](results/cycles-{jdk}.png)\n")
        body.append(f"![cost by blocks outstanding, {jdk}](results/outstanding-{jdk}.png)\n")
    overhead = re.search(r"overhead_bytes_per_block=([0-9.]+)", (out / "overhead.txt").read_text())
    if overhead:
        targets.append(("registry memory per outstanding block, 1,000,000 blocks", "at most 64 bytes",
                        f"{overhead.group(1)} bytes", float(overhead.group(1)) <= 64))

    text = [header.read_text().rstrip() + "\n", "## Targets\n", "| measure | target | result | met |",
            "|---|---|---|---|"]
    text += [f"| {m} | {t} | {r} | {'yes' if ok else 'no'} |" for m, t, r, ok in targets]
    text.append("")
    text += body
    text += native_section(out)
    results_md.write_text("\n".join(text) + "\n")


if __name__ == "__main__":
    main()
