// The output side of a run: the texts of finished messages written to
// standard output in mailbox order, and the error lines.
#include "run.h"

#include <cstdio>

#include "safe_text.h"

namespace tool {

// Runs on the thread that reads, in mailbox order: the output of count
// messages from pending[0] on.  Texts that follow each other with
// nothing between them leave in one write.
void Run::finish(FinishedMessage *finished, size_t count, const std::string &out) {
    size_t run = 0, at = 0; // out[run, at) is still to be written
    for (size_t i = 0; i < count; ++i) {
        const FinishedMessage &message = finished[i];
        if (message.split_by_worker && !note_read(message.bytes, message.selected)) continue;
        if (message.read_by_worker) progress_->add_bytes(message.bytes);
        size_t begin = at;
        at = message.text_end;
        if (shown_plainly(message)) {
            ++shown_;
            continue;
        }
        put(out.data() + run, begin - run);
        show(message, out.data() + begin, at - begin);
        if (message.trouble && !message.trouble->read_error.empty())
            report(message.trouble->where, message.trouble->read_error);
        run = at;
    }
    put(out.data() + run, at - run);
}

// Whether the message's text goes out as it is, just after the one
// before.
bool Run::shown_plainly(const FinishedMessage &message) const {
    return message.outcome == FinishedMessage::Outcome::Shown && !message.trouble &&
           (options_.json || list_ || shown_ == 0);
}

void Run::show(const FinishedMessage &message, const char *text, size_t size) {
    using Outcome = FinishedMessage::Outcome;
    if (message.outcome == Outcome::Lost) return;
    if (message.outcome == Outcome::Failed)
        return report(message.trouble->where, message.trouble->error);
    if (message.outcome == Outcome::Unmatched) {
        if (unmatched_told()) report(message.trouble->where, "does not match every --match rule");
        return;
    }
    if (!options_.json && !list_ && shown_ > 0) put("\n");
    put(text, size);
    ++shown_;
}

void Run::put(const std::string &text) { put(text.data(), text.size()); }

void Run::put(const char *text, size_t size) {
    if (size == 0) return;
    // The bar is on standard error: it only has to make room when
    // standard output is the same screen.
    if (terminal_) progress_->suspend();
    output_.write(text, size);
    if (terminal_) {
        output_.flush();
        progress_->resume();
    }
    ++written_;
}

void Run::usage(const std::string &where, const std::string &reason) {
    report(where, reason);
    usage_error_ = true;
}

std::string Run::where(const StoredMessage &stored) {
    if (!stored.in_mailbox) return stored.source;
    return stored.source + ": message " + std::to_string(stored.number);
}

void Run::report(const std::string &where, const std::string &reason) {
    progress_->suspend();
    output_.flush();
    std::fprintf(stderr, "mailview: %s: %s\n", shown_name(where).c_str(),
                 shown_name(reason).c_str());
    progress_->resume();
    ++failures_;
}

} // namespace tool
