// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "buffers/allocation_report.h"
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

TEST_F(AllocationReport, TotalLineAndReturnedTotalGoPastFourGiB) {
    for (const auto& c : pnx::testing::largeTotals()) {
        const auto ids = addRecordedAs(c.sizes);
        std::uint64_t total = 0;
        const std::string text = report(&total);
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), "Total allocation: " + std::to_string(c.total) + "\n");
        EXPECT_EQ(total, c.total);
        releaseAll(ids);
    }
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

// Reads a report back from a stream and checks that it is one consistent
// picture: the total line equals the sum of the listed sizes, which are all
// below 1024 here and so print as plain byte counts.
bool reportIsConsistent(std::FILE* stream, std::uint64_t returnedTotal) {
    std::rewind(stream);
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, stream)) > 0;) text.append(chunk, n);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    const std::string head = "Total allocation: ";
    if (line.rfind(head, 0) != 0 || std::stoull(line.substr(head.size())) != returnedTotal) return false;
    std::uint64_t listed = 0;
    std::getline(lines, line);
    if (line == "No unclaimed buffers") return returnedTotal == 0 && !std::getline(lines, line);
    if (line != "Unclaimed buffers: ") return false;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos || line.substr(line.size() - 2) != " B") return false;
        listed += std::stoull(line.substr(tab + 1));
    }
    return listed == returnedTotal;
}

TEST_F(AllocationReport, ReportsAndTotalsRunConsistentlyBesideRegistrations) {
    constexpr int kWriters = 4;
    constexpr int kRounds = 3000;
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    std::atomic<int> reports{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            std::vector<std::int64_t> mine;
            for (int i = 0; i < kRounds; ++i) {
                mine.push_back(registerBuffer(std::malloc(1), static_cast<std::uint64_t>(1 + (i + w) % 1000)));
                if (mine.size() > 8) {
                    if (!releaseBuffer(mine.front())) ++inconsistent;
                    mine.erase(mine.begin());
                }
            }
            for (std::int64_t id : mine) releaseBuffer(id);
        });
    }
    threads.emplace_back([&] {
        do {
            std::FILE* stream = std::tmpfile();
            if (stream == nullptr) return;
            const std::uint64_t total = writeAllocationReport(stream);
            if (!reportIsConsistent(stream, total)) ++inconsistent;
            std::fclose(stream);
            ++reports;
        } while (!stop);
    });
    threads.emplace_back([&] {
        do {
            ScopedRegistryLock guard;
            std::uint64_t walked = 0;
            walkBuffers([&](std::int64_t, const BufferRecord& r) { walked += r.size; });
            if (walked != totalAllocated()) ++inconsistent;
        } while (!stop);
    });
    for (int w = 0; w < kWriters; ++w) threads[w].join();
    stop = true;
    for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_GT(reports.load(), 0);
    EXPECT_TRUE(pnx::testing::walkAll().empty());
}

}  // namespace
}  // namespace pnx::buffers
