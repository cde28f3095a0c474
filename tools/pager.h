// Output through a pager on a terminal.  The pager is $PAGER, run by the
// shell; without one the first of "pager" (Debian's choice of the system's
// pager), "less -FRX" (which ends at once when the text fits the screen) and
// "more" that can be run; an empty $PAGER or "cat" means none.  A pager
// that cannot be run or fails leaves the text to be written directly.
#ifndef MAILVIEW_TOOL_PAGER_H
#define MAILVIEW_TOOL_PAGER_H

#include <string>

#include <sys/types.h>

namespace tool {

// How a pager ended.
enum class PagerEnd {
    Left,     // ended well: the user has seen the text, or left the pager
    Replaced, // could not run or failed: standard output is the terminal
              // again, and kept() holds all that the pager was sent
    Failed,   // failed after more was sent than is kept: failure() says how
};

class Pager {
  public:
    Pager() = default;
    ~Pager();
    Pager(const Pager &) = delete;
    Pager &operator=(const Pager &) = delete;

    // When standard output is a terminal, starts the pager and makes
    // standard output the pipe to it; SIGPIPE is ignored while it runs, so
    // that a pager that has gone shows as a failed write.  True when a
    // pager runs.
    bool start();
    bool running() const { return pid_ > 0; }
    // Notes text sent to the pager: the first kKept bytes are kept, to be
    // written directly if the pager fails.
    void sent(const char *text, size_t size);
    // Ends the output to the pager and waits until it ends; standard output
    // is the terminal again.  Left when no pager runs.
    PagerEnd finish();
    const std::string &kept() const { return kept_; }
    // "pager COMMAND", and how it failed.
    std::string name() const { return "pager " + name_; }
    const std::string &failure() const { return failure_; }

  private:
    bool spawn(const char *program, const char *const *words, const char *name);

    // A pager that dies at once has read nothing, and its pipe takes no
    // more than 64 KiB on Linux before a write fails: a MiB kept holds all
    // it was sent.
    static constexpr size_t kKept = size_t(1) << 20;

    pid_t pid_ = -1;
    int terminal_ = -1; // standard output as it was, while the pager runs
    std::string name_;  // the pager's command, for the error line
    std::string kept_;
    bool kept_all_ = true;
    std::string failure_;
};

} // namespace tool

#endif
