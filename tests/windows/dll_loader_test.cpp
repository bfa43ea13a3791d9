// SPDX-License-Identifier: Apache-2.0
// Loads pnxprocess.dll as a JVM does, by name, resolves every export with
// GetProcAddress, and drives the natives through a fake JNIEnv.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "buffer_cases.h"
#include "fake_jni_env.h"

namespace {

using pnx::testing::FakeJniEnv;

#define PNX_CLASS_PREFIX(cls) "Java_com_velmora_toolbox_parnex_nativedkorrin_" #cls "_"

using AllocateFn = jobject(JNICALL*)(JNIEnv*, jclass, jint);
using FreeFn = jboolean(JNICALL*)(JNIEnv*, jclass, jlong);
using CountFn = jlong(JNICALL*)(JNIEnv*, jclass);
using PidFn = jint(JNICALL*)(JNIEnv*, jclass);
using AliveFn = jboolean(JNICALL*)(JNIEnv*, jclass, jint);

// The DLL under test, loaded once, as a JVM loads it: the file that
// PNX_DLL_UNDER_TEST names (the jar's copy), else this build's pnxprocess.dll
// by name; null if that failed.
HMODULE pnxDll() {
    static const HMODULE dll = [] {
        const char* named = std::getenv("PNX_DLL_UNDER_TEST");
        return LoadLibraryA(named != nullptr && *named != '\0' ? named : "pnxprocess.dll");
    }();
    return dll;
}

// An export of the DLL as GetProcAddress gives it, or null.
template <class Fn>
Fn exported(const char* name) {
    return pnxDll() == nullptr ? nullptr : reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(pnxDll(), name)));
}

class DllLoader : public ::testing::Test {
protected:
    template <class Fn>
    static Fn resolve(const char* name) {
        return exported<Fn>(name);
    }
    static const char* dataText(const char* name) {
        const void* item = exported<const void*>(name);
        return item == nullptr ? nullptr : *static_cast<const char* const*>(item);
    }

    void SetUp() override {
        ASSERT_NE(pnxDll(), nullptr) << "LoadLibrary failed";
        allocate = resolve<AllocateFn>(PNX_CLASS_PREFIX(FreeableDirectByteBuffer) "nativeAllocateDirect");
        release = resolve<FreeFn>(PNX_CLASS_PREFIX(FreeableDirectByteBuffer) "free");
        bytesAllocated = resolve<CountFn>(PNX_CLASS_PREFIX(FreeableDirectByteBuffer) "bytesAllocated");
        memstats = resolve<CountFn>(PNX_CLASS_PREFIX(FreeableDirectByteBuffer) "memstats");
        getPID = resolve<PidFn>(PNX_CLASS_PREFIX(ProcessManipulation) "getPID");
        getParentPID = resolve<PidFn>(PNX_CLASS_PREFIX(ProcessManipulation) "getParentPID");
        isPIDAlive = resolve<AliveFn>(PNX_CLASS_PREFIX(ProcessManipulation) "isPIDAlive");
        ASSERT_TRUE(allocate && release && bytesAllocated && memstats && getPID && getParentPID && isPIDAlive);
    }

    AllocateFn allocate = nullptr;
    FreeFn release = nullptr;
    CountFn bytesAllocated = nullptr;
    CountFn memstats = nullptr;
    PidFn getPID = nullptr;
    PidFn getParentPID = nullptr;
    AliveFn isPIDAlive = nullptr;
};

TEST_F(DllLoader, DataItemsIdentifyTheBuild) {
    // Under the names an MSVC-ABI build gives a global "const char* const",
    // and not under the plain ones.
    const char* version = dataText("?pnxprocess_version@@3QEBDEB");
    const char* date = dataText("?pnxprocess_build_date@@3QEBDEB");
    EXPECT_EQ(exported<const void*>("pnxprocess_version"), nullptr);
    EXPECT_EQ(exported<const void*>("pnxprocess_build_date"), nullptr);
    ASSERT_NE(version, nullptr);
    ASSERT_NE(date, nullptr);
    EXPECT_STREQ(version, PNXPROCESS_EXPECTED_VERSION);
    EXPECT_TRUE(std::regex_match(date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] [0-9]{4}")))
        << date;
}

// The shared buffer cases, through the entry points as GetProcAddress gives them.
pnx::testing::BufferBackend dllBackend() {
    return pnx::testing::entryPointBackend(
        "Dll", exported<AllocateFn>(PNX_CLASS_PREFIX(FreeableDirectByteBuffer) "nativeAllocateDirect"),
        exported<FreeFn>(PNX_CLASS_PREFIX(FreeableDirectByteBuffer) "free"),
        exported<CountFn>(PNX_CLASS_PREFIX(FreeableDirectByteBuffer) "bytesAllocated"),
        "pnxprocess.dll or its exports are missing");
}

using pnx::testing::BufferCases;
INSTANTIATE_TEST_SUITE_P(Dll, BufferCases, ::testing::Values(dllBackend()));

// Runs memstats with fd 1 sent to a text-mode file; returns the file's bytes.
std::string reportBytes(CountFn memstats, JNIEnv* env, jlong* total) {
    const char* path = "pnxprocess_report.txt";
    std::fflush(stdout);
    const int saved = _dup(1);
    const int file = _open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, 0600);
    _dup2(file, 1);
    *total = memstats(env, nullptr);
    std::fflush(stdout);
    _dup2(saved, 1);
    _close(file);
    _close(saved);
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DllLoader, ReportEndsLinesTheWindowsWay) {
    FakeJniEnv vm;
    jlong total = -1;
    EXPECT_EQ(reportBytes(memstats, vm.env(), &total), "Total allocation: 0\r\nNo unclaimed buffers\r\n");
    EXPECT_EQ(total, 0);

    const jlong small = FakeJniEnv::idIn(allocate(vm.env(), nullptr, 100));
    const jlong large = FakeJniEnv::idIn(allocate(vm.env(), nullptr, 3145728));
    EXPECT_EQ(reportBytes(memstats, vm.env(), &total),
              "Total allocation: 3145828\r\nUnclaimed buffers: \r\n" + std::to_string(small) +
                  "\t   100 B\r\n" + std::to_string(large) + "\t3.0000 MB\r\n");
    EXPECT_EQ(total, 3145828);
    EXPECT_TRUE(release(vm.env(), nullptr, small));
    EXPECT_TRUE(release(vm.env(), nullptr, large));
}

TEST_F(DllLoader, ProcessEntryPointsAnswerForThisProcess) {
    FakeJniEnv vm;
    EXPECT_EQ(getPID(vm.env(), nullptr), static_cast<jint>(GetCurrentProcessId()));
    EXPECT_TRUE(isPIDAlive(vm.env(), nullptr, getPID(vm.env(), nullptr)));
    EXPECT_FALSE(isPIDAlive(vm.env(), nullptr, 0));
    EXPECT_FALSE(isPIDAlive(vm.env(), nullptr, -1));
}

}  // namespace
