// The reading side of a run: each input read, its messages selected, decoded
// at once or queued for the workers, and the workers fed.
#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>

#include "mailbox.h"
#include "maildir.h"
#include "mapping_guard.h"
#include "mbox_rules.h"
#include "message.h"
#include "part_extract.h"
#include "safe_text.h"

namespace tool {

Run::Run(Options &options) : options_(options) {
    list_ = options.mode == Mode::List;
    style_.form = output_form(options);
    style_.raw = options.raw;
    style_.columns = output_columns();
    needs_ = output_needs(style_.form, options.header);
    terminal_ = isatty(STDOUT_FILENO);
    // The bytes of a part go out as they are, never through a pager.
    if (options.mode == Mode::Extract) options_.pager = false;
    for (const std::string &input : options.inputs) {
        if (options.recursive)
            maildir_tree(input, mailboxes_);
        else
            mailboxes_.push_back(input);
    }
}

int Run::go() {
    bool paged = options_.pager && pager_.start();
    uint64_t total_bytes = 0;
    long total_messages = 0;
    // The bar would draw over the pager's screen.  The inputs are only
    // measured for a bar that can be seen: a Maildir's is a second look
    // at every file.
    bool bar = list_ && !paged && isatty(STDERR_FILENO);
    if (bar)
        for (const std::string &input : mailboxes_) measure(input, total_bytes, total_messages);
    Progress progress(bar, total_bytes, total_messages);
    progress_ = &progress;
    for (const std::string &input : mailboxes_) read(input);
    workers_.reset();
    progress.clear();
    if (!options_.choices.message_id.empty() && shown_ == 0 && failures_ == 0)
        report(mailboxes_.size() == 1 ? mailboxes_[0] : "the mailboxes",
               "no message with Message-ID <" + options_.choices.message_id + ">");
    output_.finish();
    if (!output_.failed_at().empty()) report(output_.failed_at(), output_.reason());
    if (usage_error_) return kExitUsage;
    return failures_ == 0 ? kExitShown : kExitSomeNotShown;
}

OutputForm Run::output_form(const Options &options) {
    switch (options.mode) {
    case Mode::List:
        return options.json ? OutputForm::JsonList : OutputForm::List;
    case Mode::Parts:
        return options.json ? OutputForm::JsonParts : OutputForm::Parts;
    default:
        return options.json ? OutputForm::Json : OutputForm::Display;
    }
}

// The workers, made once a second message is to be shown or a mailbox
// is split in parts: a single message is shown at once, without threads
// to start and stop.
Workers &Run::workers() {
    if (!workers_)
        workers_.reset(new Workers(
            options_.jobs,
            [this](PendingMessage *pending, size_t count, std::string &out,
                   std::vector<FinishedMessage> &finished) {
                process(pending, count, out, finished);
            },
            [this](FinishedMessage *finished, size_t count, const std::string &out) {
                finish(finished, count, out);
            }));
    return *workers_;
}

void Run::measure(const std::string &input, uint64_t &bytes, long &messages) {
    uint64_t input_bytes = 0;
    long input_messages = -1;
    mailbox_size(input, input_bytes, input_messages);
    bytes += input_bytes;
    messages = messages < 0 || input_messages < 0 ? -1 : messages + input_messages;
}

void Run::read(const std::string &input) {
    // Several lists each begin with the name of their mailbox.
    if (list_ && !options_.json && mailboxes_.size() > 1)
        put((written_ > 0 ? "\n" : "") + title_line(input));
    long seen_before = seen_;
    if (options_.selection.needs_count()) {
        std::string error = count_messages(input, mailbox_count_);
        if (!error.empty()) return report(input, error);
    }
    // The workers finish each file's messages before its texts go, and a
    // Maildir's before its folders close.  Texts valid only during the
    // visit were copied: they need no waiting.
    std::function<void()> drain;
    if (options_.jobs > 1)
        drain = [this] {
            if (mailbox_in_flight_) workers_->drain();
            mailbox_in_flight_ = false;
        };
    // A large mbox file is split by the workers themselves, a part each.
    PartsReader in_parts;
    if (options_.jobs > 1)
        in_parts = [this](MboxParts &parts) { workers().read_parts(parts); };
    std::string error = read_mailbox(
        input, options_.max_size, [this](StoredMessage &message) { visit(message); },
        drain, options_.jobs, in_parts);
    // Its messages go before what follows them: its error, the next title.
    if (workers_) workers_->drain();
    if (!error.empty()) return report(input, error);
    long count = seen_ - seen_before;
    for (long number : options_.selection.missing(count))
        report(input, "no message " + std::to_string(number) + " (the mailbox holds " +
                          std::to_string(count) + ")");
}

// The messages of a mailbox, counted before it is read for a selection
// that counts from its end.
std::string Run::count_messages(const std::string &input, long &count) const {
    if (input == "-") return "a message counted from the end ($, -N) needs a file, not "
                             "standard input";
    count = 0;
    return read_mailbox(input, options_.max_size,
                              [&count](StoredMessage &) { ++count; }, nullptr, 2);
}

// Runs on the thread that reads, in mailbox order: counts a message
// read, and tells whether it is one to show.
bool Run::note_read(uint64_t bytes, bool selected) {
    ++seen_;
    progress_->advance(bytes);
    if (!selected) return false;
    selected_read_ = true;
    return true;
}

// Whether the message is one to show: with --show, those listed.
bool Run::selected(const StoredMessage &stored) const {
    return options_.selection.empty() ||
           options_.selection.chosen(stored.number, mailbox_count_);
}

// Runs on the thread that reads: what is counted, in mailbox order.
void Run::visit(StoredMessage &stored) {
    // Output that stopped (it failed, or the user left the pager) needs
    // no more messages decoded.
    if (!note_read(stored.bytes, selected(stored)) || output_.stopped()) return;
    if (options_.mode == Mode::Extract) return extract(stored);
    PendingMessage pending;
    pending.read_by_worker = stored.unread;
    pending.stored = std::move(stored);
    // With several jobs, every message from the second on goes to the
    // workers.
    if (options_.jobs > 1 && ++visited_ > 1) return queue_for_workers(std::move(pending));
    out_.clear();
    finished_.clear();
    process(&pending, 1, out_, finished_);
    finish(finished_.data(), 1, out_);
    if (out_.capacity() > kKeptCopy) std::string().swap(out_);
}

void Run::queue_for_workers(PendingMessage &&pending) {
    StoredMessage &kept = pending.stored;
    // A text that goes when the visit ends is copied for the workers.
    if (kept.text && !kept.valid_until_done) {
        kept.own.assign(kept.text, kept.size);
        kept.text = kept.own.data();
    }
    mailbox_in_flight_ =
        mailbox_in_flight_ || (kept.text && kept.valid_until_done) || kept.unread;
    workers().add(std::move(pending));
}

// Runs on any thread: count messages from pending[0] through the
// library and into text, appended to out, and what finishing each
// needs to finished.  It reads the options and nothing that changes.
// The dates of all of them are made under one hold of the date lock:
// taken once a message, it kept the workers waiting on each other.
void Run::process(PendingMessage *pending, size_t count, std::string &out,
             std::vector<FinishedMessage> &finished) const {
    for (size_t i = 0; i < count; ++i) decode(pending[i]);
    {
        // The library's display dates come from one process-wide ring.
        std::lock_guard<std::mutex> lock(dates_);
        for (size_t i = 0; i < count; ++i)
            if (decoded(pending[i])) format_date(pending[i].shown);
    }
    for (size_t i = 0; i < count; ++i) {
        PendingMessage &message = pending[i];
        if (decoded(message)) {
            append_message(out, message.stored, message.shown, with_title(message.stored),
                                 style_);
        }
        finished.push_back(finished_record(message, out.size()));
    }
}

// Of one message asked for by its number, the user learns why it is not
// shown.
bool Run::unmatched_told() const {
    return options_.selection.single() && options_.choices.message_id.empty();
}

// What finishing the message needs, its text ending at text_end.
FinishedMessage Run::finished_record(const PendingMessage &message,
                                      size_t text_end) const {
    using Outcome = FinishedMessage::Outcome;
    FinishedMessage record;
    record.bytes = message.stored.bytes;
    record.text_end = text_end;
    record.selected = selected(message.stored);
    record.read_by_worker = message.read_by_worker;
    record.split_by_worker = message.split_by_worker;
    record.outcome = message.lost             ? Outcome::Lost
                     : !message.error.empty() ? Outcome::Failed
                     : !message.shown.matched ? Outcome::Unmatched
                                              : Outcome::Shown;
    bool reported = record.outcome == Outcome::Failed || !message.read_error.empty() ||
                    (record.outcome == Outcome::Unmatched && unmatched_told());
    if (reported)
        record.trouble.reset(new MessageTrouble{where(message.stored), message.error,
                                                      message.read_error});
    return record;
}

// A message that a worker split from a mailbox may be one only to count.
bool Run::decoded(const PendingMessage &message) const {
    return selected(message.stored) && message.error.empty() && message.shown.matched &&
           !message.lost;
}

void Run::decode(PendingMessage &message) const {
    if (!selected(message.stored)) return;
    StoredMessage &stored = message.stored;
    if (stored.unread) return read_and_decode(message);
    if (!stored.error.empty()) {
        message.error = stored.error;
        return;
    }
    message.error = decode_message(stored.text, stored.size, stored.quoted,
                                         options_.choices, needs_, message.shown);
    message.lost = stored.guard && stored.guard->lost(stored.text, stored.size);
    stored.text = nullptr;
}

// A Maildir file read on this thread: its text is valid while it is
// decoded.
void Run::read_and_decode(PendingMessage &pending) const {
    bool read = false;
    StoredMessage unread = std::move(pending.stored);
    std::string error = read_maildir_file(unread, options_.max_size,
                                                [&](StoredMessage &message) {
                                                    read = true;
                                                    pending.stored = std::move(message);
                                                    decode(pending);
                                                });
    if (!read) pending.stored = std::move(unread);
    (read ? pending.read_error : pending.error) = error;
}

bool Run::with_title(const StoredMessage &stored) const {
    // One message of one mailbox, asked for by its number, stands alone.
    return (options_.mode == Mode::Show || options_.mode == Mode::Parts) &&
           (mailboxes_.size() > 1 || (stored.in_mailbox && !options_.selection.single()));
}

// --extract: the parts of the one message chosen, on the thread that
// reads.
void Run::extract(StoredMessage &stored) {
    if (usage_error_) return; // told once
    if (stored.in_mailbox && options_.selection.empty())
        return usage(stored.source, "--extract takes one message: give --show N");
    // With one job, a Maildir's files come read.
    if (!stored.error.empty()) return report(where(stored), stored.error);
    std::string unquoted;
    const char *text = stored.text;
    size_t size = stored.size;
    if (stored.quoted) {
        unquoted = unquoted_message(text, size);
        text = unquoted.data();
        size = unquoted.size();
    }
    std::string out;
    std::vector<std::string> errors;
    extract_parts(text, size, options_.extract, terminal_, out, errors);
    put(out);
    for (const std::string &error : errors) report(where(stored), error);
    ++shown_;
}

} // namespace tool
