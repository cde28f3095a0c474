// Progress of a --list run on standard error, only when standard error is a
// terminal and the run takes more than a moment.
#ifndef MAILVIEW_TOOL_PROGRESS_H
#define MAILVIEW_TOOL_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace tool {

class Progress {
  public:
    // total_bytes 0: unknown; total_messages -1: unknown.
    Progress(bool enabled, uint64_t total_bytes, long total_messages);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Counts one more message of the given size and redraws when due.
    void advance(uint64_t bytes);
    // Counts bytes of a message counted before its size was known.
    void add_bytes(uint64_t bytes) { done_bytes_ += bytes; }
    // Removes the bar from the screen before other output reaches the
    // terminal, and puts it back after.
    void suspend();
    void resume();
    // Removes the bar for good.
    void clear();

  private:
    std::string status_text() const;
    void draw();

    bool enabled_;
    bool shown_ = false, suspended_ = false;
    uint64_t total_bytes_, done_bytes_ = 0;
    long total_messages_, done_messages_ = 0;
    std::chrono::steady_clock::time_point start_, last_draw_;
};

} // namespace tool

#endif
