// SPDX-License-Identifier: Apache-2.0
#include "allocation_report.h"

#include <cinttypes>

#include "buffer_registry.h"

namespace pnx::buffers {

std::string formatByteCount(std::uint64_t count) {
    // The band is chosen on the double, so a count just under a bound stays
    // in its band even where the printed value reaches the next unit
    // (1073741823 prints as "1024.0000 MB").
    const double x = static_cast<double>(count);
    char text[128];
    if (x < 1024.0) {
        std::snprintf(text, sizeof text, "%6.0f B", x);
    } else if (x < 1048576.0) {
        std::snprintf(text, sizeof text, "%6.4f kB", x / 1024.0);
    } else if (x < 1073741824.0) {
        std::snprintf(text, sizeof text, "%6.4f MB", x / 1048576.0);
    } else {
        std::snprintf(text, sizeof text, "%10.4f GB", x / 1073741824.0);
    }
    return text;
}

std::uint64_t writeAllocationReport(std::FILE* out) {
    ScopedRegistryLock guard;
    const std::uint64_t total = totalAllocated();
    std::fprintf(out, "Total allocation: %" PRIu64 "\n", total);
    std::fflush(out);
    bool any = false;
    walkBuffers([&](std::int64_t id, const BufferRecord& record) {
        if (!any) {
            std::fputs("Unclaimed buffers: \n", out);
            std::fflush(out);
            any = true;
        }
        std::fprintf(out, "%" PRId64 "\t%s\n", id, formatByteCount(record.size).c_str());
        std::fflush(out);
    });
    if (!any) {
        std::fputs("No unclaimed buffers\n", out);
        std::fflush(out);
    }
    return total;
}

std::uint64_t printAllocationReport() { return writeAllocationReport(stdout); }

}  // namespace pnx::buffers
