// SPDX-License-Identifier: Apache-2.0
// Liveness and parentage against real processes made with fork.
#include <gtest/gtest.h>

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/process_queries.h"

namespace pnx::process {
namespace {

// A child process that runs until the parent closes its end of a pipe.
struct ReleasableChild {
    pid_t pid = -1;
    int release = -1;

    ReleasableChild() = default;
    ReleasableChild(const ReleasableChild&) = delete;
    ReleasableChild& operator=(const ReleasableChild&) = delete;

    // Lets the child exit and waits for it to become a zombie, unreaped.
    bool exitWithoutReaping() {
        close(release);
        release = -1;
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) == 0;
    }

    void reap() {
        if (release >= 0) close(release);
        release = -1;
        if (pid > 0) waitpid(pid, nullptr, 0);
        pid = -1;
    }

    ~ReleasableChild() { reap(); }
};

// A forked child that first runs prepare, if given, and reports what it
// returned (0 or an errno value); then it blocks until the parent closes the
// pipe, and exits with 0.
struct BlockedChild : ReleasableChild {
    int prepared = -1;  // prepare's result in the child; -1 if it never came

    explicit BlockedChild(int (*prepare)() = nullptr) {
        int fds[2], report[2];
        if (pipe(fds) != 0) return;
        if (pipe(report) != 0) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        pid = fork();
        if (pid == 0) {
            close(fds[1]);
            close(report[0]);
            const int result = prepare != nullptr ? prepare() : 0;
            if (write(report[1], &result, sizeof result) != sizeof result) _exit(1);
            close(report[1]);
            char c;
            while (read(fds[0], &c, 1) < 0) {
            }
            _exit(0);
        }
        close(fds[0]);
        close(report[1]);
        release = fds[1];
        if (pid > 0 && read(report[0], &prepared, sizeof prepared) != sizeof prepared) prepared = -1;
        close(report[0]);
    }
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

TEST(ProcessQueries, ChildWithHundredsOfSupplementaryGroupsIsAlive) {
    // Groups comes before Threads in /proc/<pid>/status and grows with the
    // supplementary groups: with a thousand, Threads lies far past 4 KiB.
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a child supplementary groups needs root";
    }
    static gid_t groups[1000];
    for (std::size_t i = 0; i < std::size(groups); ++i) {
        groups[i] = static_cast<gid_t>(100000 + i);
    }
    BlockedChild child([] { return setgroups(std::size(groups), groups) == 0 ? 0 : errno; });
    ASSERT_GT(child.pid, 0);
    if (child.prepared == EPERM) {
        GTEST_SKIP() << "setgroups is refused here, root without CAP_SETGID";
    }
    ASSERT_EQ(child.prepared, 0) << std::strerror(child.prepared);
    std::ifstream file("/proc/" + std::to_string(child.pid) + "/status");
    const std::string status{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_GT(status.find("\nThreads:\t"), 4096u) << "the child's Threads line is not past 4 KiB";

    EXPECT_TRUE(isPIDAlive(child.pid));
    ASSERT_TRUE(child.exitWithoutReaping());
    EXPECT_FALSE(isPIDAlive(child.pid)) << "an exited, unreaped child (a zombie)";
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

// The State letter of /proc/<pid>/status, or 0 when it cannot be read.
char stateOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("State:\t", 0) == 0) return line[7];
    }
    return 0;
}

// The command that starts the helper. Under a user-mode emulator the helper,
// built for the emulated processor, runs through the emulator too:
// PNX_HELPER_EMULATOR holds that command, its words split at spaces. The
// emulator runs the helper in its own process, so the pid stays the helper's.
std::vector<std::string> helperCommand() {
    std::vector<std::string> words;
    const char* emulator = std::getenv("PNX_HELPER_EMULATOR");
    std::istringstream split(emulator != nullptr ? emulator : "");
    for (std::string word; split >> word;) {
        words.push_back(word);
    }
    words.push_back(PNX_LEADER_EXIT_HELPER);
    return words;
}

