#include "mapping_guard.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

namespace tool {
namespace {

constexpr uintptr_t kNoneLost = UINTPTR_MAX;

// One watched mapping.  The handler reads the slots on whichever thread
// faulted, so every member is a lock-free atomic.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> begin{0}, end{0};
    std::atomic<uintptr_t> lowest_lost{kNoneLost};
};
static_assert(std::atomic<uintptr_t>::is_always_lock_free, "read in a signal handler");

Slot slots[MappingGuard::kSlots];
uintptr_t page_size = 0;
struct sigaction before = {};

// Zeros in place of the watched pages from the one that faulted on; the
// lowest page replaced is noted first, so that a reader that finds zeros
// also finds the note.  mmap is a plain system call here, safe in the
// handler.  A fault outside every watched mapping is no concern of this
// handler: the action before it takes it.
void on_bus_error(int signal, siginfo_t *info, void *context) {
    auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot &slot : slots) {
        uintptr_t begin = slot.begin.load(), end = slot.end.load();
        if (address < begin || address >= end) continue;
        uintptr_t page = address / page_size * page_size;
        uintptr_t lowest = slot.lowest_lost.load();
        while (page < lowest && !slot.lowest_lost.compare_exchange_weak(lowest, page)) {
        }
        void *zeros = mmap(reinterpret_cast<void *>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros != MAP_FAILED) return;
        break;
    }
    if (before.sa_flags & SA_SIGINFO && before.sa_sigaction) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    // The faulting read runs again and meets the action from before.
    sigaction(SIGBUS, &before, nullptr);
}

void install_handler() {
    page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &before);
}

} // namespace

MappingGuard::MappingGuard(const char *begin, size_t length) {
    static std::once_flag installed;
    std::call_once(installed, install_handler);
    for (int i = 0; i < kSlots; ++i) {
        if (slots[i].taken.exchange(true)) continue;
        slots[i].lowest_lost.store(kNoneLost);
        slots[i].end.store(reinterpret_cast<uintptr_t>(begin) + length);
        slots[i].begin.store(reinterpret_cast<uintptr_t>(begin));
        slot_ = i;
        return;
    }
}

MappingGuard::~MappingGuard() {
    if (slot_ < 0) return;
    slots[slot_].begin.store(0);
    slots[slot_].end.store(0);
    slots[slot_].taken.store(false);
}

bool MappingGuard::changed() const {
    return slot_ >= 0 && slots[slot_].lowest_lost.load() != kNoneLost;
}

bool MappingGuard::lost(const char *text, size_t size) const {
    return slot_ >= 0 && reinterpret_cast<uintptr_t>(text) + size > slots[slot_].lowest_lost.load();
}

} // namespace tool
