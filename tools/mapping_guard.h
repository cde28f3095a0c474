// Mapped files that change while the command reads them.
//
// A mail client that compacts an mbox file truncates it in place: a page
// of the mapping past the new end raises SIGBUS when it is touched.  The
// handler here puts zero-filled pages in place of the file's from the page
// touched to the mapping's end and notes the lowest page replaced; the read
// that faulted goes on and finds zeros, and so does every read after it, on
// any thread.  Whoever reads a mapped file asks afterwards whether a text
// lay in replaced pages and leaves it out, and reports the file once.
//
// Why not the other ways: a sigsetjmp around the mapped reads would jump
// out of the library's decoding on a worker thread, leaving its blocks and
// locks taken; checking the file's size between parts leaves the moment
// after the check; reading instead of mapping would lose the parts read in
// place by several threads and the texts that need no copy.  A file that
// grows or shrinks without a page being touched past its end is found by
// its size after the reading (Buffer).
#ifndef MAILVIEW_TOOL_MAPPING_GUARD_H
#define MAILVIEW_TOOL_MAPPING_GUARD_H

#include <cstddef>

namespace tool {

class MappingGuard {
  public:
    // Watches the mapped pages [begin, begin + length), a whole number of
    // pages, until the guard goes.  valid() is false when no more mappings
    // can be watched (then the file is to be read instead).
    MappingGuard(const char *begin, size_t length);
    ~MappingGuard();
    MappingGuard(const MappingGuard &) = delete;
    MappingGuard &operator=(const MappingGuard &) = delete;

    bool valid() const { return slot_ >= 0; }
    // Whether a page was touched past the file's end, so that zeros stand
    // in for it from there on.
    bool changed() const;
    // Whether text[0..size), in the watched pages, reaches into pages that
    // zeros stand in for: it is not what the file held.
    bool lost(const char *text, size_t size) const;

    // The most mappings watched at once: one mbox file, and large Maildir
    // files read by the workers.
    static constexpr int kSlots = 64;

  private:
    int slot_ = -1;
};

} // namespace tool

#endif
