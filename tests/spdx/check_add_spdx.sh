#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/add-spdx.sh on a fixture of every kind of source file: the line in
# each file's comment syntax, after a #! line or an XML declaration, never
# twice, with the file's mode kept; files of no kind untouched; and --check
# fails while a file lacks it and passes once none does.
#   check_add_spdx.sh SCRIPT WORK
set -euo pipefail
script=$(realpath "$1") work=$2
rm -rf "$work"
mkdir -p "$work/src/sub"
cd "$work/src"
printf 'int main() {}\n' >a.cpp
printf 'package p;\n' >sub/B.java
printf '#!/usr/bin/env bash\necho hi\n' >run.sh
chmod 755 run.sh
printf 'project(x)\n' >CMakeLists.txt
printf '<?xml version="1.0"?>\n<project/>\n' >pom.xml
printf 'EXPORTS\n' >e.def
printf '{ global: *; };\n' >v.map
printf '{"a": 1}\n' >preset.json
printf 'plain text\n' >notes.txt

failed=0
fail() { echo "FAIL: $*"; failed=1; }
if bash "$script" --check "$work/src" >"$work/check.out"; then fail "--check passed with no SPDX lines"; fi
grep -q "no SPDX line: sub/B.java" "$work/check.out" || fail "--check did not name sub/B.java"
bash "$script" "$work/src" >/dev/null
bash "$script" "$work/src" >"$work/second.out"
[ ! -s "$work/second.out" ] || fail "a second run changed: $(cat "$work/second.out")"
id="SPDX-License-Identifier: Apache-2.0"
# FILE, then the file's whole text expected.
while IFS='|' read -r file text; do
  expected=$(printf '%b' "$text")
  [ "$(cat "$file")" = "$expected" ] || fail "$file is"$'\n'"$(cat "$file")"$'\n'"not"$'\n'"$expected"
done <<EOT
a.cpp|// $id\nint main() {}
sub/B.java|// $id\npackage p;
run.sh|#!/usr/bin/env bash\n# $id\necho hi
CMakeLists.txt|# $id\nproject(x)
pom.xml|<?xml version="1.0"?>\n<!-- $id -->\n<project/>
e.def|; $id\nEXPORTS
v.map|/* $id */\n{ global: *; };
preset.json|{"a": 1}
notes.txt|plain text
EOT
[ "$(stat -c %a run.sh)" = 755 ] || fail "run.sh lost its mode: $(stat -c %a run.sh)"
bash "$script" --check "$work/src" >/dev/null || fail "--check failed after the lines were added"
[ "$failed" -eq 0 ] && echo "add-spdx.sh: each kind's line, once, and --check"
exit "$failed"
