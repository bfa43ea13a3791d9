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
    char state;         // R, S, D, T, t, Z, X, ...
    long threadGroup;   // the id of the process the task belongs to
};

// Reads the start of /proc/<pid>/status, which holds State and Tgid well
// within the first kilobyte. False when the task does not exist.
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
    const char* tgid = std::strstr(text, "\nTgid:\t");
    if (state == nullptr || tgid == nullptr) {
        return false;
    }
    status.state = state[std::strlen("\nState:\t")];
    char* end = nullptr;
    status.threadGroup = std::strtol(tgid + std::strlen("\nTgid:\t"), &end, 10);
    return end != tgid + std::strlen("\nTgid:\t");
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
    // A zombie has terminated and only waits to be reaped.
    if (status.state == 'Z' || status.state == 'X') {
        return false;
    }
    // EPERM: it exists, but this user may not query it; that reads as not alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0;
}

}  // namespace pnx::process
