// SPDX-License-Identifier: Apache-2.0
#include "process_queries.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pnx::process {
namespace {

// The fields of /proc/<pid>/status that liveness depends on.
struct ProcessStatus {
    char state;         // of the thread-group leader: R, S, D, T, t, Z, X, ...
    long threadGroup;   // the id of the process the task belongs to
    long threads;       // threads of the group not yet released, the leader included
};

// Reads the value of a decimal field; false unless it starts with digits.
bool readNumber(const char* digits, long& value) {
    char* end = nullptr;
    value = std::strtol(digits, &end, 10);
    return end != digits;
}

// The fields of ProcessStatus found so far, one bit each.
enum Found : unsigned { kState = 1, kThreadGroup = 2, kThreads = 4, kAll = 7 };

// Takes State, Tgid or Threads from one line of the status text.
void readLine(const char* line, ProcessStatus& status, unsigned& found) {
    static const char state[] = "State:\t", tgid[] = "Tgid:\t", threads[] = "Threads:\t";
    if (std::strncmp(line, state, sizeof state - 1) == 0 && line[sizeof state - 1] != '\0') {
        status.state = line[sizeof state - 1];
        found |= kState;
    } else if (std::strncmp(line, tgid, sizeof tgid - 1) == 0) {
        if (readNumber(line + sizeof tgid - 1, status.threadGroup)) found |= kThreadGroup;
    } else if (std::strncmp(line, threads, sizeof threads - 1) == 0) {
        if (readNumber(line + sizeof threads - 1, status.threads)) found |= kThreads;
    }
}

// Reads State, Tgid and Threads from /proc/<pid>/status, wherever they are:
// Groups comes before Threads and grows with the supplementary groups, to
// hundreds of kilobytes, so the file is read to the end in fixed pieces,
// without allocating. A line too long for the line buffer (Groups) is none
// of the three and is skipped. False when the task does not exist or a field
// is missing.
bool readStatus(std::int32_t pid, ProcessStatus& status) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    unsigned found = 0;
    char line[128];
    std::size_t length = 0;
    bool tooLong = false;
    char piece[4096];
    while (found != kAll) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n && found != kAll; ++i) {
            if (piece[i] == '\n') {
                line[length] = '\0';
                if (!tooLong) readLine(line, status, found);
                length = 0;
                tooLong = false;
            } else if (length < sizeof line - 1) {
                line[length++] = piece[i];
            } else {
                tooLong = true;
            }
        }
    }
    ::close(fd);
    return found == kAll;
}

}  // namespace

std::int32_t getPID() { return static_cast<std::int32_t>(::getpid()); }

std::int32_t getParentPID() {
    // 0 means the parent lies outside this PID namespace (or this is its
    // init): there is no parent this process can name.
    const pid_t parent = ::getppid();
    return parent > 0 ? static_cast<std::int32_t>(parent) : -1;
}

bool isPIDAlive(std::int32_t pid) {
    // kill() reads 0 and negative ids as process groups or as every process,
    // which would answer true for ids that name no process.
    if (pid <= 0) {
        return false;
    }
    ProcessStatus status{};
    if (!readStatus(pid, status)) {
        return false;
    }
    // /proc and kill() accept thread ids too; only a thread-group leader is a process.
    if (status.threadGroup != pid) {
        return false;
    }
    // A zombie has terminated and only waits to be reaped. A leader that is
    // Z while other threads of its group still run has only left with
    // pthread_exit: the process goes on until its last thread ends.
    if ((status.state == 'Z' || status.state == 'X') && status.threads <= 1) {
        return false;
    }
    // EPERM: it exists, but this user may not query it; that reads as not alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace pnx::process
