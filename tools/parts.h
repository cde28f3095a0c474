// A large mbox file split by several threads at once, each on a part of
// its own.
//
// The mapped file is cut into parts of kPart bytes (smaller ones at the
// end).  A thread takes the next part, finds its envelope lines, resolves
// which of them begin messages and decodes those at once, on the processor
// whose cache the part has just gone through.
//
// Where a message begins follows from where the one before it begins: at
// the end of its Content-Length when the count holds, else at the next
// envelope line after an empty line.  So a thread first finds the message
// starts of its part speculatively, from the part's first envelope line
// after an empty line, before it knows where the messages before enter its
// part.  Once the part before is resolved, that entry is known: the starts
// are followed from there until they meet the speculative ones (at once,
// unless a count runs over an envelope line of the part) or leave the part,
// and the messages are numbered after those of the parts before.  That
// needs only the speculative starts: the thread that finds those the next
// part waits for resolves that part and each one after it whose speculative
// starts are found, so a thread that is slow to run again holds up only its
// own part.
// The last message of a part runs on into the next ones; when it ends at
// the first envelope line after an empty line past the part, the next part
// is resolved without knowing where that is, and the thread looks for it
// after.
#ifndef MAILVIEW_TOOL_PARTS_H
#define MAILVIEW_TOOL_PARTS_H

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "stored_message.h"

namespace tool {

class MappingGuard;
class PartReader;

class MboxParts {
  public:
    // Bytes of most parts.  Every thread holds the part it works on, its
    // pages, output and finished records, and each thread's heap keeps what
    // it once held: a part of tiny messages, whose list lines outweigh
    // them, holds about three times its bytes.  Parts of 1 MiB keep fifteen
    // threads on such a mailbox under 100 MB, and split a 1 GiB mailbox of
    // real mail as fast as parts of 2 MiB (half of what one page table maps
    // on common processors: two threads seldom fault pages in under the
    // same lock).
    static constexpr size_t kPart = size_t(1) << 20;

    // text[0..size) is the mapped mbox file from its first envelope line on,
    // followed by a NUL; before it stand extra bytes of the file (a byte
    // order mark), counted with the first message.  guard: the watch over
    // the mapped file, passed on with each message.
    MboxParts(const char *text, size_t size, size_t extra, const std::string &source,
              uint64_t max_size, const MappingGuard *guard);
    MboxParts(const MboxParts &) = delete;
    MboxParts &operator=(const MboxParts &) = delete;

    // The last few MiB are cut into smaller parts, so that the threads run
    // out of work at about the same time.
    static constexpr size_t kTailPart = size_t(512) << 10, kTail = size_t(8) << 20;
    static_assert(kPart % kTailPart == 0, "the small parts end where the large ones would");

    size_t parts() const { return parts_; }
    // Where part begins and ends in the text.
    size_t part_begin(size_t part) const;
    size_t part_end(size_t part) const { return std::min(size_, part_begin(part + 1)); }

    // Part is done with: its messages are delivered.  The pages of the file
    // that no part in work reads are released (a page released that is read
    // again comes back from the file as it was).
    void done_with(size_t part);

  private:
    friend class PartReader;

    // Where the first message that begins at or after the start of a part
    // begins, when the messages before it leave that to the envelope rules:
    // at the part's first envelope line after an empty line, or past it.
    static constexpr size_t kPastPart = SIZE_MAX;

    // Where the messages of the parts before a part end.
    struct Entry {
        size_t start;  // where the next message begins (size_: none), or kPastPart
        long messages; // how many the parts before hold
    };
    // The speculative starts of part are found, in reader.  Once the parts
    // before it are resolved, it is resolved, and so is each part after it
    // whose speculative starts are found, on the thread that calls.
    void speculation_done(size_t part, PartReader &reader);
    // Waits until part is resolved.
    void wait_resolved(size_t part);

    const char *const text_;
    const size_t size_, extra_;
    const MappingGuard *const guard_;
    const size_t large_parts_, parts_; // the large ones first
    const std::string &source_;
    const uint64_t max_size_;

    // How long a thread looks again for its part to be resolved before it
    // sleeps.
    static constexpr std::chrono::microseconds kLookAgain{1000};

    std::mutex mutex_;
    std::condition_variable resolved_;
    // The parts resolved: changed under mutex_, after their readers are.
    std::atomic<size_t> parts_resolved_{0};
    // Guarded by mutex_: the entry into the first part not resolved; the
    // readers of the parts whose speculative starts are found; the parts
    // done with, and those whose pages were released.
    Entry entry_ = {0, 0};
    std::vector<PartReader *> speculated_;
    std::vector<bool> done_, released_;
};

// One thread's reader of parts, with what it found in the part it read last.
class PartReader {
  public:
    PartReader() = default;
    PartReader(const PartReader &) = delete;
    PartReader &operator=(const PartReader &) = delete;

    // Reads part of file and delivers its messages to visit, in order and
    // numbered in the mailbox, once the parts before it are resolved (the
    // threads that read them must be at work).  Their texts lie in the
    // mapped file; file.done_with(part) tells that they are done with.
    void read(MboxParts &file, size_t part, const MessageVisitor &visit);

  private:
    friend class MboxParts;
    static constexpr size_t kNone = SIZE_MAX;

    // An envelope line of the part: where a message may begin.
    struct Envelope {
        size_t position;
        bool after_empty_line; // a message begins here unless a count runs over it
    };

    void find_envelopes();
    size_t next_envelope_line(size_t at, size_t to);
    void find_speculative_starts();
    size_t first_after_empty_line() const;
    MboxParts::Entry resolve(const MboxParts::Entry &entry);
    size_t resolve_from(size_t entry);
    size_t next_start(size_t start);
    size_t start_past();
    void emit(size_t start, size_t end, long number, const MessageVisitor &visit) const;

    const MboxParts *file_ = nullptr;
    size_t begin_ = 0, end_ = 0; // the part
    std::vector<Envelope> envelopes_;
    // The message starts from the part's first envelope line after an
    // empty line, as if a message began there, and where they leave the
    // part.
    std::vector<size_t> speculative_;
    size_t speculative_exit_ = 0;
    // Once the part is resolved: the messages that begin in it, those
    // before it, and where the next one begins.
    std::vector<size_t> starts_;
    MboxParts::Entry entry_ = {0, 0};
    size_t exit_ = 0;
    size_t past_ = 0; // the first envelope line after an empty line past the part
    bool past_known_ = false;
    bool gone_ = false; // the file shrank before the part was read
    // The quoted "From " lines (whose quoting decoding undoes) from the part's start
    // to where the envelope lines were looked for, in order.
    std::vector<size_t> quoted_;
    size_t looked_to_ = 0;
};

} // namespace tool

#endif
