// Messages decoded on worker threads and finished in mailbox order, with
// a bounded window of messages in flight.
#ifndef MAILVIEW_TOOL_WORKERS_H
#define MAILVIEW_TOOL_WORKERS_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shown_message.h"
#include "stored_message.h"

namespace tool {

class MboxParts;
class PartReader;

// One message in flight: what was read, and what became of it.
struct PendingMessage {
    StoredMessage stored; // its text is valid until its file is done with, or its own copy
    ShownMessage shown;
    std::string error;            // why it is not shown
    std::string read_error;       // why its file could not be read to the end
    bool read_by_worker = false;  // its bytes are counted when it is finished
    bool split_by_worker = false; // split from an mbox file by a worker: counted when finished
    // Its text changed in the file while it was read: it is left out, and
    // the error line of its file tells why.
    bool lost = false;
};

// Why a message is not shown, or not read to its end, and where it is.
struct MessageTrouble {
    std::string where, error, read_error;
};

// What finishing a message needs once its text is made, in a few words:
// the tens of thousands of small messages of a part in flight take little
// beside their text.
struct FinishedMessage {
    enum class Outcome : unsigned char { Shown, Unmatched, Failed, Lost };
    uint64_t bytes = 0;   // bytes of the mailbox it took
    size_t text_end = 0;  // where its text ends in its batch's output
    Outcome outcome = Outcome::Shown;
    bool selected = false; // one to show
    bool read_by_worker = false, split_by_worker = false;
    std::unique_ptr<MessageTrouble> trouble; // for the few that have an error line
};

class Workers {
  public:
    // Works through count messages from messages[0] on, each one's text
    // appended to out up to its text_end, and what is left of it to
    // finished.
    using Process = std::function<void(PendingMessage *messages, size_t count, std::string &out,
                                       std::vector<FinishedMessage> &finished)>;
    // Finishes count messages from messages[0] on (writes them out), with
    // the output that process made.
    using Finish =
        std::function<void(FinishedMessage *messages, size_t count, const std::string &out)>;

    // threads: workers, at least 1; process runs on them over a batch of
    // messages at a time, finish (writing a batch out) on the thread that calls
    // add and drain, in the order added.
    Workers(unsigned threads, Process process, Finish finish);
    ~Workers();
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // Queues a message.  While the window is full it waits, finishing the
    // messages at its head that are done.
    void add(PendingMessage &&message);
    // Waits for every message queued and finishes each.
    void drain();
    // Splits the mbox file in parts on the workers (see parts.h), each
    // worker making the pending messages of the part it takes, one for each,
    // and processing them a batch at a time.  Returns when every part is
    // finished.
    void read_parts(MboxParts &file);

  private:
    // Messages go to the workers in batches: a message takes a few
    // microseconds, about what handing it to another thread costs.  A
    // batch's messages and output live in blocks that the batch keeps from one
    // use to the next, so that the reading thread makes and frees nothing
    // for each message.
    // A batch may instead stand for a part of an mbox file, whose messages the
    // worker that takes it makes.
    //
    // A batch counts in the window with what it holds: the bytes of its
    // messages until they are processed, its output and finished records
    // after.  A part is counted at first with its bytes (its pages stay in
    // memory while it is read) and what the parts done so far held for
    // each of their bytes, so that a mailbox of tiny messages, whose list
    // lines outweigh them, keeps no more parts in flight than fit.
    struct Batch {
        std::vector<PendingMessage> messages;
        std::vector<FinishedMessage> finished;
        std::string out;
        size_t bytes = 0; // counted in the window; guarded by mutex_ once submitted
        MboxParts *file = nullptr;
        size_t part = 0, part_bytes = 0;
        bool done = false; // guarded by mutex_
    };

    void submit();
    std::unique_ptr<Batch> fresh_batch();
    void recycle(std::unique_ptr<Batch> batch);
    void finish_done_head(std::unique_lock<std::mutex> &lock);
    void work();
    void split_part(PartReader &reader, Batch &batch);
    void process(Batch &batch);
    size_t part_estimate(size_t part_bytes);

    // A batch is this many messages or message bytes, whichever comes first.
    static constexpr size_t kBatchMessages = 128;
    static constexpr size_t kBatchBytes = size_t(1) << 20;
    // At most this many batches a thread, and messages of at most this many
    // bytes (one batch at least), are in flight: memory stays bounded
    // whatever the mailbox holds.
    static constexpr size_t kBatchesPerThread = 4;
    static constexpr size_t kWindowBytes = size_t(64) << 20;

    // The largest output a batch keeps for its next use: what a batch of
    // the reading thread's messages makes, not a part's, so that the spare
    // batches hold little.
    static constexpr size_t kKeptOutput = size_t(256) << 10;

    Process process_;
    Finish finish_;
    std::unique_ptr<Batch> filling_;            // the reading thread's own
    std::vector<std::unique_ptr<Batch>> spare_; // the reading thread's own
    std::mutex mutex_;
    std::condition_variable work_ready_, batch_done_;
    std::deque<std::unique_ptr<Batch>> window_; // in order, done or not
    std::deque<Batch *> waiting_;               // not yet taken by a worker
    size_t bytes_ = 0, most_batches_;
    // Of the parts finished: their bytes, and what they held after.
    uint64_t parts_bytes_ = 0, parts_held_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The default number of jobs: the processors online.  The library may be
// called on several threads at once: its parse error text is kept per
// thread, the walk's depth lives with the walk and the host allocator keeps
// per-thread caches.  Only the German display dates share one ring, and are
// made one at a time.
unsigned default_jobs();

} // namespace tool

#endif
