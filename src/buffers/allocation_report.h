// SPDX-License-Identifier: Apache-2.0
// The report of outstanding blocks that memstats writes, and the rendering
// of a byte count in it. Needs no Java VM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pnx::buffers {

// Writes the report of outstanding blocks to the process's native standard
// output, one flushed line at a time, holding the registry lock throughout so
// the report is one consistent picture. Returns the total it reports.
std::uint64_t printAllocationReport();

// printAllocationReport to any stream; the lock is taken the same way.
std::uint64_t writeAllocationReport(std::FILE* out);

// A byte count in B, kB, MB or GB (units of 1024), as the report shows it:
// "   100 B", "1.5000 kB", "    1.0000 GB".
std::string formatByteCount(std::uint64_t count);

}  // namespace pnx::buffers
