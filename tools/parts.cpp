#include "parts.h"

#include <algorithm>
#include <thread>

#include "buffer.h"
#include "mbox_rules.h"

namespace tool {
MboxParts::MboxParts(const char *text, size_t size, size_t extra, const std::string &source,
                     uint64_t max_size, const MappingGuard *guard)
    : text_(text), size_(size), extra_(extra), guard_(guard),
      large_parts_(size > kTail ? (size - kTail) / kPart : 0),
      parts_(large_parts_ + (size - large_parts_ * kPart + kTailPart - 1) / kTailPart),
      source_(source), max_size_(max_size), speculated_(parts_, nullptr), done_(parts_, false),
      released_(parts_, false) {}

size_t MboxParts::part_begin(size_t part) const {
    if (part <= large_parts_) return part * kPart;
    return large_parts_ * kPart + (part - large_parts_) * kTailPart;
}

void MboxParts::speculation_done(size_t part, PartReader &reader) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        speculated_[part] = &reader;
        size_t next = parts_resolved_.load(std::memory_order_relaxed);
        if (next != part) return; // the thread that resolves the part before resolves this one
        for (; next < parts_ && speculated_[next]; ++next) {
            entry_ = speculated_[next]->resolve(entry_);
            parts_resolved_.store(next + 1, std::memory_order_release);
        }
    }
    resolved_.notify_all();
}

// The part is most often resolved within a fraction of a millisecond,
// sooner than a thread that sleeps may take to wake up: it is looked for
// again for a while before the thread sleeps.
void MboxParts::wait_resolved(size_t part) {
    auto until = std::chrono::steady_clock::now() + kLookAgain;
    while (parts_resolved_.load(std::memory_order_acquire) <= part &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    std::unique_lock<std::mutex> lock(mutex_);
    resolved_.wait(lock, [&] { return parts_resolved_.load(std::memory_order_relaxed) > part; });
}

// The pages of a part are released once the part before it is done with
// too, for its last message runs on into this part.  (The pages of a
// message over several parts are read again from the file, should they
// have been released.)
void MboxParts::done_with(size_t part) {
    size_t release[2], count = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[part] = true;
        for (size_t k = part; k <= part + 1 && k < done_.size(); ++k) {
            if (done_[k] && !released_[k] && (k == 0 || done_[k - 1])) {
                released_[k] = true;
                release[count++] = k;
            }
        }
    }
    for (size_t i = 0; i < count; ++i) {
        size_t begin = part_begin(release[i]);
        release_pages(text_ + begin, part_end(release[i]) - begin);
    }
}

void PartReader::read(MboxParts &file, size_t part, const MessageVisitor &visit) {
    file_ = &file;
    begin_ = file.part_begin(part);
    end_ = file.part_end(part);
    past_known_ = false;
    // Zeros stand past the new end of a mapped file that shrank: nothing is
    // looked for in them, and no message of them is delivered.
    gone_ = file.guard_ && file.guard_->changed();
    find_envelopes();
    find_speculative_starts();
    file.speculation_done(part, *this);
    file.wait_resolved(part);
    // The next part is resolved without the end of the last message here,
    // which may lie far on.
    size_t exit = exit_ == MboxParts::kPastPart ? start_past() : exit_;
    for (size_t i = 0; i < starts_.size(); ++i)
        emit(starts_[i], i + 1 < starts_.size() ? starts_[i + 1] : exit,
             entry_.messages + static_cast<long>(i) + 1, visit);
}

// The envelope lines that begin in the part, in order.  strstr may look on
// past its end, as far as the next "From ", and no further.
void PartReader::find_envelopes() {
    envelopes_.clear();
    quoted_.clear();
    looked_to_ = end_;
    if (gone_) return;
    size_t to = std::min(file_->size_, end_ + kEnvelopeFromLength - 1);
    for (size_t at = std::max<size_t>(begin_, 1), line;
         (line = next_envelope_line(at, to)) != kNone; at = line + 1)
        envelopes_.push_back({line, after_empty_line(file_->text_, line - 1)});
}

// The first envelope line whose "From " lies in text[at..to) (at > 0), or
// kNone; the quoted lines on the way are noted.
size_t PartReader::next_envelope_line(size_t at, size_t to) {
    for (;;) {
        FromLineFound stop = next_from_line(file_->text_, at, to, file_->size_, true);
        if (stop.kind != FromLine::Quoted) return stop.kind == FromLine::Envelope ? stop.at : kNone;
        quoted_.push_back(stop.at);
        at = stop.at + 1;
    }
}

