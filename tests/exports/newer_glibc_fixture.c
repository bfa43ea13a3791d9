// SPDX-License-Identifier: Apache-2.0
/* A library that needs a glibc newer than the floor on every supported host:
 * getrandom is GLIBC_2.25, above 2.17, so the floor check must name it. */
#include <stddef.h>
#include <sys/random.h>
#include <sys/types.h>

__attribute__((visibility("default"))) ssize_t pnx_newer_glibc_fixture(void *buffer, size_t size) {
    return getrandom(buffer, size, 0);
}
