// Liveness and parentage against real processes made with fork.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>

#include "process/process_queries.h"

namespace pnx::process {
namespace {

// A child that blocks until the parent closes the pipe, then exits with 0.
struct BlockedChild {
    pid_t pid = -1;
    int release = -1;

    BlockedChild() {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[1]);
            char c;
            while (read(fds[0], &c, 1) < 0) {
            }
            _exit(0);
        }
        close(fds[0]);
        release = fds[1];
    }

    // Lets the child exit and waits for it to become a zombie, unreaped.
    void exitWithoutReaping() {
        close(release);
        release = -1;
        siginfo_t info{};
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    }

    void reap() {
        if (release >= 0) close(release);
        release = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }

    ~BlockedChild() { reap(); }
};

// Runs check in a forked child and reports whether it returned true there.
template <class Check>
bool trueInForkedChild(Check check) {
    const pid_t child = fork();
    if (child == 0) _exit(check() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProcessQueries, OwnProcessIsAliveAndItsIdIsTheRuntimes) {
    EXPECT_EQ(getPID(), static_cast<std::int32_t>(getpid()));
    EXPECT_TRUE(isPIDAlive(getPID()));
}

TEST(ProcessQueries, IdsThatNameNoProcessAreNotAlive) {
    for (std::int32_t pid : {0, -1, -2, INT_MIN, INT_MAX}) {
        EXPECT_FALSE(isPIDAlive(pid)) << pid;
    }
}

TEST(ProcessQueries, ChildIsAliveWhileRunningAndNotOnceItHasExited) {
    BlockedChild child;
    ASSERT_GT(child.pid, 0);
    EXPECT_TRUE(isPIDAlive(child.pid));

    child.exitWithoutReaping();
    EXPECT_FALSE(isPIDAlive(child.pid)) << "an exited, unreaped child (a zombie)";

    const pid_t gone = child.pid;
    child.reap();
    EXPECT_FALSE(isPIDAlive(gone)) << "a reaped child";
}

TEST(ProcessQueries, ThreadIdOfAnotherThreadIsNotAProcess) {
    std::atomic<long> tid{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        tid = syscall(SYS_gettid);
        while (!done) std::this_thread::yield();
    });
    while (tid == 0) std::this_thread::yield();
    EXPECT_NE(tid.load(), static_cast<long>(getpid()));
    EXPECT_FALSE(isPIDAlive(static_cast<std::int32_t>(tid.load())));
    done = true;
    worker.join();
}

TEST(ProcessQueries, ProcessTheUserMayNotQueryIsNotAlive) {
    // As root, drop to nobody and ask about root's own test process;
    // otherwise ask about init, if another user owns it.
    const pid_t self = getpid();
    struct stat init {};
    if (getuid() != 0 && (stat("/proc/1", &init) != 0 || init.st_uid == getuid())) {
        GTEST_SKIP() << "no process of another user to ask about";
    }
    EXPECT_TRUE(trueInForkedChild([self] {
        if (getuid() == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) return false;
            return !isPIDAlive(self);
        }
        return !isPIDAlive(1);
    }));
}

TEST(ProcessQueries, ForkedChildNamesItsParent) {
    const std::int32_t self = getPID();
    EXPECT_TRUE(trueInForkedChild([self] { return getParentPID() == self; }));
    EXPECT_EQ(getParentPID(), static_cast<std::int32_t>(getppid()));
}

}  // namespace
}  // namespace pnx::process
