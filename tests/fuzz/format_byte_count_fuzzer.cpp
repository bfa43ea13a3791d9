// SPDX-License-Identifier: Apache-2.0
// formatByteCount against a reference that renders the same table with
// integer arithmetic alone: the count rounded to double precision by hand,
// the band chosen on that value, and the quotient rounded half to even.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "buffers/allocation_report.h"

namespace {

using u128 = unsigned __int128;

// The nearest double to count, as an exact integer (it may be 2^64).
u128 roundedToDouble(std::uint64_t count) {
    int bits = 0;
    for (std::uint64_t v = count; v != 0; v >>= 1) ++bits;
    if (bits <= 53) return count;
    const int drop = bits - 53;
    std::uint64_t kept = count >> drop;
    const std::uint64_t rest = count & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    return static_cast<u128>(kept) << drop;
}

// value / 2^shift with four decimals, rounded half to even, right-aligned.
std::string fixedPoint(u128 value, int shift, int width, const char* unit) {
    const u128 scaled = value * 10000;
    u128 quotient = scaled >> shift;
    const u128 rest = scaled - (quotient << shift);
    const u128 half = static_cast<u128>(1) << (shift - 1);
    if (rest > half || (rest == half && (quotient & 1) != 0)) ++quotient;
    std::string digits;
    for (u128 q = quotient / 10000; ; q /= 10) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(q % 10)));
        if (q < 10) break;
    }
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%04u", static_cast<unsigned>(quotient % 10000));
    std::string text = digits + fraction;
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
    return text + " " + unit;
}

std::string reference(std::uint64_t count) {
    const u128 x = roundedToDouble(count);
    if (x < 1024) {
        std::string text = std::to_string(static_cast<unsigned>(x));
        return std::string(6 - text.size(), ' ') + text + " B";
    }
    if (x < (u128{1} << 20)) return fixedPoint(x, 10, 6, "kB");
    if (x < (u128{1} << 30)) return fixedPoint(x, 20, 6, "MB");
    return fixedPoint(x, 30, 10, "GB");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::uint64_t count = 0;
    std::memcpy(&count, data, size < sizeof count ? size : sizeof count);
    // Short inputs also probe the neighbourhood of the band bounds.
    if (size == 1) count = (std::uint64_t{1} << (data[0] % 64)) + (data[0] & 0x80 ? 0 : -1);
    const std::string actual = pnx::buffers::formatByteCount(count);
    const std::string expected = reference(count);
    if (actual != expected) {
        std::fprintf(stderr, "formatByteCount(%llu) = '%s', reference '%s'\n",
                     static_cast<unsigned long long>(count), actual.c_str(), expected.c_str());
        std::abort();
    }
    return 0;
}
