// SPDX-License-Identifier: Apache-2.0
// The library as it ships, loaded with dlopen by the C library's own loader
// (musl's, where no JVM can be had), and every entry point called through
// the fake JNIEnv as a VM would call it: the shared buffer cases, the
// report, the process queries; then both data items read.
// PNX_NATIVE_UNDER_TEST names the file.
#include <dlfcn.h>
#include <jni.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "buffer_cases.h"
#include "fake_jni_env.h"

namespace {

using pnx::testing::FakeJniEnv;

#define PNX_NATIVE(name) "Java_com_velmora_toolbox_parnex_nativedkorrin_" name

using AllocateFn = jobject(JNICALL*)(JNIEnv*, jclass, jint);
using FreeFn = jboolean(JNICALL*)(JNIEnv*, jclass, jlong);
using CountFn = jlong(JNICALL*)(JNIEnv*, jclass);
using PidFn = jint(JNICALL*)(JNIEnv*, jclass);
using AliveFn = jboolean(JNICALL*)(JNIEnv*, jclass, jint);

// The library under test, loaded once, by the file that PNX_NATIVE_UNDER_TEST
// names; null if that failed, with why in loadError().
std::string& loadError() {
    static std::string error;
    return error;
}

void* library() {
    static void* const loaded = [] {
        const char* path = std::getenv("PNX_NATIVE_UNDER_TEST");
        if (path == nullptr) {
            loadError() = "PNX_NATIVE_UNDER_TEST names no library";
            return static_cast<void*>(nullptr);
        }
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) loadError() = dlerror();
        return handle;
    }();
    return loaded;
}

// A symbol of the library as dlsym gives it, or null.
template <typename T>
T exported(const char* name) {
    return library() == nullptr ? nullptr : reinterpret_cast<T>(dlsym(library(), name));
}

class ShippedNative : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(library(), nullptr) << loadError(); }

    template <typename T>
    static T find(const char* name) {
        T symbol = exported<T>(name);
        EXPECT_NE(symbol, nullptr) << "no " << name;
        return symbol;
    }

    FakeJniEnv fake_;
    jclass cls_ = nullptr;  // the natives take their class and ignore it
};

// The shared buffer cases, through the entry points as dlsym gives them.
pnx::testing::BufferBackend shippedBackend() {
    library();  // loads it, or says why not, before loadError() is read below
    return pnx::testing::entryPointBackend(
        "Shipped", exported<AllocateFn>(PNX_NATIVE("FreeableDirectByteBuffer_nativeAllocateDirect")),
        exported<FreeFn>(PNX_NATIVE("FreeableDirectByteBuffer_free")),
        exported<CountFn>(PNX_NATIVE("FreeableDirectByteBuffer_bytesAllocated")),
        "the library or its exports are missing: " + loadError());
}

using pnx::testing::BufferCases;
INSTANTIATE_TEST_SUITE_P(Shipped, BufferCases, ::testing::Values(shippedBackend()));

// What the native prints on file descriptor 1 while it runs, where the VM's
// native standard output goes.
template <typename F>
std::string stdoutOf(F run) {
    std::fflush(stdout);
    std::FILE* capture = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    run();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::rewind(capture);
    for (int c; (c = std::fgetc(capture)) != EOF;) text += static_cast<char>(c);
    std::fclose(capture);
    return text;
}

TEST_F(ShippedNative, ReportListsTheOutstandingBuffers) {
    auto allocate = find<AllocateFn>(PNX_NATIVE("FreeableDirectByteBuffer_nativeAllocateDirect"));
    auto release = find<FreeFn>(PNX_NATIVE("FreeableDirectByteBuffer_free"));
    auto memstats = find<CountFn>(PNX_NATIVE("FreeableDirectByteBuffer_memstats"));
    ASSERT_FALSE(HasFailure());

    jlong reported = -1;
    EXPECT_EQ(stdoutOf([&] { reported = memstats(fake_.env(), cls_); }), "Total allocation: 0\nNo unclaimed buffers\n");
    EXPECT_EQ(reported, 0);

    jobject small = allocate(fake_.env(), cls_, 100);
    jobject large = allocate(fake_.env(), cls_, 3 * 1024 * 1024);
    ASSERT_NE(small, nullptr) << fake_.pendingException;
    ASSERT_NE(large, nullptr) << fake_.pendingException;
    const jlong smallId = FakeJniEnv::idIn(small), largeId = FakeJniEnv::idIn(large);
    const std::string report = stdoutOf([&] { reported = memstats(fake_.env(), cls_); });
    EXPECT_EQ(reported, 100 + 3 * 1024 * 1024);
    EXPECT_EQ(report, "Total allocation: 3145828\nUnclaimed buffers: \n" + std::to_string(smallId) +
                          "\t   100 B\n" + std::to_string(largeId) + "\t3.0000 MB\n");
    EXPECT_EQ(release(fake_.env(), cls_, smallId), JNI_TRUE);
    EXPECT_EQ(release(fake_.env(), cls_, largeId), JNI_TRUE);
}

TEST_F(ShippedNative, ProcessQueriesAnswerForThisProcess) {
    auto getPid = find<PidFn>(PNX_NATIVE("ProcessManipulation_getPID"));
    auto getParentPid = find<PidFn>(PNX_NATIVE("ProcessManipulation_getParentPID"));
    auto isAlive = find<AliveFn>(PNX_NATIVE("ProcessManipulation_isPIDAlive"));
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(getPid(fake_.env(), cls_), getpid());
    EXPECT_EQ(getParentPid(fake_.env(), cls_), getppid());
    EXPECT_EQ(isAlive(fake_.env(), cls_, getpid()), JNI_TRUE);
    EXPECT_EQ(isAlive(fake_.env(), cls_, 0), JNI_FALSE);
    EXPECT_EQ(isAlive(fake_.env(), cls_, -1), JNI_FALSE);
}

TEST_F(ShippedNative, DataItemsNameTheVersionAndTheBuildDate) {
    auto version = find<const char* const*>("pnxprocess_version");
    auto date = find<const char* const*>("pnxprocess_build_date");
    ASSERT_FALSE(HasFailure());
    EXPECT_STREQ(*version, PNX_EXPECTED_VERSION);
    EXPECT_TRUE(std::regex_match(*date, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
                                                   "[0-9]{4}")))
        << *date;
}

}  // namespace
