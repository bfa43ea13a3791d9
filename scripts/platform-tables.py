#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the docs' tables of platforms from platforms.tsv.

    platform-tables.py           rewrites each table in README.md and docs/platforms.md
    platform-tables.py --check   changes nothing; fails, naming the command, where one differs

Each table sits between a line "<!-- platforms.tsv: NAME -->" and the next
blank line; NAME says which table it is.
"""
import difflib
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ["README.md", "docs/platforms.md"]
COMMAND = "python3 scripts/platform-tables.py"
# Debian's suites by their numbers, for "Debian 12's".
DEBIAN = {"bullseye": 11, "bookworm": 12, "trixie": 13, "forky": 14, "duke": 15}
# What the processors half runs in the root's JVM, by root_junit.
JUNIT = {"all": "the JUnit suite",
         "natives": "the classes of the JUnit suite that call the natives, plain and under `-Xcheck:jni`,"}
# Whose qemu runs it, by qemu_from: this machine's, or that of a Debian root.
QEMU_FROM = {"": "", "trixie": "Debian 13's "}


def rows():
    """The table's rows, read by the scripts' one reader of it, scripts/platforms.sh."""
    def read(*names):
        command = 'pnx_platforms "$@"' if names else "pnx_platform_columns"
        done = subprocess.run(["bash", "-c", '. "$0" && ' + command, str(ROOT / "scripts/platforms.sh"), *names],
                              stdout=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit("scripts/platforms.sh could not read platforms.tsv")
        return done.stdout.splitlines()
    columns = read()
    return [{c: ("" if v == "-" else v) for c, v in zip(columns, line.split("\t"))} for line in read(*columns)]


def glibc_built_against(row):
    return re.search(r"\.(\d+\.\d+)$", row["zig_target"]).group(1) if row["libc"] == "glibc" else ""


def oldest(row):
    if row["libc"] == "musl":
        return "musl"
    if row["libc"] != "glibc":
        return "—"
    built = glibc_built_against(row)
    if built != row["glibc_floor"]:
        return f"{row['glibc_floor']} (built against {built}, with no symbol above {row['glibc_floor']})"
    return row["glibc_floor"]


def root_jvm(row):
    feature = re.match(r"openjdk-(\d+)-", row["root_jvm"]).group(1)
    return f"Debian {DEBIAN[row['root_suite']]}'s {row['debian_arch']} OpenJDK {feature}"


def under_qemu(row):
    return f"under {QEMU_FROM[row['qemu_from']]}`{row['qemu']}`"


def tested(row):
    if row["tested"]:
        return row["tested"]
    if row["qemu"]:
        return f"{JUNIT[row['root_junit']]} in {root_jvm(row)}, {under_qemu(row)}"
    return f"the JUnit suite, plain and under `-Xcheck:jni`, in {root_jvm(row)}, natively in its root"


def readme(table):
    lines = ["| folder | `os.arch` | processor | oldest glibc | how it is tested |", "|---|---|---|---|---|"]
    for row in table:
        arches = ", ".join(f"`{a}`" for a in row["os_arch"].split(",")) + (", on musl" if row["libc"] == "musl" else "")
        lines.append(f"| `{row['folder']}` | {arches} | {row['processor']} | {oldest(row)} | {tested(row)} |")
    return lines


def processors(table):
    lines = ["| folder | zig target | stripped with | Debian root and JVM | run |", "|---|---|---|---|---|"]
    for row in table:
        if not row["root_suite"]:
            continue
        strip = row["strip"] or (row["binutils"] + "strip" if row["binutils"] else "")
        strip = f"`{strip}`" if strip else "this machine's `strip`"
        run = under_qemu(row) if row["qemu"] else "natively"
        if row["root_junit"] == "natives":
            run += ", the part of the suite named `natives`"
        lines.append(f"| `{row['folder']}` | `{row['zig_target']}` | {strip} | Debian {DEBIAN[row['root_suite']]}, "
                     f"`{row['root_jvm']}` | {run} |")
    return lines


TABLES = {"README": readme, "processors": processors}


def render(text, table, name):
    out, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        out.append(lines[i])
        marker = re.fullmatch(r"<!-- platforms\.tsv: (\w+) -->", lines[i])
        i += 1
        if marker:
            if marker.group(1) not in TABLES:
                sys.exit(f"{name}: no table is called {marker.group(1)}")
            out.extend(TABLES[marker.group(1)](table))
            while i < len(lines) and lines[i].strip():
                i += 1
    return "\n".join(out)


def main():
    check = sys.argv[1:] == ["--check"]
    if sys.argv[1:] not in ([], ["--check"]):
        sys.exit(__doc__)
    table, differs = rows(), False
    for name in DOCS:
        path = ROOT / name
        text = path.read_text(encoding="utf-8")
        made = render(text, table, name)
        if "<!-- platforms.tsv: " not in text:
            sys.exit(f"FAIL: {name} has no table of platforms")
        if made == text:
            continue
        if check:
            differs = True
            sys.stdout.writelines(difflib.unified_diff(text.splitlines(True), made.splitlines(True), name,
                                                       name + " from platforms.tsv"))
        else:
            path.write_text(made, encoding="utf-8")
            print(f"{name}: its tables of platforms rewritten")
    if differs:
        sys.exit(f"FAIL: the tables of platforms above differ from platforms.tsv: run {COMMAND}")


main()
