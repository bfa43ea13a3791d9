#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "buffers/buffer_registry.h"
#include "registry_fixture.h"

namespace pnx::buffers {
namespace {

struct Rendering {
    std::uint64_t count;
    const char* text;
};

TEST(FormatByteCount, RendersEveryBandWithItsWidthAndUnit) {
    const Rendering cases[] = {
        {0, "     0 B"},
        {1, "     1 B"},
        {100, "   100 B"},
        {1023, "  1023 B"},
        {1024, "1.0000 kB"},
        {1536, "1.5000 kB"},
        {1048575, "1023.9990 kB"},
        {1048576, "1.0000 MB"},
        {3145728, "3.0000 MB"},
        {1073741823, "1024.0000 MB"},  // stays in its band though it prints as the next unit
        {1073741824, "    1.0000 GB"},
        {5497558138880, " 5120.0000 GB"},
        {1099511627776000, "1024000.0000 GB"},  // wider than the field
        {9223372036854775808u, "8589934592.0000 GB"},  // 2^63 counts as unsigned
        {UINT64_MAX, "17179869184.0000 GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatByteCount(c.count), c.text) << c.count;
    }
}

class AllocationReport : public pnx::testing::RegistryFixture {
protected:
    // Runs the real entry into the report, with fd 1 captured.
    std::string report(std::uint64_t* total) {
        ::testing::internal::CaptureStdout();
        *total = printAllocationReport();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(AllocationReport, EmptyRegistrySaysSo) {
    std::uint64_t total = 1;
    EXPECT_EQ(report(&total), "Total allocation: 0\nNo unclaimed buffers\n");
    EXPECT_EQ(total, 0u);
}

TEST_F(AllocationReport, ListsEachRecordWithIdTabAndSize) {
    const std::int64_t small = add(100);
    const std::int64_t large = add(3145728);
    std::uint64_t total = 0;
    EXPECT_EQ(report(&total), "Total allocation: 3145828\n"
                              "Unclaimed buffers: \n" +
                                  std::to_string(small) + "\t   100 B\n" +
                                  std::to_string(large) + "\t3.0000 MB\n");
    EXPECT_EQ(total, 3145828u);
}

TEST_F(AllocationReport, ZeroSizeRecordIsListedAndCountsNothing) {
    const std::int64_t empty = add(0);
    std::uint64_t total = 1;
    EXPECT_EQ(report(&total),
              "Total allocation: 0\nUnclaimed buffers: \n" + std::to_string(empty) + "\t     0 B\n");
    EXPECT_EQ(total, 0u);
}

TEST_F(AllocationReport, KeepsCreationOrderAfterAReleaseInTheMiddle) {
    const std::int64_t first = add(1024);
    const std::int64_t middle = add(2048);
    const std::int64_t last = add(1);
    ASSERT_TRUE(releaseBuffer(middle));
    std::uint64_t total = 0;
    EXPECT_EQ(report(&total), "Total allocation: 1025\nUnclaimed buffers: \n" + std::to_string(first) +
                                  "\t1.0000 kB\n" + std::to_string(last) + "\t     1 B\n");
    EXPECT_EQ(total, 1025u);
}

TEST_F(AllocationReport, ChangesNothingInTheRegistry) {
    const std::int64_t id = add(64);
    std::uint64_t total = 0;
    report(&total);
    report(&total);
    EXPECT_EQ(pnx::testing::walkAll().size(), 1u);
    EXPECT_EQ(add(8), id + 1) << "the report must not touch the id counter";
}

}  // namespace
}  // namespace pnx::buffers
