// SPDX-License-Identifier: Apache-2.0
// The registry's own operations, without a VM.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "buffers/allocation_report.h"
#include "buffers/buffer_registry.h"

namespace {

using namespace pnx::buffers;

// Registers n one-byte blocks and releases them when done.
struct Outstanding {
    std::vector<std::int64_t> ids;
    explicit Outstanding(std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) ids.push_back(registerBuffer(std::malloc(1), 1));
    }
    ~Outstanding() {
        for (std::int64_t id : ids) releaseBuffer(id);
    }
};

void BM_RegisterThenRelease(benchmark::State& state) {
    Outstanding held(state.range(0));
    for (auto _ : state) {
        const std::int64_t id = registerBuffer(std::malloc(64), 64);
        benchmark::DoNotOptimize(releaseBuffer(id));
    }
}
BENCHMARK(BM_RegisterThenRelease)->Arg(0)->Arg(10)->Arg(1000)->Arg(100000);

// The same cycle from several threads at once: throughput under contention.
void BM_RegisterThenReleaseThreads(benchmark::State& state) {
    for (auto _ : state) {
        const std::int64_t id = registerBuffer(std::malloc(64), 64);
        benchmark::DoNotOptimize(releaseBuffer(id));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterThenReleaseThreads)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// The registry lock alone, taken and released with nothing under it: what a
// hand-off of the lock costs between this machine's cores, apart from the
// records that the cycle above also moves.
void BM_EmptyLockThreads(benchmark::State& state) {
    for (auto _ : state) {
        ScopedRegistryLock guard;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyLockThreads)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void BM_ReleaseOfUnknownId(benchmark::State& state) {
    Outstanding held(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(releaseBuffer(-1));
}
BENCHMARK(BM_ReleaseOfUnknownId)->Arg(10)->Arg(1000)->Arg(100000);

void BM_TotalAllocated(benchmark::State& state) {
    Outstanding held(state.range(0));
    for (auto _ : state) {
        ScopedRegistryLock guard;
        benchmark::DoNotOptimize(totalAllocated());
    }
}
BENCHMARK(BM_TotalAllocated)->Arg(10)->Arg(1000)->Arg(100000);

void BM_FormatByteCount(benchmark::State& state) {
    const std::uint64_t count = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(formatByteCount(count));
}
BENCHMARK(BM_FormatByteCount)->Arg(100)->Arg(1536)->Arg(3145728)->Arg(5497558138880);

}  // namespace

BENCHMARK_MAIN();
