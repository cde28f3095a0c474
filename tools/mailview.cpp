// mailview: shows mail messages the way the device shows them.
//
//   mailview [OPTION]... [FILE]...               show every message
//   mailview --list [OPTION]... MAILBOX...       one line per message
//   mailview --show LIST [OPTION]... MAILBOX...  show the messages listed
//   mailview --parts [OPTION]... [FILE]...       the parts of every message
//   mailview --extract N|all [OPTION]... FILE    write a part's content
//
// Every message that cannot be read or shown gives one line on standard
// error and the run goes on.  Exit status: 0 when everything was shown, 1
// when some message was not, 2 for a usage error.
//
// The pipeline, one line per file, and its threads: tools/README.md.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#include "host_controls.h"
#include "mailbox.h"
#include "mailhdr.h"
#include "mapping_guard.h"
#include "message.h"
#include "options.h"
#include "output.h"
#include "maildir.h"
#include "mbox_rules.h"
#include "pager.h"
#include "part_extract.h"
#include "progress.h"
#include "safe_text.h"
#include "standard_output.h"
#include "workers.h"

namespace {

constexpr int kExitShown = 0;
constexpr int kExitSomeNotShown = 1;
constexpr int kExitUsage = 2;
// Off a terminal, output leaves in writes of this size, not one a few lines.
constexpr size_t kOutputBuffer = size_t(1) << 16;
// The largest output of one message kept for the next.
constexpr size_t kKeptCopy = size_t(1) << 20;

// One run over the inputs, counting what could not be shown.
class Run {
  public:
    explicit Run(tool::Options &options) : options_(options) {
        list_ = options.mode == tool::Mode::List;
        style_.form = output_form(options);
        style_.raw = options.raw;
        style_.columns = tool::output_columns();
        needs_ = tool::output_needs(style_.form, options.header);
        terminal_ = isatty(STDOUT_FILENO);
        // The bytes of a part go out as they are, never through a pager.
        if (options.mode == tool::Mode::Extract) options_.pager = false;
        for (const std::string &input : options.inputs) {
            if (options.recursive)
                tool::maildir_tree(input, mailboxes_);
            else
                mailboxes_.push_back(input);
        }
    }

