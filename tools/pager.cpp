/*
 * Puts a shell child between standard output and the terminal: start() makes descriptor 1 a pipe
 * to it, and finish(), which the destructor also calls, closes that pipe and waits for the child.
 */
#include "pager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

namespace tool {
namespace {

constexpr const char *kDefaultPager = "less -FRX";

const char *pager_command() {
    const char *pager = std::getenv("PAGER");
    if (!pager) return kDefaultPager;
    if (pager[0] == '\0' || std::strcmp(pager, "cat") == 0) return nullptr;
    return pager;
}

} // namespace

Pager::~Pager() {
    finish();
}

bool Pager::start() {
    const char *command = pager_command();
    if (!command || !isatty(STDOUT_FILENO)) return false;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return false;
    // Flushed before descriptor 1 changes, so that text already buffered goes to the terminal and
    // not into the pipe.
    std::fflush(stdout);
    pid_ = fork();
    if (pid_ < 0) {
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        return false;
    }
    if (pid_ == 0) {
        dup2(pipe_ends[0], STDIN_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
        _exit(127);
    }
    dup2(pipe_ends[1], STDOUT_FILENO);
    close(pipe_ends[0]);
    // Descriptor 1 has to be the only write end left here, or closing it in finish() would not end
    // the pager's input.
    close(pipe_ends[1]);
    return true;
}

void Pager::finish() {
    if (pid_ <= 0) return;
    std::fflush(stdout);
    close(STDOUT_FILENO);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace tool
