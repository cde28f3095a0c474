#include "workers.h"

#include <unistd.h>

namespace tool {

Workers::Workers(unsigned threads, BatchStep process, Step finish)
    : process_(std::move(process)), finish_(std::move(finish)), filling_(new Batch),
      most_batches_(kBatchesPerThread * threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

Workers::~Workers() {
    drain();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread &thread : threads_) thread.join();
}

void Workers::add(std::unique_ptr<Job> job) {
    filling_->bytes += job->stored.size; // copied or pinned in the mapped file
    filling_->jobs.push_back(std::move(job));
    if (filling_->jobs.size() >= kBatchJobs || filling_->bytes >= kBatchBytes) submit();
}

void Workers::drain() {
    if (!filling_->jobs.empty()) submit();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        finish_done_head(lock);
        if (window_.empty()) return;
        batch_done_.wait(lock);
    }
}

// Queues the batch being filled, once the window has room for it.
void Workers::submit() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        finish_done_head(lock);
        bool full = window_.size() >= most_batches_ || bytes_ + filling_->bytes > kWindowBytes;
        if (window_.empty() || !full) break;
        batch_done_.wait(lock);
    }
    bytes_ += filling_->bytes;
    waiting_.push_back(filling_.get());
    window_.push_back(std::move(filling_));
    filling_.reset(new Batch);
    lock.unlock();
    work_ready_.notify_one();
}

// Hands on the batches at the head of the window that are done.  finish
// runs without the lock: it writes output and may take its time.
void Workers::finish_done_head(std::unique_lock<std::mutex> &lock) {
    while (!window_.empty() && window_.front()->done) {
        std::unique_ptr<Batch> batch = std::move(window_.front());
        window_.pop_front();
        bytes_ -= batch->bytes;
        lock.unlock();
        for (std::unique_ptr<Job> &job : batch->jobs) finish_(*job);
        lock.lock();
    }
}

void Workers::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return; // stopping, and nothing left
        Batch *batch = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        process_(batch->jobs.data(), batch->jobs.size());
        lock.lock();
        batch->done = true;
        if (batch == window_.front().get()) batch_done_.notify_one();
    }
}

unsigned default_jobs() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return kLibraryThreadSafe && online > 0 ? static_cast<unsigned>(online) : 1;
}

} // namespace tool
