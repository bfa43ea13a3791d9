#!/usr/bin/env bash
# Runs the JUnit suite in a real JVM against the built library.
# Mode "checkjni" runs it under -Xcheck:jni, children included, and fails on
# any warning the VM's JNI checker prints.
set -uo pipefail
mode=$1 java=$2 console=$3 testjar=$4 libjar=$5 libdir=$6

jvm_args=(-Djava.library.path="$libdir")
if [ "$mode" = checkjni ]; then
  jvm_args+=(-Xcheck:jni -Dpnx.test.childJvmArgs=-Xcheck:jni)
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$java" "${jvm_args[@]}" -cp "$console:$testjar:$libjar" \
  org.junit.platform.console.ConsoleLauncher \
  --disable-banner --disable-ansi-colors --details=tree --fail-if-no-tests --scan-classpath "$testjar" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}

if [ "$mode" = checkjni ] && grep -qE 'WARNING in native method|FATAL ERROR in native method' "$log"; then
  echo "FAIL: the JNI checker reported a problem"
  exit 1
fi
exit "$status"