// The message starts from the first envelope line after an empty line of
// the part (the start of the file for the first part), as if a message
// began there.
void PartReader::find_speculative_starts() {
    speculative_.clear();
    size_t start = begin_ == 0 ? 0 : first_after_empty_line();
    while (start < end_) {
        speculative_.push_back(start);
        start = next_start(start);
    }
    speculative_exit_ = start;
}

// The first envelope line after an empty line of the part, else kPastPart.
size_t PartReader::first_after_empty_line() const {
    auto first = std::find_if(envelopes_.begin(), envelopes_.end(),
                              [](const Envelope &envelope) { return envelope.after_empty_line; });
    return first != envelopes_.end() ? first->position : MboxParts::kPastPart;
}

// Resolves the part, entered as entry tells; returns the entry into the
// next part.  Runs on the thread that resolves the part before.
MboxParts::Entry PartReader::resolve(const MboxParts::Entry &entry) {
    entry_ = entry;
    exit_ = resolve_from(entry.start);
    return {exit_, entry.messages + static_cast<long>(starts_.size())};
}

// The messages that begin in the part, when the first that begins at or
// after its start begins at entry; returns where the next one begins.
size_t PartReader::resolve_from(size_t entry) {
    starts_.clear();
    size_t start = entry == MboxParts::kPastPart ? first_after_empty_line() : entry;
    auto speculative = speculative_.begin();
    while (start < end_) {
        speculative = std::lower_bound(speculative, speculative_.end(), start);
        if (speculative != speculative_.end() && *speculative == start) {
            starts_.insert(starts_.end(), speculative, speculative_.end());
            return speculative_exit_;
        }
        starts_.push_back(start);
        start = next_start(start);
    }
    return start;
}

// Where the message after the one that begins at start begins: kPastPart
// when that is the first envelope line after an empty line past the part.
size_t PartReader::next_start(size_t start) {
    const char *text = file_->text_;
    size_t size = file_->size_, next = 0;
    if (gone_) return MboxParts::kPastPart;
    if (counted_boundary(text + start, size - start, true, file_->max_size_, next) == Counted::Next)
        return start + next;
    auto after = std::upper_bound(
        envelopes_.begin(), envelopes_.end(), start,
        [](size_t position, const Envelope &envelope) { return position < envelope.position; });
    for (; after != envelopes_.end(); ++after)
        if (after->after_empty_line) return after->position;
    return MboxParts::kPastPart;
}

// The first envelope line after an empty line that begins past the part,
// or the end of the file.
size_t PartReader::start_past() {
    if (past_known_) return past_;
    size_t size = file_->size_;
    past_ = size;
    for (size_t at = end_, line;
         !gone_ && (line = next_envelope_line(at, size)) != kNone; at = line + 1) {
        if (after_empty_line(file_->text_, line - 1)) {
            past_ = line;
            break;
        }
    }
    past_known_ = true;
    looked_to_ = past_;
    return past_;
}

// Delivers the message from start to end (where the next begins).
void PartReader::emit(size_t start, size_t end, long number, const MessageVisitor &visit) const {
    const MboxParts &file = *file_;
    // Past the new end of a mapped file that shrank, zeros stand.
    if (file.guard_ && file.guard_->changed()) return;
    StoredMessage message;
    message.source = file.source_;
    message.number = number;
    message.in_mailbox = true;
    message.bytes = end - start + (start == 0 ? file.extra_ : 0);
    const char *text = file.text_ + start;
    size_t size = without_separator(text, end - start);
    if (size > file.max_size_) {
        message.error = size_error(size, file.max_size_);
    } else {
        message.text = text;
        message.size = size;
        message.valid_until_done = true; // until the part is done with
        message.guard = file.guard_;
        // Only a message with a quoted line is unquoted; the lines of one
        // that runs on past where they were looked at are not all known.
        auto quoted = std::lower_bound(quoted_.begin(), quoted_.end(), start);
        message.quoted = end > looked_to_ || (quoted != quoted_.end() && *quoted < end);
    }
    visit(message);
}

} // namespace tool
