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
    size_t text_end = 0;          // where its text ends in its batch's output
    // Its text changed in the file while it was read: it is left out, and
    // the error line of its file tells why.
    bool lost = false;
};

class Workers {
  public:
    // Works through count messages from messages[0] on, each one's text
    // appended to out (empty at first) up to its text_end.
    using Process = std::function<void(PendingMessage *messages, size_t count, std::string &out)>;
    // Finishes count messages from messages[0] on (writes them out), with
    // the output that process made.
    using Finish =
        std::function<void(PendingMessage *messages, size_t count, const std::string &out)>;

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
    // and processing them at once.  Returns when every part is finished.
    void read_parts(MboxParts &file);

  private:
    // Messages go to the workers in batches: a message takes a few
    // microseconds, about what handing it to another thread costs.  A
    // batch's messages and output live in blocks that the batch keeps from one
    // use to the next, so that the reading thread makes and frees nothing
    // for each message.
    // A batch may instead stand for a part of an mbox file, whose messages the
    // worker that takes it makes.
    struct Batch {
        std::vector<PendingMessage> messages;
        std::string out;
        size_t bytes = 0;
        MboxParts *file = nullptr;
        size_t part = 0;
        bool done = false; // guarded by mutex_
    };

    void submit();
    std::unique_ptr<Batch> fresh_batch();
    void recycle(std::unique_ptr<Batch> batch);
    void finish_done_head(std::unique_lock<std::mutex> &lock);
    void work();
    static void split_part(PartReader &reader, Batch &batch);

    // A batch is this many messages or message bytes, whichever comes first.
    static constexpr size_t kBatchMessages = 128;
    static constexpr size_t kBatchBytes = size_t(1) << 20;
    // At most this many batches a thread, and messages of at most this many
    // bytes (one batch at least), are in flight: memory stays bounded
    // whatever the mailbox holds.
    static constexpr size_t kBatchesPerThread = 4;
    static constexpr size_t kWindowBytes = size_t(64) << 20;

    // The largest output a batch keeps for its next use.
    static constexpr size_t kKeptOutput = size_t(4) << 20;

    Process process_;
    Finish finish_;
    std::unique_ptr<Batch> filling_;            // the reading thread's own
    std::vector<std::unique_ptr<Batch>> spare_; // the reading thread's own
    std::mutex mutex_;
    std::condition_variable work_ready_, batch_done_;
    std::deque<std::unique_ptr<Batch>> window_; // in order, done or not
    std::deque<Batch *> waiting_;               // not yet taken by a worker
    size_t bytes_ = 0, most_batches_;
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
