#include "workers.h"

#include <malloc.h>
#include <unistd.h>

#include "parts.h"

namespace tool {

namespace {

// Each thread allocates from a heap of its own, which grows by mprotect: a
// call that makes every processor running a thread of the command drop
// what it knows of the address space, and that waits for the faults of the
// other threads.  Growing by large steps keeps that rare (only the
// addresses are taken, not the memory).
void grow_heaps_in_large_steps() {
#ifdef M_TOP_PAD
    constexpr int kHeapStep = 32 << 20;
    mallopt(M_TOP_PAD, kHeapStep);
#endif
}

} // namespace

Workers::Workers(unsigned threads, Process process, Finish finish)
    : process_(std::move(process)), finish_(std::move(finish)),
      most_batches_(kBatchesPerThread * threads) {
    grow_heaps_in_large_steps();
    filling_ = fresh_batch();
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

void Workers::add(PendingMessage &&message) {
    // A batch that the reading thread fills gets its capacity at once; the
    // messages of a part are made on the worker that takes it.
    if (filling_->messages.capacity() == 0) filling_->messages.reserve(kBatchMessages);
    filling_->bytes += message.stored.size; // copied or pinned in the mapped file
    filling_->messages.push_back(std::move(message));
    if (filling_->messages.size() >= kBatchMessages || filling_->bytes >= kBatchBytes) submit();
}

void Workers::read_parts(MboxParts &file) {
    if (!filling_->messages.empty()) submit();
    for (size_t part = 0; part < file.parts(); ++part) {
        filling_->file = &file;
        filling_->part = part;
        filling_->part_bytes = file.part_end(part) - file.part_begin(part);
        submit();
    }
    drain();
}

void Workers::drain() {
    if (!filling_->messages.empty()) submit();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        finish_done_head(lock);
        if (window_.empty()) return;
        batch_done_.wait(lock);
    }
}

// Queues the batch being filled, once the window has capacity for it.
void Workers::submit() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        finish_done_head(lock);
        if (filling_->file) filling_->bytes = part_estimate(filling_->part_bytes);
        bool full = window_.size() >= most_batches_ || bytes_ + filling_->bytes > kWindowBytes;
        if (window_.empty() || !full) break;
        batch_done_.wait(lock);
    }
    bytes_ += filling_->bytes;
    waiting_.push_back(filling_.get());
    window_.push_back(std::move(filling_));
    lock.unlock();
    work_ready_.notify_one();
    filling_ = fresh_batch();
}

std::unique_ptr<Workers::Batch> Workers::fresh_batch() {
    if (spare_.empty()) return std::unique_ptr<Batch>(new Batch);
    std::unique_ptr<Batch> batch = std::move(spare_.back());
    spare_.pop_back();
    return batch;
}

// What a part of part_bytes counts with until it is processed: its bytes,
// and what the parts finished so far held for as many (as many again
// before one is).
size_t Workers::part_estimate(size_t part_bytes) {
    uint64_t held = parts_bytes_ == 0 ? part_bytes : part_bytes * parts_held_ / parts_bytes_;
    return part_bytes + static_cast<size_t>(held);
}

void Workers::recycle(std::unique_ptr<Batch> batch) {
    batch->messages.clear();
    if (batch->finished.capacity() > kBatchMessages)
        std::vector<FinishedMessage>().swap(batch->finished);
    batch->finished.clear();
    if (batch->out.capacity() > kKeptOutput) std::string().swap(batch->out);
    batch->out.clear();
    batch->bytes = 0;
    batch->file = nullptr;
    batch->done = false;
    spare_.push_back(std::move(batch));
}

// Finishes the batches at the head of the window that are done.  finish
// runs without the lock: it writes output and may take its time.
void Workers::finish_done_head(std::unique_lock<std::mutex> &lock) {
    while (!window_.empty() && window_.front()->done) {
        std::unique_ptr<Batch> batch = std::move(window_.front());
        window_.pop_front();
        bytes_ -= batch->bytes;
        lock.unlock();
        finish_(batch->finished.data(), batch->finished.size(), batch->out);
        recycle(std::move(batch));
        lock.lock();
    }
}

void Workers::work() {
    PartReader reader; // its capacity for what a part holds is kept from one part to the next
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_ready_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return; // stopping, and nothing left
        Batch *batch = waiting_.front();
        waiting_.pop_front();
        lock.unlock();
        if (batch->file) {
            split_part(reader, *batch);
            batch->file->done_with(batch->part);
        } else {
            process(*batch);
        }
        size_t held = batch->out.capacity() + batch->finished.capacity() * sizeof(FinishedMessage);
        lock.lock();
        if (batch->file) {
            parts_bytes_ += batch->part_bytes;
            parts_held_ += held;
        }
        bytes_ = bytes_ - batch->bytes + held;
        batch->bytes = held;
        batch->done = true;
        if (batch == window_.front().get()) batch_done_.notify_one();
    }
}

// The messages of a part are processed a batch's worth at a time, as they
// are split: only their output and finished records stay.
void Workers::split_part(PartReader &reader, Batch &batch) {
    reader.read(*batch.file, batch.part, [&](StoredMessage &message) {
        batch.messages.emplace_back();
        PendingMessage &pending = batch.messages.back();
        pending.split_by_worker = true;
        pending.stored = std::move(message);
        if (batch.messages.size() == kBatchMessages) process(batch);
    });
    process(batch);
}

// Processes the batch's pending messages and lets them go, on this thread:
// a block freed on another thread goes back to its arena under that
// arena's lock, and a large one is unmapped with every thread's view of it.
void Workers::process(Batch &batch) {
    process_(batch.messages.data(), batch.messages.size(), batch.out, batch.finished);
    batch.messages.clear();
}

unsigned default_jobs() {
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

} // namespace tool
