#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Validates the release's SBOM with the pinned cyclonedx-python-lib, which
# scripts/fetch-cyclonedx.sh fetches from PyPI once into the cache.
#   run.sh SBOM JAR PLATFORM...
# A developer who cannot fetch it (offline) gets a skip (77) that says so;
# CI, which must reach PyPI, fails instead.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# pip says why it failed.
if ! lib=$(bash "$here/../../scripts/fetch-cyclonedx.sh"); then
  [ "${CI:-}" = true ] || { echo "SKIP: the validator could not be fetched from PyPI"; exit 77; }
  echo "FAIL: the validator could not be fetched from PyPI"; exit 1
fi
PYTHONPATH=$lib exec python3 "$here/check_sbom.py" "$@"
