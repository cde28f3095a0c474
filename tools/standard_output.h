// Standard output through a buffer of the command's own, written with
// write(2).  Every write is checked: an interrupted or short write goes on
// where it stopped, and the first failure is kept for the one error line
// "standard output: REASON".  stdio is not used for it: glibc ignores the
// size asked of setvbuf without a block of the caller's, and a large fwrite
// that fails leaves only the error flag behind, which a later fflush of an
// empty buffer does not report.
#ifndef MAILVIEW_TOOL_STANDARD_OUTPUT_H
#define MAILVIEW_TOOL_STANDARD_OUTPUT_H

#include <cstddef>
#include <memory>
#include <string>

namespace tool {

class Pager;

// Writes size bytes from text to fd: 0, or the errno of the write that
// failed.  An interrupted or short write goes on with the rest; a
// descriptor left non-blocking by whoever made it is waited for.
int write_all(int fd, const char *text, size_t size);

class StandardOutput {
  public:
    // pager: the pager that standard output may lead to, or null.
    StandardOutput(size_t capacity, Pager *pager);
    StandardOutput(const StandardOutput &) = delete;
    StandardOutput &operator=(const StandardOutput &) = delete;

    // Appends text; a full buffer is written first.  Nothing is written
    // once stopped().
    void write(const char *text, size_t size);
    // Writes what the buffer holds.
    void flush();
    // Flushes, ends the pager if one runs, and writes directly what a
    // pager that failed was sent.
    void finish();
    // Nothing more is written: a write failed, or the user left the pager.
    bool stopped() const { return stopped_; }
    // Where and why output failed ("standard output", the reason), or empty.
    const std::string &failed_at() const { return failed_at_; }
    const std::string &reason() const { return reason_; }

  private:
    void send(const char *text, size_t size);
    void end_pager();
    void fail(const std::string &where, const std::string &reason);

    std::unique_ptr<char[]> buffer_;
    size_t capacity_, used_ = 0;
    Pager *pager_;
    bool stopped_ = false;
    std::string failed_at_, reason_;
};

} // namespace tool

#endif
