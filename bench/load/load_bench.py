#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the load benchmark and writes its report: bench/run-load-bench.sh
calls it with the JDKs, the libraries' class paths and the compiled LoadMain.

    load_bench.py --main JAR --out DIR --report FILE.md --work DIR
                  --jdk 17=JAVA [--jdk-option 21=FLAG] ...
                  --library NAME=KIND=CLASSPATH ... [--rounds N] [--archives] ...

KIND is the call LoadMain makes: pnxprocess, least, zstd-jni, jna or
netty-epoll. Every library of kind pnxprocess is a candidate; one of kind
least is the least loader, the limit each candidate is measured against;
the others are its peers. Several candidates (a jar before and after a
change) are measured in the same rounds.

Each round runs, in a shuffled order, every JDK x case x library x variant
once, each process with a java.io.tmpdir and home of its own, made for it.
A library's load cost in a round is its Main with the call minus the same
Main without the call, in that round; the report gives medians over rounds
and, per round, the candidate's ratio to the least loader and to the peer
with the lowest median.
Classes are counted in separate rounds with -Xlog:class+load, whose
logging would slow the timed ones. The trace runs time the candidate's own
trace lines (-Dpnxprocess.debug=true) by the class loads around them.
With --archives each JDK is run a second time with an archive of the
application's classes, each JDK, case and library with its own, made by one
training run of the same process with the call before the rounds: a
dynamic AppCDS archive before JDK 25 (-XX:ArchiveClassesAtExit, then
-XX:SharedArchiveFile), JDK 25's AOT cache from 25 on (-XX:AOTCacheOutput,
then -XX:AOTCache). It measures; it asserts nothing."""

import argparse
import csv
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from collections import Counter, defaultdict
from pathlib import Path

KINDS = ("pnxprocess", "least", "zstd-jni", "jna", "netty-epoll")
CASES = ("bare", "logging")
VARIANTS = ("call", "nocall")
MAIN = "pnxload.LoadMain"
APPCDS, AOT = "AppCDS", "AOT cache"
# -Xlog:class+load lines, with or without the uptimenanos decorator.
CLASS_LINE = re.compile(r"^\[(?:(\d+)ns\])?.*?\[class,load\s*\] (\S+)")
HIDDEN_SUFFIX = re.compile(r"/0x[0-9a-f]+$")
# The line that the logging case logs, with the date line that java.util.logging puts before it.
APPLICATION_LOG = re.compile(r"^.*\nINFO: the application has started\n", re.M)


def arguments():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--main", required=True, help="the jar of LoadMain")
    p.add_argument("--out", required=True, help="the results directory: CSV, .dat, text")
    p.add_argument("--report", required=True, help="the Markdown report to write")
    p.add_argument("--work", required=True, help="where each process's tmpdir and home are made")
    p.add_argument("--jdk", action="append", default=[], help="NAME=JAVA, e.g. 17=/usr/bin/java")
    p.add_argument("--jdk-option", action="append", default=[], help="NAME=FLAG, one JVM flag for that JDK")
    p.add_argument("--library", action="append", default=[], help="NAME=KIND=CLASSPATH")
    p.add_argument("--describe", action="append", default=[],
                   help="NAME=TEXT, said of a library, of jdkNN or of the tree (tree=...)")
    p.add_argument("--cases", default=",".join(CASES))
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--class-rounds", type=int, default=3)
    p.add_argument("--trace-runs", type=int, default=10)
    p.add_argument("--seed", type=int, default=36)
    p.add_argument("--archives", action="store_true",
                   help="run each JDK also with an archive of the application's classes (AppCDS, or AOT from 25)")
    a = p.parse_args()
    a.jdks = dict(split_pair(j) for j in a.jdk)
    a.jdk_options = defaultdict(list)
    for option in a.jdk_option:
        name, flag = split_pair(option)
        a.jdk_options[name].append(flag)
    a.libraries = {}
    for library in a.library:
        name, rest = split_pair(library)
        kind, classpath = split_pair(rest)
        if kind not in KINDS:
            p.error(f"{library}: the kind must be one of {', '.join(KINDS)}")
        a.libraries[name] = (kind, classpath)
    a.descriptions = dict(split_pair(d) for d in a.describe)
    a.cases = [c for c in a.cases.split(",") if c]
    if not a.jdks or not a.libraries or any(c not in CASES for c in a.cases):
        p.error("name at least one JDK and one library, and cases from " + ", ".join(CASES))
    a.candidates = [n for n, (k, _) in a.libraries.items() if k == "pnxprocess"]
    a.references = [n for n, (k, _) in a.libraries.items() if k == "least"]
    a.peers = [n for n, (k, _) in a.libraries.items() if k not in ("pnxprocess", "least")]
    a.names = a.candidates + a.references + a.peers
    # Each archived JDK comes right after its own: {"17 AppCDS": ("17", "AppCDS")}.
    a.archived = {}
    if a.archives:
        jdks = {}
        for name, java in a.jdks.items():
            jdks[name] = java
            mode = AOT if name.isdigit() and int(name) >= 25 else APPCDS
            jdks[f"{name} {mode}"] = java
            a.archived[f"{name} {mode}"] = (name, mode)
            how = ("a dynamic AppCDS archive (`-XX:ArchiveClassesAtExit`, then `-XX:SharedArchiveFile`)"
                   if mode == APPCDS else "an AOT cache (`-XX:AOTCacheOutput`, then `-XX:AOTCache`)")
            a.descriptions[f"jdk{name} {mode}"] = (f"JDK {name} with {how} of the application's classes, its own"
                                                   " for each case and library, made by one training run"
                                                   " of the same Main with the call")
        a.jdks = jdks
    return a


def split_pair(text):
    name, sep, value = text.partition("=")
    if not sep or not name:
        raise SystemExit(f"expected NAME=VALUE, got {text!r}")
    return name, value


class Runner:
    def __init__(self, a):
        self.a = a
        self.work = Path(a.work)
        self.work.mkdir(parents=True, exist_ok=True)
        self.stderr_seen = {}

    def options(self, jdk, case, library, stage="use"):
        """The JVM's flags for jdk, and for an archived one the archive's, to make it (stage train), use it
        (use) or use it or fail (check)."""
        if jdk not in self.a.archived:
            return list(self.a.jdk_options[jdk])
        base, mode = self.a.archived[jdk]
        archive = self.work / "archives" / f"{base}-{case}-{library}.{'jsa' if mode == APPCDS else 'aot'}"
        options = [o for o in self.a.jdk_options[base] if not o.startswith("-XX:SharedArchiveFile=")]
        if mode == APPCDS:
            # A dynamic archive lies on the JDK's archive: the default one, or the one named for a runtime
            # that has none.
            layers = [o.partition("=")[2] for o in self.a.jdk_options[base] if o.startswith("-XX:SharedArchiveFile=")]
            if stage == "train":
                archive.parent.mkdir(exist_ok=True)
                return options + [f"-XX:SharedArchiveFile={l}" for l in layers] + [f"-XX:ArchiveClassesAtExit={archive}"]
            return options + [f"-XX:SharedArchiveFile={':'.join(layers + [str(archive)])}"] \
                + (["-Xshare:on"] if stage == "check" else [])
        if stage == "train":
            archive.parent.mkdir(exist_ok=True)
            return options + [f"-XX:AOTCacheOutput={archive}"]
        return options + [f"-XX:AOTCache={archive}"] + (["-XX:AOTMode=on"] if stage == "check" else [])

    def make_archives(self):
        """Each archived JDK, case and library's archive, by one training run, then one run that must map it."""
        for jdk in self.a.archived:
            for case in self.a.cases:
                for library in self.a.libraries:
                    self.run(jdk, case, library, "call", stage="train")
                    self.run(jdk, case, library, "call", stage="check")
        if self.a.archived:
            print(f"made {len(self.a.archived) * len(self.a.cases) * len(self.a.libraries)} archives", flush=True)

    def run(self, jdk, case, library, variant, extra=(), keep_stderr=False, count_classes=False, stage="use"):
        """One process: its wall time, CPU time, the call's time and memory, and what it left behind."""
        kind, classpath = self.a.libraries[library]
        scratch = Path(tempfile.mkdtemp(prefix="run-", dir=self.work))
        tmp, home = scratch / "tmp", scratch / "home"
        tmp.mkdir(mode=0o700)
        home.mkdir(mode=0o700)
        if count_classes:
            extra = [*extra, f"-Xlog:class+load:file={scratch / 'classes.log'}"]
        argv = [self.a.jdks[jdk], *self.options(jdk, case, library, stage), f"-Djava.io.tmpdir={tmp}",
                f"-Duser.home={home}",
                *extra, "-cp", f"{self.a.main}:{classpath}", MAIN, kind, case, variant]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "TMPDIR": str(tmp),
               "LANG": "C.UTF-8"}
        with open(scratch / "out", "wb") as out, open(scratch / "err", "wb") as err:
            start = time.perf_counter_ns()
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                                       cwd=home)
            _, status, usage = os.wait4(process.pid, 0)
            wall = time.perf_counter_ns() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        stdout = (scratch / "out").read_text(errors="replace")
        stderr = (scratch / "err").read_text(errors="replace")
        fields = dict(re.findall(r"(\w+)=(-?\d+)", stdout))
        if process.returncode != 0 or "call_ns" not in fields:
            raise SystemExit(f"FAIL: {' '.join(argv)} exited {process.returncode}:\n{stdout}{stderr}")
        left_files = sum(len(files) for d in (tmp, home) for _, _, files in os.walk(d))
        left_dirs = sum(len(dirs) for d in (tmp, home) for _, dirs, _ in os.walk(d))
        names = None
        if count_classes:
            lines = (scratch / "classes.log").read_text().splitlines()
            names = [m.group(2) for m in map(CLASS_LINE.match, lines) if m]
        key = (jdk, case, library, variant)
        if key not in self.stderr_seen and not extra and stage == "use":
            self.stderr_seen[key] = APPLICATION_LOG.sub("", stderr.replace(str(scratch), "$RUN"))
        shutil.rmtree(scratch)
        row = {"jdk": jdk, "case": case, "library": library, "variant": variant,
               "wall_ms": wall / 1e6, "cpu_ms": (usage.ru_utime + usage.ru_stime) * 1e3,
               "call_ms": int(fields["call_ns"]) / 1e6, "hwm_kb": int(fields["hwm_kb"]),
               "rss_kb": int(fields["rss_kb"]), "left_files": left_files, "left_dirs": left_dirs,
               "names": names}
        if keep_stderr:
            row["stderr"] = stderr
            row["scratch"] = str(scratch)
        return row


