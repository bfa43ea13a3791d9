# SPDX-License-Identifier: Apache-2.0
# Sourced: reads platforms.tsv, the table of the platforms that the jar
# carries a native for, beside this folder.
#   pnx_platforms COLUMN...   prints those cells of each row, tab-separated, in
#                             the table's order, "-" where the table has none
pnx_platform_table=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/platforms.tsv

pnx_platforms() {
  awk -F '\t' -v want="$*" '
    BEGIN { OFS = "\t"; wanted = split(want, names, " ") }
    /^#/ || /^$/ { next }
    !columns { for (i = 1; i <= NF; i++) at[$i] = i
               for (j = 1; j <= wanted; j++) if (!(names[j] in at)) {
                 print "platforms.tsv has no column " names[j] > "/dev/stderr"; exit 1 }
               columns = NF; next }
    { line = ""
      for (j = 1; j <= wanted; j++) line = line (j > 1 ? OFS : "") $at[names[j]]
      print line }' "$pnx_platform_table"
}
