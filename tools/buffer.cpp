#include "buffer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tool {

std::string system_reason(const char *what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

uint64_t regular_size(int fd, bool opened_here) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    off_t at = opened_here ? 0 : lseek(fd, 0, SEEK_CUR);
    return at < 0 || at > info.st_size ? 0 : static_cast<uint64_t>(info.st_size - at);
}

void release_pages(const char *text, size_t size) {
    static const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    uintptr_t page_size = static_cast<uintptr_t>(page);
    uintptr_t begin = reinterpret_cast<uintptr_t>(text), end = begin + size;
    uintptr_t from = (begin + page_size - 1) / page_size * page_size;
    uintptr_t to = end / page_size * page_size;
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

Buffer::~Buffer() {
    unmap();
}

void Buffer::unmap() {
    guard_.reset();
    if (mapped_) munmap(mapped_, mapped_length_);
    mapped_ = nullptr;
}

bool Buffer::changed() const {
    if (!guard_) return false;
    struct stat info;
    return guard_->changed() || fstat(fd_, &info) != 0 ||
           static_cast<uint64_t>(info.st_size) != mapped_size_;
}

bool Buffer::map(uint64_t size) {
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || size == 0 || size > SIZE_MAX / 2) return false;
    if (lseek(fd_, 0, SEEK_CUR) != 0) return false;
    size_t page_size = static_cast<size_t>(page);
    size_t whole = static_cast<size_t>(size) / page_size * page_size;
    size_t tail = static_cast<size_t>(size) - whole;
    size_t length = whole + 2 * page_size; // the last page's bytes, and a page of zeros
    void *region =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) return false;
    mapped_ = static_cast<char *>(region);
    mapped_length_ = length;
    guard_.reset(new MappingGuard(mapped_, whole));
    bool ready = guard_->valid() &&
                 (whole == 0 ||
                  mmap(region, whole, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd_, 0) != MAP_FAILED) &&
                 read_tail(mapped_ + whole, tail, whole) &&
                 mprotect(mapped_ + whole, length - whole, PROT_READ) == 0;
    if (!ready) {
        unmap();
        return false;
    }
    madvise(mapped_, whole, MADV_SEQUENTIAL);
    mapped_size_ = size;
    page_ = page_size;
    end_ = static_cast<size_t>(size);
    at_end_ = true;
    return true;
}

// Reads the size bytes of the file at offset into into; false when they
// are not all there (the file shrank) or cannot be read.
bool Buffer::read_tail(char *into, size_t size, uint64_t offset) const {
    while (size > 0) {
        ssize_t got = pread(fd_, into, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// The pages are only read and never written, so a page released that is
// read again comes back from the file as it was.
void Buffer::release_read_pages() {
    if (!mapped_) return;
    size_t offset = begin_;
    if (offset - released_ < kReleaseRun) return;
    size_t end = offset / page_ * page_;
    madvise(mapped_ + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

bool Buffer::fill(size_t want) {
    if (at_end_ || mapped_) return false;
    if (!reserve(want)) return false;
    for (;;) {
        ssize_t got = ::read(fd_, block_.get() + end_, want);
        if (got > 0) {
            end_ += static_cast<size_t>(got);
            block_.get()[end_] = '\0';
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        error_ = got < 0 ? errno : 0;
        at_end_ = true;
        return false;
    }
}

bool Buffer::fill_complete_file(size_t want) {
    size_t before = end_;
    if (!fill(want)) return false;
    if (end_ - before < want) at_end_ = true;
    return true;
}

// Capacity for want more bytes and the NUL beyond them, the bytes still
// needed moved to the block's start first.
bool Buffer::reserve(size_t want) {
    if (begin_ > 0) {
        std::memmove(block_.get(), block_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (capacity_ - end_ > want) return true;
    if (want > SIZE_MAX / 2 - end_) return fail(ENOMEM);
    size_t capacity = std::max(capacity_ * 2, end_ + want + 1);
    char *grown = static_cast<char *>(std::realloc(block_.get(), capacity));
    if (!grown) return fail(ENOMEM);
    block_.release();
    block_.reset(grown);
    capacity_ = capacity;
    return true;
}

bool Buffer::fail(int error) {
    error_ = error;
    at_end_ = true;
    return false;
}

} // namespace tool
