// One run of the command over its inputs: each message read is decoded at
// once or queued for the workers, and its text written to standard output
// in mailbox order (run_output.cpp), counting what could not be shown.
#ifndef MAILVIEW_TOOL_RUN_H
#define MAILVIEW_TOOL_RUN_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "options.h"
#include "output.h"
#include "pager.h"
#include "progress.h"
#include "standard_output.h"
#include "stored_message.h"
#include "workers.h"

namespace tool {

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
    explicit Run(Options &options);
    int go();

  private:
    // Reading and decoding (run.cpp).
    static OutputForm output_form(const Options &options);
    Workers &workers();
    static void measure(const std::string &input, uint64_t &bytes, long &messages);
    void read(const std::string &input);
    std::string count_messages(const std::string &input, long &count) const;
    bool note_read(uint64_t bytes, bool selected);
    bool selected(const StoredMessage &stored) const;
    void visit(StoredMessage &stored);
    void queue_for_workers(PendingMessage &&pending);
    void process(PendingMessage *pending, size_t count, std::string &out,
                 std::vector<FinishedMessage> &finished) const;
    bool unmatched_told() const;
    FinishedMessage finished_record(const PendingMessage &message,
                                          size_t text_end) const;
    bool decoded(const PendingMessage &message) const;
    void decode(PendingMessage &message) const;
    void read_and_decode(PendingMessage &pending) const;
    bool with_title(const StoredMessage &stored) const;
    void extract(StoredMessage &stored);

    // Writing in mailbox order, and the error lines (run_output.cpp).
    void finish(FinishedMessage *finished, size_t count, const std::string &out);
    bool shown_plainly(const FinishedMessage &message) const;
    void show(const FinishedMessage &message, const char *text, size_t size);
    void put(const std::string &text);
    void put(const char *text, size_t size);
    void usage(const std::string &where, const std::string &reason);
    static std::string where(const StoredMessage &stored);
    void report(const std::string &where, const std::string &reason);

    Options &options_;
    OutputStyle style_;
    OutputNeeds needs_;
    Pager pager_;
    StandardOutput output_{kOutputBuffer, &pager_};
    std::unique_ptr<Workers> workers_;
    std::string out_; // the text of a message shown without workers
    std::vector<FinishedMessage> finished_; // and what finishing it needs
    mutable std::mutex dates_;
    Progress *progress_ = nullptr;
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

} // namespace tool

#endif
