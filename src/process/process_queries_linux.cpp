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

// Reads a decimal field "\n<name>:\t<value>" of the status text.
bool readNumber(const char* text, const char* name, long& value) {
    const char* field = std::strstr(text, name);
    if (field == nullptr) {
        return false;
    }
    const char* digits = field + std::strlen(name);
    char* end = nullptr;
    value = std::strtol(digits, &end, 10);
    return end != digits;
}

// Reads the start of /proc/<pid>/status, which holds State, Tgid and Threads
// well within the first four kilobytes. False when the task does not exist.
bool readStatus(std::int32_t pid, ProcessStatus& status) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[4096];
    std::size_t length = 0;
    while (length < sizeof text - 1) {
        const ssize_t n = ::read(fd, text + length, sizeof text - 1 - length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        length += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text[length] = '\0';

    const char* state = std::strstr(text, "\nState:\t");
    if (state == nullptr) {
        return false;
    }
    status.state = state[std::strlen("\nState:\t")];
    return readNumber(text, "\nTgid:\t", status.threadGroup) &&
           readNumber(text, "\nThreads:\t", status.threads);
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
