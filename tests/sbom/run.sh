#!/usr/bin/env bash
# Validates the release's SBOM with the pinned cyclonedx-python-lib, which
# scripts/fetch-cyclonedx.sh fetches from PyPI once into the cache.
#   run.sh SBOM JAR PLATFORM...
# A developer who cannot reach PyPI on the first run gets a skip (77) that
# says so; CI, which must reach it, fails instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if ! lib=$(bash "$here/../../scripts/fetch-cyclonedx.sh"); then
  if [ "${CI:-}" != true ] && ! timeout 10 bash -c '</dev/tcp/pypi.org/443' 2>/dev/null; then
    echo "SKIP: PyPI cannot be reached, and the SBOM's validator comes from it"
    exit 77
  fi
  echo "FAIL: the validator could not be installed"; exit 1
fi
PYTHONPATH=$lib exec python3 "$here/check_sbom.py" "$@"