// The helper program whose main thread leaves with pthread_exit, started
// with the pipe on its stdin (closing it ends the process) and one on its
// stdout, where it prints its pid once it runs.
struct LeaderExitChild : ReleasableChild {
    LeaderExitChild() {
        // Built before the fork: the child only calls exec.
        std::vector<std::string> command = helperCommand();
        std::vector<char*> argv;
        for (std::string& word : command) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        const pid_t child = fork();
        if (child == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[0]); close(in[1]); close(out[0]); close(out[1]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        release = in[1];
        char line[32] = {};
        FILE* printed = fdopen(out[0], "r");
        if (child > 0 && printed != nullptr && std::fgets(line, sizeof line, printed) != nullptr &&
            std::atoi(line) == child) {
            pid = child;
        }
        if (printed != nullptr) std::fclose(printed);
        if (pid < 0 && child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
};

TEST(ProcessQueries, ProcessWhoseMainThreadHasExitedIsAliveUntilItsLastThreadEnds) {
    LeaderExitChild child;
    ASSERT_GT(child.pid, 0) << "the helper did not start: " << PNX_LEADER_EXIT_HELPER;
    // printf comes before pthread_exit, so wait for the leader to turn Z.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stateOf(child.pid) != 'Z' && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(stateOf(child.pid), 'Z') << "the leader never showed as exited";
    EXPECT_TRUE(isPIDAlive(child.pid)) << "its other thread still runs";

    ASSERT_TRUE(child.exitWithoutReaping());
    EXPECT_FALSE(isPIDAlive(child.pid)) << "every thread has ended: a zombie";

    const pid_t gone = child.pid;
    child.reap();
    EXPECT_FALSE(isPIDAlive(gone)) << "reaped";
}

TEST(ProcessQueries, ForkedChildNamesItsParent) {
    const std::int32_t self = getPID();
    EXPECT_TRUE(trueInForkedChild([self] { return getParentPID() == self; }));
    EXPECT_EQ(getParentPID(), static_cast<std::int32_t>(getppid()));
}

// Reads exactly one value from a pipe; false at its end or on an error.
template <class T>
bool readWhole(int fd, T& value) {
    return read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

TEST(ProcessQueries, FirstProcessOfANewPidNamespaceHasNoParentToName) {
    // Its parent lies outside the namespace, where getppid() gives 0, an id
    // that names no process. A forked child enters the new namespace (this
    // process keeps its own) and forks its first process, pid 1 there.
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(answers[0]);
        int refused = unshare(CLONE_NEWPID) == 0 ? 0 : errno;
        if (refused == EPERM && geteuid() != 0) {
            // Without root, a user namespace of its own gives the right.
            refused = unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : errno;
        }
        if (write(answers[1], &refused, sizeof refused) != sizeof refused || refused != 0) _exit(0);
        const pid_t first = fork();
        if (first == 0) {
            const std::int32_t seen[2] = {getPID(), getParentPID()};
            _exit(write(answers[1], seen, sizeof seen) == sizeof seen ? 0 : 1);
        }
        _exit(first > 0 && waitpid(first, nullptr, 0) == first ? 0 : 1);
    }
    close(answers[1]);
    int refused = -1;
    std::int32_t seen[2] = {0, 0};
    const bool reported = readWhole(answers[0], refused);
    const bool answered = reported && refused == 0 && readWhole(answers[0], seen);
    close(answers[0]);
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(reported) << "the child did not say whether it could enter a new PID namespace";
    if (refused != 0) {
        GTEST_SKIP() << "no new PID namespace can be made here: unshare(CLONE_NEWPID) failed with "
                     << std::strerror(refused);
    }
    ASSERT_TRUE(answered) << "the namespace's first process did not answer";
    EXPECT_EQ(seen[0], 1) << "not the first process of its namespace";
    EXPECT_EQ(seen[1], -1) << "its parent lies outside its namespace";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace pnx::process