    int go() {
        bool paged = options_.pager && pager_.start();
        uint64_t total_bytes = 0;
        long total_messages = 0;
        // The bar would draw over the pager's screen.  The inputs are only
        // measured for a bar that can be seen: a Maildir's is a second look
        // at every file.
        bool bar = list_ && !paged && isatty(STDERR_FILENO);
        if (bar)
            for (const std::string &input : mailboxes_) measure(input, total_bytes, total_messages);
        tool::Progress progress(bar, total_bytes, total_messages);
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

  private:
    static tool::OutputForm output_form(const tool::Options &options) {
        switch (options.mode) {
        case tool::Mode::List:
            return options.json ? tool::OutputForm::JsonList : tool::OutputForm::List;
        case tool::Mode::Parts:
            return options.json ? tool::OutputForm::JsonParts : tool::OutputForm::Parts;
        default:
            return options.json ? tool::OutputForm::Json : tool::OutputForm::Display;
        }
    }

    // The workers, made once a second message is to be shown or a mailbox
    // is split in parts: a single message is shown at once, without threads
    // to start and stop.
    tool::Workers &workers() {
        if (!workers_)
            workers_.reset(new tool::Workers(
                options_.jobs,
                [this](tool::PendingMessage *pending, size_t count, std::string &out,
                       std::vector<tool::FinishedMessage> &finished) {
                    process(pending, count, out, finished);
                },
                [this](tool::FinishedMessage *finished, size_t count, const std::string &out) {
                    finish(finished, count, out);
                }));
        return *workers_;
    }

    static void measure(const std::string &input, uint64_t &bytes, long &messages) {
        uint64_t input_bytes = 0;
        long input_messages = -1;
        tool::mailbox_size(input, input_bytes, input_messages);
        bytes += input_bytes;
        messages = messages < 0 || input_messages < 0 ? -1 : messages + input_messages;
    }

    void read(const std::string &input) {
        // Several lists each begin with the name of their mailbox.
        if (list_ && !options_.json && mailboxes_.size() > 1)
            put((written_ > 0 ? "\n" : "") + tool::title_line(input));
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
        tool::PartsReader in_parts;
        if (options_.jobs > 1)
            in_parts = [this](tool::MboxParts &parts) { workers().read_parts(parts); };
        std::string error = tool::read_mailbox(
            input, options_.max_size, [this](tool::StoredMessage &message) { visit(message); },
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
    std::string count_messages(const std::string &input, long &count) const {
        if (input == "-") return "a message counted from the end ($, -N) needs a file, not "
                                 "standard input";
        count = 0;
        return tool::read_mailbox(input, options_.max_size,
                                  [&count](tool::StoredMessage &) { ++count; }, nullptr, 2);
    }

    // Runs on the thread that reads, in mailbox order: counts a message
    // read, and tells whether it is one to show.
    bool note_read(uint64_t bytes, bool selected) {
        ++seen_;
        progress_->advance(bytes);
        if (!selected) return false;
        selected_read_ = true;
        return true;
    }

    // Whether the message is one to show: with --show, those listed.
    bool selected(const tool::StoredMessage &stored) const {
        return options_.selection.empty() ||
               options_.selection.chosen(stored.number, mailbox_count_);
    }

    // Runs on the thread that reads: what is counted, in mailbox order.
    void visit(tool::StoredMessage &stored) {
        // Output that stopped (it failed, or the user left the pager) needs
        // no more messages decoded.
        if (!note_read(stored.bytes, selected(stored)) || output_.stopped()) return;
        if (options_.mode == tool::Mode::Extract) return extract(stored);
        tool::PendingMessage pending;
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

    void queue_for_workers(tool::PendingMessage &&pending) {
        tool::StoredMessage &kept = pending.stored;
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
    void process(tool::PendingMessage *pending, size_t count, std::string &out,
                 std::vector<tool::FinishedMessage> &finished) const {
        for (size_t i = 0; i < count; ++i) decode(pending[i]);
        {
            // The library's display dates come from one process-wide ring.
            std::lock_guard<std::mutex> lock(dates_);
            for (size_t i = 0; i < count; ++i)
                if (decoded(pending[i])) tool::format_date(pending[i].shown);
        }
        for (size_t i = 0; i < count; ++i) {
            tool::PendingMessage &message = pending[i];
            if (decoded(message)) {
                tool::append_message(out, message.stored, message.shown, with_title(message.stored),
                                     style_);
            }
            finished.push_back(finished_record(message, out.size()));
        }
    }

    // Of one message asked for by its number, the user learns why it is not
    // shown.
    bool unmatched_told() const {
        return options_.selection.single() && options_.choices.message_id.empty();
    }

    // What finishing the message needs, its text ending at text_end.
    tool::FinishedMessage finished_record(const tool::PendingMessage &message,
                                          size_t text_end) const {
        using Outcome = tool::FinishedMessage::Outcome;
        tool::FinishedMessage record;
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
            record.trouble.reset(new tool::MessageTrouble{where(message.stored), message.error,
                                                          message.read_error});
        return record;
    }

    // A message that a worker split from a mailbox may be one only to count.
    bool decoded(const tool::PendingMessage &message) const {
        return selected(message.stored) && message.error.empty() && message.shown.matched &&
               !message.lost;
    }

    void decode(tool::PendingMessage &message) const {
        if (!selected(message.stored)) return;
        tool::StoredMessage &stored = message.stored;
        if (stored.unread) return read_and_decode(message);
        if (!stored.error.empty()) {
            message.error = stored.error;
            return;
        }
        message.error = tool::decode_message(stored.text, stored.size, stored.quoted,
                                             options_.choices, needs_, message.shown);
        message.lost = stored.guard && stored.guard->lost(stored.text, stored.size);
        stored.text = nullptr;
    }

    // A Maildir file read on this thread: its text is valid while it is
    // decoded.
    void read_and_decode(tool::PendingMessage &pending) const {
        bool read = false;
        tool::StoredMessage unread = std::move(pending.stored);
        std::string error = tool::read_maildir_file(unread, options_.max_size,
                                                    [&](tool::StoredMessage &message) {
                                                        read = true;
                                                        pending.stored = std::move(message);
                                                        decode(pending);
                                                    });
        if (!read) pending.stored = std::move(unread);
        (read ? pending.read_error : pending.error) = error;
    }

    // Runs on the thread that reads, in mailbox order: the output of count
    // messages from pending[0] on.  Texts that follow each other with
    // nothing between them leave in one write.
    void finish(tool::FinishedMessage *finished, size_t count, const std::string &out) {
        size_t run = 0, at = 0; // out[run, at) is still to be written
        for (size_t i = 0; i < count; ++i) {
            const tool::FinishedMessage &message = finished[i];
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
    bool shown_plainly(const tool::FinishedMessage &message) const {
        return message.outcome == tool::FinishedMessage::Outcome::Shown && !message.trouble &&
               (options_.json || list_ || shown_ == 0);
    }

    void show(const tool::FinishedMessage &message, const char *text, size_t size) {
        using Outcome = tool::FinishedMessage::Outcome;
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

    void put(const std::string &text) { put(text.data(), text.size()); }

    void put(const char *text, size_t size) {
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

    bool with_title(const tool::StoredMessage &stored) const {
        // One message of one mailbox, asked for by its number, stands alone.
        return (options_.mode == tool::Mode::Show || options_.mode == tool::Mode::Parts) &&
               (mailboxes_.size() > 1 || (stored.in_mailbox && !options_.selection.single()));
    }

    // --extract: the parts of the one message chosen, on the thread that
    // reads.
    void extract(tool::StoredMessage &stored) {
        if (usage_error_) return; // told once
        if (stored.in_mailbox && options_.selection.empty())
            return usage(stored.source, "--extract takes one message: give --show N");
        // With one job, a Maildir's files come read.
        if (!stored.error.empty()) return report(where(stored), stored.error);
        std::string unquoted;
        const char *text = stored.text;
        size_t size = stored.size;
        if (stored.quoted) {
            unquoted = tool::unquoted_message(text, size);
            text = unquoted.data();
            size = unquoted.size();
        }
        std::string out;
        std::vector<std::string> errors;
        tool::extract_parts(text, size, options_.extract, terminal_, out, errors);
        put(out);
        for (const std::string &error : errors) report(where(stored), error);
        ++shown_;
    }

    void usage(const std::string &where, const std::string &reason) {
        report(where, reason);
        usage_error_ = true;
    }

    static std::string where(const tool::StoredMessage &stored) {
        if (!stored.in_mailbox) return stored.source;
        return stored.source + ": message " + std::to_string(stored.number);
    }

    void report(const std::string &where, const std::string &reason) {
        progress_->suspend();
        output_.flush();
        std::fprintf(stderr, "mailview: %s: %s\n", tool::shown_name(where).c_str(),
                     tool::shown_name(reason).c_str());
        progress_->resume();
        ++failures_;
    }

    tool::Options &options_;
    tool::OutputStyle style_;
    tool::OutputNeeds needs_;
    tool::Pager pager_;
    tool::StandardOutput output_{kOutputBuffer, &pager_};
    std::unique_ptr<tool::Workers> workers_;
    std::string out_; // the text of a message shown without workers
    std::vector<tool::FinishedMessage> finished_; // and what finishing it needs
    mutable std::mutex dates_;
    tool::Progress *progress_ = nullptr;
    bool terminal_ = false, list_ = false;
    long seen_ = 0, failures_ = 0, written_ = 0, shown_ = 0;
    long visited_ = 0;           // messages to show that were visited
    bool selected_read_ = false; // a message to show was read
    std::vector<std::string> mailboxes_; // the inputs, Maildir++ folders each on its own
    long mailbox_count_ = 0;             // messages of the mailbox read, when counted first
    bool usage_error_ = false;           // a usage error found while reading
    // A pending message refers to a text valid until its file is done with,
    // or is a file to read through a folder open until its Maildir is.
    bool mailbox_in_flight_ = false;
};

// The exit status of the help or the version, written through stdio: the
// error, if any, is known once it is flushed.
int stdio_written() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitShown;
    std::fprintf(stderr, "mailview: standard output: %s\n", std::strerror(errno));
    return kExitSomeNotShown;
}

} // namespace

int main(int argc, char **argv) {
    tool::Options options;
    std::string error = tool::parse_options(argc, argv, options);
    if (!error.empty()) {
        std::fprintf(stderr, "mailview: %s\nTry 'mailview --help'.\n",
                     tool::shown_name(error).c_str());
        return kExitUsage;
    }
    if (options.mode == tool::Mode::Help) {
        std::fputs(tool::usage_text(), stdout);
        return stdio_written();
    }
    if (options.mode == tool::Mode::Version) {
        std::printf("mailview %s\n", MAILVIEW_VERSION);
        return stdio_written();
    }
    // Without TZ the C library looks at /etc/localtime again for every date
    // shown; naming the same file reads it once.
    setenv("TZ", ":/etc/localtime", 0);
    mailhdr_init();
    if (options.language_given)
        velt_set_language(options.language.empty() ? nullptr : options.language.c_str());
    int status = Run(options).go();
    if (options.language_given) velt_set_language(nullptr);
    mailhdr_exit();
    return status;
}
