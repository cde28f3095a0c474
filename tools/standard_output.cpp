#include "standard_output.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

#include "pager.h"

namespace tool {

int write_all(int fd, const char *text, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, text, size);
        if (written > 0) {
            text += written;
            size -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready = {fd, POLLOUT, 0};
            if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return written < 0 ? errno : EIO; // a write of no bytes would never end
    }
    return 0;
}

StandardOutput::StandardOutput(size_t capacity, Pager *pager)
    : buffer_(new char[capacity]), capacity_(capacity), pager_(pager) {}

void StandardOutput::write(const char *text, size_t size) {
    if (stopped_) return;
    if (size > capacity_ - used_) flush();
    if (size >= capacity_) return send(text, size); // straight from the caller's text
    std::memcpy(buffer_.get() + used_, text, size);
    used_ += size;
}

void StandardOutput::flush() {
    size_t used = used_;
    used_ = 0;
    if (!stopped_ && used > 0) send(buffer_.get(), used);
}

void StandardOutput::finish() {
    flush();
    if (pager_ && pager_->running()) end_pager();
}

void StandardOutput::send(const char *text, size_t size) {
    bool paged = pager_ && pager_->running();
    int error = write_all(STDOUT_FILENO, text, size);
    if (error == 0) {
        if (paged) pager_->sent(text, size);
        return;
    }
    // The pipe to a pager that has gone: the pager tells why.  What a
    // failed pager was sent is written directly, and so is this text.
    if (paged && error == EPIPE) {
        end_pager();
        if (!stopped_) send(text, size);
        return;
    }
    fail("standard output", std::strerror(error));
}

// Ends the pager: output stops when the user left it, and goes on directly
// when the pager failed and all it was sent has been written again.
void StandardOutput::end_pager() {
    switch (pager_->finish()) {
    case PagerEnd::Left:
        stopped_ = true;
        break;
    case PagerEnd::Replaced:
        if (int error = write_all(STDOUT_FILENO, pager_->kept().data(), pager_->kept().size()))
            fail("standard output", std::strerror(error));
        break;
    case PagerEnd::Failed:
        fail(pager_->name(), pager_->failure());
        break;
    }
}

void StandardOutput::fail(const std::string &where, const std::string &reason) {
    stopped_ = true;
    used_ = 0;
    if (failed_at_.empty()) {
        failed_at_ = where;
        reason_ = reason;
    }
}

} // namespace tool
