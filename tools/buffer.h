// Reading a descriptor: the bytes of a mailbox still needed, read in blocks
// or mapped, and the release of mapped pages once they are done with.
#ifndef MAILVIEW_TOOL_BUFFER_H
#define MAILVIEW_TOOL_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "mapping_guard.h"

namespace tool {

// Bytes asked of read(2) at a time; files smaller than this are read whole,
// larger ones mapped.
constexpr size_t kBlock = size_t(1) << 20;

// "what: " and the system's text for error.
std::string system_reason(const char *what, int error);

// The size still to be read from a regular file open at fd, else 0.  A
// file opened by the command is read from its start; standard input may
// come with some of it read.
uint64_t regular_size(int fd, bool opened_here);

// Releases the memory pages that lie wholly inside text[0..size), a text
// in a mapped file that is only read, once it is done with: a page read
// again comes back from the file as it was.
void release_pages(const char *text, size_t size);

// The bytes read from a descriptor that are still needed, from data()[0],
// followed by a NUL for find_text.  Forgotten bytes are only moved out of
// the way when more are read, once a block.
class Buffer {
  public:
    explicit Buffer(int fd) : fd_(fd) {}
    ~Buffer();
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    const char *data() const { return (mapped_ ? mapped_ : block_.get()) + begin_; }
    size_t size() const { return end_ - begin_; }
    bool at_end() const { return at_end_; }
    int error() const { return error_; }
    // Whether the bytes stay where they are until the buffer goes.
    bool mapped() const { return mapped_ != nullptr; }
    // The watch over the mapped pages, or null when nothing is mapped.
    const MappingGuard *guard() const { return guard_.get(); }
    // Whether the mapped file changed while it was read: a page past its
    // new end was touched, or its size is not what was mapped.
    bool changed() const;

    // Maps a regular file of size bytes, only read, instead of reading it;
    // false when it cannot be (it is read then).  The file's whole pages
    // lie over the start of a zero-filled region; the bytes of its last
    // page, when it ends inside one, are read into the region, and a page
    // of zeros follows them.  So a NUL follows the text, and a search that
    // reads a few bytes past it stays in the region, even when the file
    // grows.  Only a descriptor at the file's start is mapped: standard
    // input may come with some of it read already.
    bool map(uint64_t size);

    // Releases the mapped pages before the bytes still needed, a large run
    // at a time.
    void release_read_pages();

    // Reads up to want more bytes.  False at the end of the input or on an
    // error, which error() then tells.
    bool fill(size_t want);

    // Reads up to want more bytes in one read from a file that nothing
    // writes to any more (a message of a Maildir): fewer bytes mean its end,
    // and at_end() tells so without another read.  False as fill.
    bool fill_complete_file(size_t want);

    // Forgets the first count bytes.
    void drop(size_t count) { begin_ += count; }

  private:
    bool reserve(size_t want);
    bool fail(int error);
    bool read_tail(char *into, size_t size, uint64_t offset) const;
    void unmap();

    // Mapped pages are released in runs of this size.
    static constexpr size_t kReleaseRun = size_t(4) << 20;

    struct FreeBlock {
        void operator()(char *block) const noexcept { std::free(block); }
    };

    int fd_;
    std::unique_ptr<char, FreeBlock> block_;
    char *mapped_ = nullptr;
    std::unique_ptr<MappingGuard> guard_;
    uint64_t mapped_size_ = 0;
    size_t mapped_length_ = 0, page_ = 0, released_ = 0;
    size_t begin_ = 0, end_ = 0, capacity_ = 0;
    bool at_end_ = false;
    int error_ = 0;
};

} // namespace tool

#endif