def machine_load():
    """The 1-minute load average, and the commands whose processes have used a tenth of a CPU or more."""
    load = os.getloadavg()[0]
    try:
        ps = subprocess.run(["ps", "-eo", "pcpu=,comm="], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return load, Counter()
    busy = Counter()
    for line in ps.splitlines():
        share, _, command = line.strip().partition(" ")
        if command.strip() != "ps" and float(share or 0) >= 10:
            busy[command.strip()] += float(share)
    return load, busy


def measure(a, runner):
    rng = random.Random(a.seed)
    cells = [(j, c, l, v) for j in a.jdks for c in a.cases for l in a.libraries for v in VARIANTS]
    runner.make_archives()
    classes = []
    for r in range(a.class_rounds):
        order = cells[:]
        rng.shuffle(order)
        for jdk, case, library, variant in order:
            row = runner.run(jdk, case, library, variant, count_classes=True)
            row["round"] = r
            classes.append(row)
        print(f"class round {r + 1}/{a.class_rounds} done", flush=True)
    runs, loads = [], []
    for r in range(a.rounds):
        order = cells[:]
        rng.shuffle(order)
        load, busy = machine_load()
        loads.append((load, busy))
        started = time.monotonic()
        for jdk, case, library, variant in order:
            row = runner.run(jdk, case, library, variant)
            row["round"] = r
            runs.append(row)
        print(f"round {r + 1}/{a.rounds}: {len(order)} processes in {time.monotonic() - started:.1f} s,"
              f" load average {load:.1f}", flush=True)
    traces = []
    for r in range(a.trace_runs):
        # Not with an AOT cache, which loads the marker classes with the others before main.
        for jdk in [j for j in a.jdks if a.archived.get(j, (None, None))[1] != AOT]:
            for case in a.cases:
                for library in a.candidates:
                    flags = ["-Dpnxprocess.debug=true", "-Xlog:class+load:stderr:uptimenanos,tags"]
                    row = runner.run(jdk, case, library, "call", keep_stderr=True, extra=flags)
                    traces.append((jdk, case, library, timeline(row["stderr"], row["scratch"])))
    return runs, classes, traces, loads


def timeline(stderr, scratch):
    """[(step, ms since the call began, classes loaded since the step before)], from one trace run."""
    steps, last_ns, pending, loaded = [], None, [], 0
    start = None
    for line in stderr.splitlines():
        m = CLASS_LINE.match(line)
        if m and m.group(1):
            ns, name = int(m.group(1)), m.group(2)
            for step, before in pending:  # a trace line lies between the class loads around it
                steps.append([step, (before + ns) / 2, loaded])
                loaded = 0
            pending = []
            if name == "pnxload.LoadMain$BeforeCall":
                start, loaded, steps = ns, 0, []
            elif name == "pnxload.LoadMain$AfterCall" and start is not None:
                steps.append(["the call returns", ns, loaded])
                break
            elif start is not None:
                loaded += 1
            last_ns = ns
        elif line.startswith("pnxprocess: ") and start is not None:
            pending.append((normalise(line[len("pnxprocess: "):], scratch), last_ns))
    if start is None:
        return []
    return [(step, (ns - start) / 1e6, n) for step, ns, n in steps]


def normalise(step, scratch):
    """A trace line without what differs from run to run: paths, the jar's URL, the directory's suffix."""
    step = step.replace(scratch + "/tmp", "TMPDIR")
    step = re.sub(r"jar:file:\S+!", "jar:…!", step)
    step = re.sub(r"pnxprocess-\d+", "pnxprocess-N", step)
    step = re.sub(r"\d{4}-\d\d-\d\dT[\d:.]+Z", "TIME", step)
    return step if len(step) <= 90 else step[:89] + "…"


# ---------------------------------------------------------------- statistics

def median(values):
    return statistics.median(values) if values else float("nan")


def quartiles(values):
    if len(values) < 2:
        return (values[0], values[0]) if values else (float("nan"), float("nan"))
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


def per_round(runs, metric):
    """{(jdk, case, library): {round: call's metric - nocall's metric}}, and the call's own values."""
    by = defaultdict(dict)
    for row in runs:
        by[(row["jdk"], row["case"], row["library"], row["round"])][row["variant"]] = row[metric]
    added, own = defaultdict(dict), defaultdict(dict)
    for (jdk, case, library, r), v in by.items():
        if "call" in v and "nocall" in v:
            added[(jdk, case, library)][r] = v["call"] - v["nocall"]
            own[(jdk, case, library)][r] = v["call"]
    return added, own


def class_counts(classes):
    """{(jdk, case, library): {round: classes added}}, and {(jdk, case, library): Counter of added names}."""
    by = defaultdict(dict)
    for row in classes:
        by[(row["jdk"], row["case"], row["library"], row["round"])][row["variant"]] = row["names"]
    added, names = defaultdict(dict), {}
    for (jdk, case, library, r), v in by.items():
        if "call" in v and "nocall" in v:
            added[(jdk, case, library)][r] = len(v["call"]) - len(v["nocall"])
            if (jdk, case, library) not in names:
                call = Counter(HIDDEN_SUFFIX.sub("", n) for n in v["call"])
                nocall = Counter(HIDDEN_SUFFIX.sub("", n) for n in v["nocall"])
                names[(jdk, case, library)] = call - nocall
    return added, names


# ---------------------------------------------------------------- report

def fmt(value, digits):
    return "n/a" if value != value else f"{value:,.{digits}f}"


def ratio_cell(values, a, jdk, case, candidate, reference=None):
    """The candidate's per-round ratio to reference, or else to the peer with the lowest median: median
    [quartiles], halves, rounds ahead."""
    if reference is None:
        medians = {p: median(list(values[(jdk, case, p)].values())) for p in a.peers if values.get((jdk, case, p))}
        if not medians or not values.get((jdk, case, candidate)):
            return "n/a"
        best = min(medians, key=medians.get)
        named = f" {best}"
    elif not values.get((jdk, case, candidate)) or not values.get((jdk, case, reference)):
        return "n/a"
    else:
        best, named = reference, ""   # the column says which
    ours, theirs = values[(jdk, case, candidate)], values[(jdk, case, best)]
    both = [r for r in ours if r in theirs]
    # A difference of two noisy processes can come out at or below zero; no ratio is taken to that.
    ratios = [ours[r] / theirs[r] for r in both if theirs[r] > 0]
    ahead = sum(1 for r in both if ours[r] < theirs[r])
    if not ratios:
        return f"n/a{' (' + best + ')' if named else ''}, ahead in {ahead} of {len(both)}"
    low, high = quartiles(ratios)
    skipped = ""
    if len(ratios) < len(both):
        skipped = f" ({plural(len(both) - len(ratios), 'round')} with {best} at or below 0 left out)"
    # The medians of the first and the second half of the rounds tell how steady the median is.
    halves = ""
    if len(both) >= 4:
        middle = sorted(both)[len(both) // 2]
        first = [ours[r] / theirs[r] for r in both if theirs[r] > 0 and r < middle]
        second = [ours[r] / theirs[r] for r in both if theirs[r] > 0 and r >= middle]
        if first and second:
            halves = f", halves {median(first):.2f} and {median(second):.2f}"
    return (f"{median(ratios):.2f}×{named} [{low:.2f}–{high:.2f}]{halves}, ahead in {ahead} of {len(both)}"
            f"{skipped}")


def plural(n, word):
    return f"{n} {word}" if n == 1 else f"{n} {word}s"


def table(a, title, values, digits, scale=1.0, extra=None, note=""):
    """One table: a row per JDK and case, a column per library, then each candidate's ratio to the least
    loader and to the best peer."""
    names = a.names
    lines = [f"### {title}", ""]
    if note:
        lines += [note, ""]
    ratios = [(c, r) for c in a.candidates for r in a.references] + [(c, None) for c in a.candidates]
    head = ["JDK", "case"] + names + [f"{c} / {r or 'best peer'}, per round" for c, r in ratios]
    lines.append("| " + " | ".join(head) + " |")
    lines.append("|---|---|" + "---:|" * len(names) + "---|" * len(ratios))
    for jdk in a.jdks:
        for case in a.cases:
            cells = [jdk, case]
            for name in names:
                v = list(values.get((jdk, case, name), {}).values())
                cell = fmt(median(v) * scale, digits)
                if extra:
                    cell += extra(jdk, case, name)
                cells.append(cell)
            cells += [ratio_cell(values, a, jdk, case, c, r) for c, r in ratios]
            lines.append("| " + " | ".join(cells) + " |")
    return lines + [""]


def archive_table(a, call, wall):
    """What each JDK's archive of the application's classes takes off the call and the load cost, per round."""
    lines = ["### What an archive of the application's classes takes off, ms", "",
             "Each cell: the median without the archive → with it, and what it takes off, within each round:"
             " the median [quartiles] of the one minus the other. The archive holds the application's classes"
             " as its training run loaded them: an AOT cache (JDK 25) also loads and links them before main,"
             " so it takes their loading out of the call and the load cost but not off the process's start.", "",
             "| JDK | case | figure | " + " | ".join(a.names) + " |",
             "|---|---|---|" + "---:|" * len(a.names)]
    for jdk, (base, _) in a.archived.items():
        for case in a.cases:
            for figure, values in (("the call", call), ("load cost", wall)):
                cells = [jdk, case, figure]
                for name in a.names:
                    plain, archived = values.get((base, case, name), {}), values.get((jdk, case, name), {})
                    off = [plain[r] - archived[r] for r in plain if r in archived]
                    if not off:
                        cells.append("n/a")
                        continue
                    low, high = quartiles(off)
                    cells.append(f"{fmt(median(list(plain.values())), 1)} → {fmt(median(list(archived.values())), 1)}:"
                                 f" {fmt(median(off), 1)} [{fmt(low, 1)}–{fmt(high, 1)}]")
                lines.append("| " + " | ".join(cells) + " |")
    return lines + [""]


def write_dat(path, a, values, scale=1.0):
    """The medians and quartiles for bench/load/plot.gnuplot: a row per JDK and case, three columns a library."""
    names = a.names
    with open(path, "w") as f:
        f.write("group\t" + "\t".join(f"{n}\t{n}-low\t{n}-high" for n in names) + "\n")
        for jdk in a.jdks:
            for case in a.cases:
                cells = []
                for name in names:
                    v = [x * scale for x in values.get((jdk, case, name), {}).values()]
                    low, high = quartiles(v) if v else (float("nan"),) * 2
                    cells += [f"{median(v):.3f}", f"{low:.3f}", f"{high:.3f}"]
                f.write(f"JDK {jdk} {case}\t" + "\t".join(cells) + "\n")


def trace_tables(a, traces):
    lines = []
    grouped = defaultdict(list)
    for jdk, case, library, steps in traces:
        if steps:
            grouped[(jdk, case, library)].append(steps)
    for (jdk, case, library), runs in grouped.items():
        # The steps of the most common sequence, so that the medians line up.
        shapes = Counter(tuple(s for s, _, _ in steps) for steps in runs)
        shape, count = shapes.most_common(1)[0]
        same = [steps for steps in runs if tuple(s for s, _, _ in steps) == shape]
        lines += [f"#### {library}, JDK {jdk}, {case} ({count} of {len(runs)} runs traced the same steps)", "",
                  "| trace line (paths shortened) | ms since the call began | ms since the line before |"
                  " classes loaded since the line before |",
                  "|---|---:|---:|---:|"]
        previous = 0.0
        for i, step in enumerate(shape):
            at = median([steps[i][1] for steps in same])
            loaded = median([steps[i][2] for steps in same])
            lines.append(f"| {step.replace('|', '/')} | {at:.1f} | {at - previous:.1f} | {loaded:.0f} |")
            previous = at
        lines.append("")
    return lines


def report(a, runs, classes, traces, loads, stderr_seen):
    out = Path(a.out)
    out.mkdir(parents=True, exist_ok=True)
    with open(out / "runs.csv", "w", newline="") as f:
        fields = ["round", "jdk", "case", "library", "variant", "wall_ms", "cpu_ms", "call_ms", "hwm_kb", "rss_kb",
                  "left_files", "left_dirs"]
        w = csv.DictWriter(f, fieldnames=fields, extrasaction="ignore")
        w.writeheader()
        for row in runs:
            w.writerow({k: f"{v:.3f}" if isinstance(v, float) else v for k, v in row.items()})
    wall, _ = per_round(runs, "wall_ms")
    cpu_added, cpu = per_round(runs, "cpu_ms")
    _, call = per_round(runs, "call_ms")
    hwm, _ = per_round(runs, "hwm_kb")
    rss, _ = per_round(runs, "rss_kb")
    _, left_files = per_round(runs, "left_files")
    _, left_dirs = per_round(runs, "left_dirs")
    added_classes, added_names = class_counts(classes)
    with open(out / "classes-added.csv", "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["jdk", "case", "library", "package", "classes"])
        for (jdk, case, library), names in sorted(added_names.items()):
            packages = Counter()
            for name, n in names.items():
                packages[name.rsplit(".", 1)[0] if "." in name else "(none)"] += n
            for package, n in sorted(packages.items(), key=lambda x: (-x[1], x[0])):
                w.writerow([jdk, case, library, package, n])
    write_dat(out / "load-cost.dat", a, wall)
    write_dat(out / "cpu.dat", a, cpu_added)
    write_dat(out / "classes.dat", a, added_classes)
    write_dat(out / "rss.dat", a, hwm, scale=1 / 1024)

    rounds = len({row["round"] for row in runs})
    load_values = [l for l, _ in loads]
    busy = Counter()
    for _, b in loads:
        busy.update(b)
    lines = ["# The load, side by side", ""]
    lines.append(f"Measured {time.strftime('%Y-%m-%d', time.gmtime())} on {os.cpu_count()} cores"
                 f" ({cpu_model()}), Linux {platform.release()}, {mem_total()}, by `bench/run-load-bench.sh`:"
                 f" {plural(rounds, 'interleaved round')}, each running every JDK, case, library and variant"
                 f" once in a shuffled order, every process with a `java.io.tmpdir` and home of its own, made"
                 f" for it; {plural(a.class_rounds, 'more round')} counted the classes. The machine was shared:"
                 f" the 1-minute load average at the rounds' starts was {fmt(min(load_values, default=float('nan')), 1)} to"
                 f" {fmt(max(load_values, default=float('nan')), 1)} (median {fmt(median(load_values), 1)})"
                 + (", with " + ", ".join(f"`{c}`" for c, _ in busy.most_common(8))
                    + " among the commands whose processes had used a tenth of a CPU or more, over their"
                      " lives so far." if busy else ".")
                 + " Compare only the ratios within a round."
                 + (f" The script ran from the tree at {a.descriptions['tree']}." if "tree" in a.descriptions else ""))
    lines.append("")
    lines.append("Libraries (the pnxprocess jars under test, the least loader, then the peers; each call is"
                 " the first that needs its native; each Main runs from a jar of its own, the library's jars"
                 " after it on the class path):")
    lines.append("")
    calls = {"pnxprocess": "`ProcessManipulation.getPID()`", "least": "`LeastLoader.value()`",
             "zstd-jni": "`Zstd.defaultCompressionLevel()`",
             "jna": "`Native.getLastError()`", "netty-epoll": "`Epoll.isAvailable()`"}
    for name in a.names:
        kind, _ = a.libraries[name]
        text = a.descriptions.get(name, "")
        lines.append(f"- {name}: {calls[kind]}{'; ' + text if text else ''}")
    lines.append("")
    lines.append("JDKs: " + "; ".join(f"{j}: {a.descriptions.get('jdk' + j, a.jdks[j])}" for j in a.jdks) + ".")
    lines.append("")
    lines.append("Cases: `bare`, a Main that does nothing else; `logging`, a Main that has logged one line"
                 " through `java.util.logging` before the timed part, as a server has. Every figure is a"
                 " median over rounds; \"best peer\" is the peer with the lowest median of that figure, and"
                 " the ratio to it, as the ratio to the least loader, is taken within each round: its median,"
                 " [quartiles], its medians over the"
                 " first and the second half of the rounds, and the rounds in which the candidate was lower. The raw runs are in"
                 f" [`{rel(a, 'runs.csv')}`]({rel(a, 'runs.csv')}), the classes each load adds, by package,"
                 f" in [`classes-added.csv`]({rel(a, 'classes-added.csv')}).")
    lines.append("")
    lines.append(f"![load cost, CPU, classes and memory added]({rel(a, 'load.png')})")
    lines.append("")
    lines += table(a, "Load cost, ms", wall, 1,
                   note="The Main with the call minus the same Main without it, whole processes timed from"
                        " the outside, in the same round.")
    lines += table(a, "The call itself, ms", call, 1,
                   note="The first call's time inside the process (`System.nanoTime` around it), which"
                        " includes the library's class initialisation and load but not what the JVM does"
                        " after it, such as compiling and exiting.")
    lines += table(a, "CPU time added, ms", cpu_added, 1,
                   extra=lambda j, c, n: f" ({fmt(median(list(cpu[(j, c, n)].values())), 0)})",
                   note="User and system time of the whole process, all its threads, with the call minus"
                        " without it; in brackets the whole process's with the call.")
    lines += table(a, "Classes loaded by the call", added_classes, 0,
                   note="Lines of `-Xlog:class+load` with the call minus without it, hidden classes"
                        " (lambda forms, generated method handles) among them.")
    lines += table(a, "Resident memory added, MB", hwm, 1, scale=1 / 1024,
                   extra=lambda j, c, n: f" ({fmt(median(list(rss[(j, c, n)].values())) / 1024, 1)})",
                   note="The peak resident set (VmHWM), read at the end of main, with the call minus"
                        " without it; in brackets the same for the resident set at that point (VmRSS).")
    left = defaultdict(set)
    for key in left_files:
        left[key[2]].add((max(left_files[key].values()), max(left_dirs[key].values())))
    lines.append("Left in the process's tmpdir and home after it exited, at most, in any run: "
                 + "; ".join(f"{n}: " + " or ".join(f"{f} files and {d} directories" for f, d in sorted(v))
                             for n, v in sorted(left.items())) + ".")
    lines.append("")
    if a.archived:
        lines += archive_table(a, call, wall)
    if traces:
        lines += ["## Where the candidate's load goes", "",
                  f"{a.trace_runs} runs a JDK and case with `-Dpnxprocess.debug=true` and"
                  " `-Xlog:class+load:stderr:uptimenanos,tags`: each trace line is placed half way between the"
                  " class loads printed around it (so lines with no class load between them share a time),"
                  " the call's start and end by the loads of two marker classes. The logging of every class"
                  " slows the load, so these times run above the tables'; their shares are what counts.", ""]
        lines += trace_tables(a, traces)
    printed = [(k, v) for k, v in sorted(stderr_seen.items()) if k[3] == "call" and v.strip()
               and v != stderr_seen.get((k[0], k[1], k[2], "nocall"))]
    if printed:
        lines += ["## What the calls printed", "",
                  "Standard error of the first run with the call, where it differs from the run without it:", ""]
        for (jdk, case, library, _), text in printed:
            lines += [f"- {library}, JDK {jdk}, {case}:", "", "  ```"]
            lines += ["  " + l for l in text.strip().splitlines()[:12]]
            lines += ["  ```", ""]
    Path(a.report).write_text("\n".join(lines).rstrip() + "\n")


def rel(a, name):
    """A results file as the report links it, relative to the report's directory."""
    target = Path(a.out).resolve() / name
    return os.path.relpath(target, Path(a.report).resolve().parent)


def cpu_model():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def mem_total():
    try:
        for line in Path("/proc/meminfo").read_text().splitlines():
            if line.startswith("MemTotal:"):
                return f"{int(line.split()[1]) / 1024 / 1024:.0f} GB of memory"
    except OSError:
        pass
    return "memory unknown"


def main():
    a = arguments()
    runner = Runner(a)
    runs, classes, traces, loads = measure(a, runner)
    report(a, runs, classes, traces, loads, runner.stderr_seen)
    print(f"wrote {a.report} and {a.out}")


if __name__ == "__main__":
    sys.exit(main())
