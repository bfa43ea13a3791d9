# SPDX-License-Identifier: Apache-2.0
"""The release's CycloneDX SBOM, as a user's tool reads it: valid against the
CycloneDX 1.6 schema by cyclonedx-python-lib's strict validator, and true to
the jar: the jar's own SHA-256, every native in the jar with the SHA-256 of
its bytes there, and what each native carries, with versions and
licences. The validator must also reject a damaged copy, so that a pass
means something.

    check_sbom.py SBOM JAR PLATFORM...
"""
import copy
import hashlib
import json
import sys
import zipfile

from cyclonedx.schema import SchemaVersion
from cyclonedx.validation.json import JsonStrictValidator

NATIVES = "com/velmora/toolbox/parnex/nativedkorrin/natives/"
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


sbom_path, jar_path, platforms = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(sbom_path, encoding="utf-8") as f:
    text = f.read()
bom = json.loads(text)
validator = JsonStrictValidator(SchemaVersion.V1_6)
error = validator.validate_str(text)
if error is not None:
    fail(f"{sbom_path} is not valid CycloneDX 1.6: {error}")

with open(jar_path, "rb") as f:
    jar_digest = hashlib.sha256(f.read()).hexdigest()
if bom["metadata"]["component"]["hashes"] != [{"alg": "SHA-256", "content": jar_digest}]:
    fail(f"the SBOM's jar SHA-256 is not {jar_digest}, that of {jar_path}")

listed = {c["bom-ref"]: c for c in bom["components"]}
with zipfile.ZipFile(jar_path) as jar:
    for platform in platforms:
        entries = [n for n in jar.namelist() if n.startswith(NATIVES + platform + "/")
                   and not n.endswith("/")]
        if len(entries) != 1:
            fail(f"the jar holds {entries} for {platform}, not one native")
            continue
        recorded = hashlib.sha256(jar.read(entries[0])).hexdigest()
        native = listed.get("native:" + platform)
        if native is None:
            fail(f"the SBOM does not list the native for {platform}")
            continue
        if native["hashes"] != [{"alg": "SHA-256", "content": recorded}]:
            fail(f"{platform}: the SBOM's SHA-256 {native['hashes']} is not the jar's {recorded}")
        parts = native.get("components", [])
        if not parts or any(not p.get("version") or not p.get("licenses") for p in parts):
            fail(f"{platform}: each part needs a version and a licence: {parts}")
        print(f"{platform}: {entries[0]} {recorded[:16]}..., "
              + ", ".join(f"{p['name']} {p['version']}" for p in parts))
extra = set(listed) - {"native:" + p for p in platforms}
if extra:
    fail(f"the SBOM lists natives that the jar does not hold: {sorted(extra)}")


# Damaged copies that the validator must refuse: each breaks the schema the
# way a hand-written or corrupted SBOM would.
def bad_digest(b):
    b["components"][0]["hashes"][0]["content"] = "not-a-digest"


def no_format(b):
    del b["bomFormat"]


def bad_type(b):
    b["components"][0]["type"] = "shared-object"


def bad_serial(b):
    b["serialNumber"] = "1234"


for damage in (bad_digest, no_format, bad_type, bad_serial):
    damaged = copy.deepcopy(bom)
    damage(damaged)
    if validator.validate_str(json.dumps(damaged)) is None:
        fail(f"the validator accepted a copy with {damage.__name__}")

if failures:
    sys.exit(1)
print(f"{sbom_path}: valid CycloneDX {bom['specVersion']}, {len(platforms)} natives, damaged copies refused")
