// SPDX-License-Identifier: Apache-2.0
// Memory the registry adds per outstanding block: the resident set with N
// small blocks registered, less the resident set with the same blocks merely
// allocated, divided by N.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "buffers/buffer_registry.h"

namespace {

long residentKiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) kib = std::atol(line + 6);
    }
    if (status != nullptr) std::fclose(status);
    return kib;
}

}  // namespace

int main(int argc, char** argv) {
    const long n = argc > 1 ? std::atol(argv[1]) : 1000000;
    const std::size_t blockSize = 8;
    std::vector<void*> blocks(static_cast<std::size_t>(n));
    const long before = residentKiB();
    for (auto& block : blocks) {
        block = std::malloc(blockSize);
        std::memset(block, 1, blockSize);
    }
    const long allocated = residentKiB();
    // The id vector is the benchmark's own bookkeeping: filled once before
    // the reading, so that its pages are not counted as the registry's.
    std::vector<std::int64_t> ids(blocks.size(), -1);
    const long reserved = residentKiB();
    for (std::size_t i = 0; i < blocks.size(); ++i) ids[i] = pnx::buffers::registerBuffer(blocks[i], blockSize);
    const long registered = residentKiB();
    std::printf("blocks=%ld block_bytes=%zu blocks_kib=%ld registry_kib=%ld overhead_bytes_per_block=%.1f\n", n,
                blockSize, allocated - before, registered - reserved,
                (registered - reserved) * 1024.0 / static_cast<double>(n));
    for (std::int64_t id : ids) pnx::buffers::releaseBuffer(id);
    return 0;
}
