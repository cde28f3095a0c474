#include "pager.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tool {
namespace {

// The pagers tried without $PAGER, in order, each as its words.
constexpr const char *kDebianPager[] = {"pager", nullptr};
constexpr const char *kLess[] = {"less", "-FRX", nullptr};
constexpr const char *kMore[] = {"more", nullptr};
constexpr const char *const *kPagers[] = {kDebianPager, kLess, kMore};

// The shell's words that run $PAGER.
const char *const *shell_words(const char *command, const char *(&words)[4]) {
    words[0] = "sh";
    words[1] = "-c";
    words[2] = command;
    words[3] = nullptr;
    return words;
}

void close_pair(int ends[2]) {
    close(ends[0]);
    close(ends[1]);
}

// Reads the errno that a child writes when its exec fails: 0 when the exec
// succeeded (the pipe closed on it, empty).
int exec_error(int fd) {
    int error = 0;
    ssize_t got;
    while ((got = read(fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

pid_t wait_for(pid_t pid, int &status) {
    pid_t ended;
    while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return ended;
}

std::string describe_end(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

} // namespace

Pager::~Pager() {
    finish();
}

bool Pager::start() {
    if (!isatty(STDOUT_FILENO)) return false;
    const char *chosen = std::getenv("PAGER");
    if (chosen && (chosen[0] == '\0' || std::strcmp(chosen, "cat") == 0)) return false;
    terminal_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    if (terminal_ < 0) return false;
    bool started = false;
    if (chosen) {
        const char *words[4];
        started = spawn("/bin/sh", shell_words(chosen, words), chosen);
    } else {
        for (const char *const *words : kPagers)
            if ((started = spawn(nullptr, words, words[0]))) break;
    }
    if (!started) {
        close(terminal_);
        terminal_ = -1;
        return false;
    }
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Runs the words with the read end of a new pipe as standard input: the
// program at program, or the first word looked up on PATH when program is
// null.  False, with nothing left running, when no child could be made or
// its exec failed: the child tells the errno through a pipe that the exec
// closes.
bool Pager::spawn(const char *program, const char *const *words, const char *name) {
    int data[2], status[2];
    if (pipe2(data, O_CLOEXEC) != 0) return false;
    if (pipe2(status, O_CLOEXEC) != 0) {
        close_pair(data);
        return false;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(data[0], STDIN_FILENO); // dup2 leaves the copy open across the exec
        auto argv = const_cast<char *const *>(words);
        program ? execv(program, argv) : execvp(words[0], argv);
        int error = errno;
        ssize_t ignored = write(status[1], &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(data[0]);
    close(status[1]);
    int error = child < 0 ? errno : exec_error(status[0]);
    close(status[0]);
    if (child < 0 || error != 0) {
        close(data[1]);
        int ignored;
        if (child > 0) wait_for(child, ignored);
        return false;
    }
    dup2(data[1], STDOUT_FILENO);
    close(data[1]);
    pid_ = child;
    name_ = name;
    return true;
}

void Pager::sent(const char *text, size_t size) {
    if (!running() || !kept_all_) return;
    if (size > kKept - kept_.size()) {
        kept_all_ = false;
        std::string().swap(kept_);
        return;
    }
    kept_.append(text, size);
}

PagerEnd Pager::finish() {
    if (!running()) return PagerEnd::Left;
    close(STDOUT_FILENO); // the pager sees the end of its text
    int status = 0;
    bool waited = wait_for(pid_, status) == pid_;
    pid_ = -1;
    dup2(terminal_, STDOUT_FILENO);
    close(terminal_);
    terminal_ = -1;
    std::signal(SIGPIPE, SIG_DFL);
    if (waited && WIFEXITED(status) && WEXITSTATUS(status) == 0) return PagerEnd::Left;
    if (kept_all_) return PagerEnd::Replaced;
    failure_ = waited ? describe_end(status) : std::strerror(errno);
    return PagerEnd::Failed;
}

} // namespace tool
