# SPDX-License-Identifier: Apache-2.0
# cmake -DFILE=F -P record_sha256.cmake: writes F's SHA-256, in hex, to
# F.sha256, which the loader compares with the copy it extracts from the jar.
file(SHA256 ${FILE} digest)
file(WRITE ${FILE}.sha256 "${digest}\n")
