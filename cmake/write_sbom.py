# SPDX-License-Identifier: Apache-2.0
"""Writes the CycloneDX 1.6 SBOM of the library jar: the jar, each native in
it with its SHA-256, and what each native
carries of its toolchain, from the table that cmake/third_party_notices.sh
writes. The same inputs give the same bytes: the serial number is derived
from the jar's digest, and the time is the build's (EPOCH, or now if empty).

    write_sbom.py JAR TABLE VERSION EPOCH OUT
"""
import hashlib
import json
import os
import sys
import time
import uuid
import zipfile

NATIVES = "com/velmora/toolbox/parnex/nativedkorrin/natives/"
GROUP = "com.velmora.toolbox.parnex"


def licence(expression):
    if " " in expression:
        return [{"expression": expression}]
    if expression.startswith("LicenseRef-"):
        return [{"license": {"name": expression}}]
    return [{"license": {"id": expression}}]


def main(jar_path, table_path, version, epoch, out_path):
    with open(jar_path, "rb") as f:
        jar_digest = hashlib.sha256(f.read()).hexdigest()
    contents = {}
    with open(table_path, encoding="utf-8") as f:
        for line in f:
            platform, name, comp_version, expression, purl = line.rstrip("\n").split("\t")
            contents.setdefault(platform, []).append((name, comp_version, expression, purl))

    natives = []
    with zipfile.ZipFile(jar_path) as jar:
        for entry in sorted(jar.namelist()):
            if not entry.startswith(NATIVES) or entry.endswith("/"):
                continue
            platform, name = entry[len(NATIVES):].split("/")
            # zipfile refuses an entry whose bytes do not have the CRC-32 that the jar records.
            recorded = hashlib.sha256(jar.read(entry)).hexdigest()
            if platform not in contents:
                sys.exit(f"FAIL: {table_path} names nothing that {entry} carries")
            natives.append({
                "type": "library",
                "bom-ref": f"native:{platform}",
                "name": name,
                "version": version,
                "description": f"The native library for {platform}, at {entry} in the jar",
                "hashes": [{"alg": "SHA-256", "content": recorded}],
                "licenses": licence("Apache-2.0"),
                "properties": [{"name": "pnxprocess:platform", "value": platform},
                               {"name": "pnxprocess:jarEntry", "value": entry}],
                "components": [{
                    "type": "library",
                    "bom-ref": f"native:{platform}:{part}",
                    "name": part,
                    "version": part_version,
                    "licenses": licence(expression),
                    "purl": purl,
                } for part, part_version, expression, purl in contents[platform]],
            })
    if not natives:
        sys.exit(f"FAIL: {jar_path} holds no natives under {NATIVES}")

    purl = f"pkg:maven/{GROUP}/pnxprocess@{version}?type=jar"
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": "urn:uuid:" + str(uuid.uuid5(uuid.NAMESPACE_URL, purl + "#" + jar_digest)),
        "version": 1,
        "metadata": {
            "timestamp": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(int(epoch) if epoch else None)),
            "component": {
                "type": "library",
                "bom-ref": "jar",
                "group": GROUP,
                "name": "pnxprocess",
                "version": version,
                "purl": purl,
                "hashes": [{"alg": "SHA-256", "content": jar_digest}],
                "licenses": licence("Apache-2.0"),
            },
        },
        "components": natives,
        "dependencies": [{"ref": "jar", "dependsOn": [n["bom-ref"] for n in natives]}]
                        + [{"ref": n["bom-ref"], "dependsOn": [c["bom-ref"] for c in n["components"]]}
                           for n in natives],
    }
    with open(out_path + ".part", "w", encoding="utf-8") as f:
        json.dump(bom, f, indent=2, sort_keys=True)
        f.write("\n")
    os.replace(out_path + ".part", out_path)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
