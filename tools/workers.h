// Messages decoded on worker threads and handed on in mailbox order, with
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

#include "mailbox.h"
#include "message.h"

namespace tool {

// One message on its way: what was read, and what became of it.
struct Job {
    StoredMessage stored; // its text lasts, or is its own copy
    ShownMessage shown;
    std::string error;           // why it is not shown
    std::string read_error;      // why its file could not be read to the end
    bool read_by_worker = false; // its bytes are counted when it is handed on
    std::string text;            // what is written for it
};

class Workers {
  public:
    using Step = std::function<void(Job &)>;
    // Works through count jobs from jobs[0] on.
    using BatchStep = std::function<void(std::unique_ptr<Job> *jobs, size_t count)>;

    // threads: workers, at least 1; process runs on them over a batch of
    // jobs at a time, finish (handing a job on) on the thread that calls add
    // and drain, in the order added.
    Workers(unsigned threads, BatchStep process, Step finish);
    ~Workers();
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    // Queues a job.  While the window is full it waits, handing on the
    // jobs at its head that are done.
    void add(std::unique_ptr<Job> job);
    // Waits for every job queued and hands each on.
    void drain();

  private:
    // Jobs go to the workers in batches: a message takes a few
    // microseconds, about what handing it to another thread costs.
    struct Batch {
        std::vector<std::unique_ptr<Job>> jobs;
        size_t bytes = 0;
        bool done = false; // guarded by mutex_
    };

    void submit();
    void finish_done_head(std::unique_lock<std::mutex> &lock);
    void work();

    // A batch is this many jobs or message bytes, whichever comes first.
    static constexpr size_t kBatchJobs = 128;
    static constexpr size_t kBatchBytes = size_t(1) << 20;
    // At most this many batches a thread, and messages of at most this many
    // bytes (one batch at least), are in flight: memory stays bounded
    // whatever the mailbox holds.
    static constexpr size_t kBatchesPerThread = 4;
    static constexpr size_t kWindowBytes = size_t(64) << 20;

    BatchStep process_;
    Step finish_;
    std::unique_ptr<Batch> filling_; // the reading thread's own
    std::mutex mutex_;
    std::condition_variable work_ready_, batch_done_;
    std::deque<std::unique_ptr<Batch>> window_; // in order, done or not
    std::deque<Batch *> waiting_;               // not yet taken by a worker
    size_t bytes_ = 0, most_batches_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Whether the library may be called on several threads at once.  It may:
// its parse error text is kept per thread, the walk's depth lives with the
// walk and the host allocator keeps per-thread caches, so the road runs on
// every worker at once and the default is one job a processor.  Only the
// German display dates share one ring, and are made one at a time.
constexpr bool kLibraryThreadSafe = true;

// The default number of jobs: the processors online when the library may
// be called on several threads at once, else 1.
unsigned default_jobs();

} // namespace tool

#endif
