# SPDX-License-Identifier: Apache-2.0
# Sourced: reads platforms.tsv, the table of the platforms that the jar
# carries a native for, beside this folder. The one reader of the table for
# the scripts, the shell's and scripts/platform-tables.py alike: awk, which
# every Debian has, so that scripts/ensure-packages.sh can read the table
# before anything is installed. (CMake reads it in cmake/platforms.cmake, and
# the Java tests in PlatformTable.java, as a check of their own.)
#   pnx_platforms COLUMN...   prints those cells of each row, tab-separated, in
#                             the table's order, "-" where the table has none;
#                             fails on a row whose cells are not one a column
#   pnx_platform_columns      prints the names of the columns, one a line
pnx_platform_table=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/platforms.tsv

pnx_platforms() {
  awk -F '\t' -v want="$*" '
    BEGIN { OFS = "\t"; wanted = split(want, names, " ") }
    /^#/ || /^$/ { next }
    !columns { for (i = 1; i <= NF; i++) at[$i] = i
               for (j = 1; j <= wanted; j++) if (!(names[j] in at)) {
                 print "platforms.tsv has no column " names[j] > "/dev/stderr"; exit 1 }
               columns = NF; next }
    NF != columns { print "platforms.tsv: line " NR " has " NF " cells, not " columns > "/dev/stderr"; exit 1 }
    { line = ""
      for (j = 1; j <= wanted; j++) line = line (j > 1 ? OFS : "") $at[names[j]]
      print line }' "$pnx_platform_table"
}

pnx_platform_columns() {
  awk -F '\t' '/^#/ || /^$/ { next } { for (i = 1; i <= NF; i++) print $i; exit }' "$pnx_platform_table"
}
