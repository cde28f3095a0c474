#include "progress.h"

#include <cstdio>
#include <string>

#include <sys/ioctl.h>
#include <unistd.h>

namespace tool {
namespace {

// A bar appears only when the run has taken this long, and is redrawn at
// most this often.
constexpr auto kFirstDraw = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr unsigned kBarColumns = 30;
constexpr double kMiB = 1024.0 * 1024.0;

unsigned stderr_columns() {
    winsize size = {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// The filled part is cut down to whole columns: 0.55 fills 16 of 30. The cap keeps the count of
// dots from wrapping below zero when the fraction exceeds 1.
std::string bar(double fraction) {
    unsigned filled = static_cast<unsigned>(fraction * kBarColumns);
    if (filled > kBarColumns) filled = kBarColumns;
    return "[" + std::string(filled, '#') + std::string(kBarColumns - filled, '.') + "]";
}

} // namespace

Progress::Progress(bool enabled, uint64_t total_bytes, long total_messages)
    : enabled_(enabled && isatty(STDERR_FILENO)), total_bytes_(total_bytes),
      total_messages_(total_messages), start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

Progress::~Progress() {
    clear();
}

void Progress::advance(uint64_t bytes) {
    ++done_messages_;
    done_bytes_ += bytes;
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - start_ < kFirstDraw || now - last_draw_ < kRedraw) return;
    last_draw_ = now;
    draw();
}

void Progress::suspend() {
    // Taken before clear(), which resets shown_.
    suspended_ = shown_;
    clear();
}

void Progress::resume() {
    if (suspended_) draw();
    suspended_ = false;
}

void Progress::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

// A mailbox of known size shows a bar of the share done; a stream, whose
// size is not known, what was read and how fast.
std::string Progress::status_text() const {
    char text[160]; // the bar (32), "100%" and two counts of at most 20 digits each fit
    std::string messages = std::to_string(done_messages_);
    if (total_messages_ >= 0) messages += "/" + std::to_string(total_messages_);
    if (total_messages_ <= 0 && total_bytes_ == 0) {
        std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start_;
        double rate = taken.count() > 0 ? done_bytes_ / kMiB / taken.count() : 0;
        std::snprintf(text, sizeof text, "%s messages  %.1f MiB read  %.1f MiB/s",
                      messages.c_str(), done_bytes_ / kMiB, rate);
        return text;
    }
    double fraction = total_messages_ > 0 ? double(done_messages_) / double(total_messages_)
                                          : double(done_bytes_) / double(total_bytes_);
    std::snprintf(text, sizeof text, "%s %3u%%  %s messages  %.1f/%.1f MiB", bar(fraction).c_str(),
                  static_cast<unsigned>(fraction * 100), messages.c_str(), done_bytes_ / kMiB,
                  total_bytes_ / kMiB);
    return text;
}

void Progress::draw() {
    std::string line = status_text();
    unsigned columns = stderr_columns();
    if (line.size() >= columns) line.resize(columns - 1);
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

} // namespace tool
