// Host allocator: a record in front of every block names the requesting
// module and line, so that live blocks can be counted and listed, and a
// failure control makes allocations fail on demand.
//
// Small blocks (up to kLargestSmall bytes) come from chunks of equal slots,
// one size class per chunk, handed out by the calling thread's cache: no
// lock on the common path, and a record of 16 bytes instead of malloc's own
// overhead and a list link.  A slot freed on another thread joins that
// thread's cache.  Larger blocks come from malloc and sit on the list of the
// thread that asked for them, under that thread's own lock: threads that
// each free their own blocks never wait for each other.  Built with QUORCSOCK_MALLOC_ONLY (for
// valgrind and the address sanitizer, which should see every block on its own) all blocks come from
// malloc.
//
// Threads: every operation may be called from any thread.  Each thread
// keeps its own counts, and the test controls add them up: their figures are
// exact while no other thread allocates or frees, and the peak is the sum of
// each thread's own peak (the true peak with one thread).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

#include "host_controls.h"

namespace {

#ifdef QUORCSOCK_MALLOC_ONLY
constexpr bool kSmallBlocks = false;
#else
constexpr bool kSmallBlocks = true;
#endif

// The record in front of every block.
struct alignas(std::max_align_t) BlockHead {
    const char *module; // null: a free slot
    int line;
    uint32_t size; // kLargeMark for a block from malloc
};
constexpr uint32_t kLargeMark = UINT32_MAX;

struct Cache;

// In front of the record of a block from malloc.
struct alignas(std::max_align_t) LargeHead {
    LargeHead *prev;
    LargeHead *next;
    size_t size;
    Cache *owner; // whose list it is on
};

// Payload sizes of the slot classes: multiples of the record size, so that
// every payload is aligned as malloc's.
constexpr uint32_t kClassSizes[] = {16,  32,  48,  64,  80,  96,  112, 128,
                                    160, 192, 224, 256, 320, 384, 448, 512};
constexpr unsigned kClasses = sizeof kClassSizes / sizeof kClassSizes[0];
constexpr uint32_t kLargestSmall = kClassSizes[kClasses - 1];
constexpr size_t kGrain = 16;
// A record takes one grain on every target (12 or 16 bytes, aligned to 8 or
// 16), so that slots of a chunk keep the alignment of the chunk.
static_assert(sizeof(BlockHead) == kGrain && alignof(std::max_align_t) <= kGrain);

// Class of every small size, indexed by the size in grains, rounded up.
struct ClassIndex {
    uint8_t of[kLargestSmall / kGrain + 1];
};
constexpr ClassIndex make_class_index() {
    ClassIndex t{};
    unsigned c = 0;
    for (size_t grains = 0; grains <= kLargestSmall / kGrain; ++grains) {
        while (kClassSizes[c] < grains * kGrain) ++c;
        t.of[grains] = static_cast<uint8_t>(c);
    }
    return t;
}
constexpr ClassIndex kClassOf = make_class_index();
static_assert(kClassOf.of[0] == 0 && kClassOf.of[1] == 0 && kClassOf.of[9] == 8 &&
              kClassOf.of[32] == kClasses - 1);

unsigned class_of(size_t size) {
    return kClassOf.of[(size + kGrain - 1) / kGrain];
}

// A chunk of slots of one class, carved from the front.
struct alignas(std::max_align_t) Chunk {
    Chunk *next; // every chunk, for listing live blocks
    size_t slot_size;
    size_t slots;
    size_t carved; // slots handed out at least once
};
constexpr size_t kChunkBytes = 64 * 1024;

BlockHead *slot_at(Chunk *chunk, size_t i) {
    return reinterpret_cast<BlockHead *>(reinterpret_cast<char *>(chunk + 1) +
                                         i * chunk->slot_size);
}

struct FreeSlot {
    FreeSlot *next;
};

// A count that only its own thread changes and any thread may read.
struct Count {
    std::atomic<long> value{0};
    long get() const { return value.load(std::memory_order_relaxed); }
    void set(long n) { value.store(n, std::memory_order_relaxed); }
    void add(long n) { set(get() + n); }
};

// What one thread hands out: free slots, chunks being carved, its large
// blocks, counts.
struct Cache {
    Cache *next = nullptr; // every cache
    Cache *idle_next = nullptr;
    FreeSlot *free[kClasses] = {};
    Chunk *carving[kClasses] = {};
    pthread_mutex_t large_lock = PTHREAD_MUTEX_INITIALIZER;
    LargeHead large_list{nullptr, nullptr, 0, nullptr};
    Count blocks, bytes, peak;
};

pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER; // caches and chunks
Cache *caches = nullptr;
Cache *idle_caches = nullptr; // of threads that have ended
Chunk *chunks = nullptr;
pthread_once_t key_once = PTHREAD_ONCE_INIT;
pthread_key_t cache_key;
// Initial-exec: read straight from the thread's block, without a call per
// access (the library is loaded with the program; a pointer fits the room
// the loader keeps for libraries opened later).
thread_local Cache *thread_cache __attribute__((tls_model("initial-exec"))) = nullptr;

class Locked {
  public:
    explicit Locked(pthread_mutex_t &m) : m_(m) { pthread_mutex_lock(&m_); }
    ~Locked() { pthread_mutex_unlock(&m_); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

  private:
    pthread_mutex_t &m_;
};

// A thread that ends leaves its cache, slots and counts to the next new one.
void retire_cache(void *cache) {
    Locked hold(registry_lock);
    auto *c = static_cast<Cache *>(cache);
    c->idle_next = idle_caches;
    idle_caches = c;
}

void make_key() {
    pthread_key_create(&cache_key, retire_cache);
}

Cache *adopt_cache() {
    pthread_once(&key_once, make_key);
    Cache *c = nullptr;
    {
        Locked hold(registry_lock);
        if (idle_caches) {
            c = idle_caches;
            idle_caches = c->idle_next;
        } else if (void *room = std::malloc(sizeof(Cache))) {
            c = new (room) Cache;
            c->next = caches;
            caches = c;
        }
    }
    if (c) pthread_setspecific(cache_key, c);
    return c;
}

Cache *my_cache() {
    if (!thread_cache) thread_cache = adopt_cache();
    return thread_cache;
}

// ---- failure control --------------------------------------------------------

pthread_mutex_t control_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> failures_armed{false};
long fail_countdown = -1;   // negative: never fail
long single_countdown = -1; // negative: no single failure pending

void rearm() {
    failures_armed.store(fail_countdown >= 0 || single_countdown >= 0, std::memory_order_relaxed);
}

bool should_fail() {
    if (!failures_armed.load(std::memory_order_relaxed)) return false;
    Locked hold(control_lock);
    bool fail = false;
    if (single_countdown >= 0 && single_countdown-- == 0)
        fail = true;
    else if (fail_countdown == 0)
        fail = true;
    else if (fail_countdown > 0)
        --fail_countdown;
    rearm();
    return fail;
}

// ---- slots and large blocks, without counting ------------------------------

LargeHead *large_of(BlockHead *head) {
    return reinterpret_cast<LargeHead *>(head) - 1;
}

size_t size_of(BlockHead *head) {
    return head->size == kLargeMark ? large_of(head)->size : head->size;
}

bool is_small(size_t size) {
    return kSmallBlocks && size <= kLargestSmall;
}

Chunk *new_chunk(unsigned cls) {
    auto *chunk = static_cast<Chunk *>(std::malloc(kChunkBytes));
    if (!chunk) return nullptr;
    chunk->slot_size = sizeof(BlockHead) + kClassSizes[cls];
    chunk->slots = (kChunkBytes - sizeof(Chunk)) / chunk->slot_size;
    chunk->carved = 0;
    Locked hold(registry_lock);
    chunk->next = chunks;
    chunks = chunk;
    return chunk;
}

BlockHead *take_small(Cache *cache, unsigned cls) {
    if (FreeSlot *slot = cache->free[cls]) {
        cache->free[cls] = slot->next;
        return reinterpret_cast<BlockHead *>(slot) - 1;
    }
    Chunk *chunk = cache->carving[cls];
    if (!chunk || chunk->carved == chunk->slots) {
        chunk = new_chunk(cls);
        if (!chunk) return nullptr;
        cache->carving[cls] = chunk;
    }
    return slot_at(chunk, chunk->carved++);
}

void give_small(Cache *cache, BlockHead *head) {
    unsigned cls = class_of(head->size);
    head->module = nullptr;
    auto *slot = reinterpret_cast<FreeSlot *>(head + 1);
    slot->next = cache->free[cls];
    cache->free[cls] = slot;
}

void link_large(Cache *owner, LargeHead *large) {
    Locked hold(owner->large_lock);
    LargeHead &list = owner->large_list;
    large->owner = owner;
    large->prev = &list;
    large->next = list.next;
    if (list.next) list.next->prev = large;
    list.next = large;
}

// A block freed on another thread than its owner's waits for the owner's lock.
void unlink_large(LargeHead *large) {
    Locked hold(large->owner->large_lock);
    large->prev->next = large->next;
    if (large->next) large->next->prev = large->prev;
}

BlockHead *take_large(Cache *cache, size_t size) {
    auto *large =
        static_cast<LargeHead *>(std::malloc(sizeof(LargeHead) + sizeof(BlockHead) + size));
    if (!large) return nullptr;
    large->size = size;
    link_large(cache, large);
    auto *head = reinterpret_cast<BlockHead *>(large + 1);
    head->size = kLargeMark;
    return head;
}

void give_large(BlockHead *head) {
    LargeHead *large = large_of(head);
    unlink_large(large);
    std::free(large);
}

BlockHead *take(Cache *cache, size_t size) {
    if (!is_small(size)) return take_large(cache, size);
    BlockHead *head = take_small(cache, class_of(size));
    if (head) head->size = static_cast<uint32_t>(size);
    return head;
}

void give(Cache *cache, BlockHead *head) {
    if (head->size == kLargeMark)
        give_large(head);
    else
        give_small(cache, head);
}

// ---- counted blocks ----------------------------------------------------------

void count(Cache *cache, long blocks, long bytes) {
    cache->blocks.add(blocks);
    cache->bytes.add(bytes);
    if (cache->bytes.get() > cache->peak.get()) cache->peak.set(cache->bytes.get());
}

void *record(BlockHead *head, const char *module, int line) {
    head->module = module ? module : "?";
    head->line = line;
    return head + 1;
}

BlockHead *head_of(void *block) {
    return static_cast<BlockHead *>(block) - 1;
}

constexpr size_t kMostOverhead = sizeof(LargeHead) + sizeof(BlockHead);

void *allocate(size_t size, const char *module, int line) {
    if (should_fail() || size > SIZE_MAX - kMostOverhead) return nullptr;
    Cache *cache = my_cache();
    BlockHead *head = cache ? take(cache, size) : nullptr;
    if (!head) return nullptr;
    count(cache, 1, static_cast<long>(size));
    return record(head, module, line);
}

// Moves a block to one of the new size; the counts are the caller's.
BlockHead *move(Cache *cache, BlockHead *old, size_t size) {
    size_t old_size = size_of(old);
    if (old->size != kLargeMark && is_small(size) && class_of(old_size) == class_of(size)) {
        old->size = static_cast<uint32_t>(size);
        return old;
    }
    if (old->size == kLargeMark && !is_small(size)) {
        LargeHead *large = large_of(old);
        Cache *owner = large->owner;
        unlink_large(large);
        auto *moved = static_cast<LargeHead *>(
            std::realloc(large, sizeof(LargeHead) + sizeof(BlockHead) + size));
        if (!moved) {
            link_large(owner, large);
            return nullptr;
        }
        moved->size = size;
        link_large(owner, moved);
        return reinterpret_cast<BlockHead *>(moved + 1);
    }
    BlockHead *head = take(cache, size);
    if (!head) return nullptr;
    std::memcpy(head + 1, old + 1, old_size < size ? old_size : size);
    give(cache, old);
    return head;
}

} // namespace

extern "C" {

void *slab_dmalloc(size_t size, const char *module, int line) {
    return allocate(size, module, line);
}

void *slab_dcalloc(size_t count, size_t size, const char *module, int line) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void *block = allocate(count * size, module, line);
    if (block) std::memset(block, 0, count * size);
    return block;
}

void *slab_drealloc(void *block, size_t size, const char *module, int line) {
    if (!block) return allocate(size, module, line);
    if (should_fail() || size > SIZE_MAX - kMostOverhead) return nullptr;
    Cache *cache = my_cache();
    if (!cache) return nullptr;
    BlockHead *old = head_of(block);
    size_t old_size = size_of(old);
    BlockHead *head = move(cache, old, size);
    if (!head) return nullptr;
    count(cache, 0, static_cast<long>(size) - static_cast<long>(old_size));
    return record(head, module, line);
}

char *slab_dstrdup(const char *text, const char *module, int line) {
    if (!text) return nullptr;
    return slab_dstrndup(text, std::strlen(text), module, line);
}

char *slab_dstrndup(const char *text, size_t n, const char *module, int line) {
    if (!text) return nullptr;
    size_t length = strnlen(text, n);
    auto *copy = static_cast<char *>(allocate(length + 1, module, line));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void slab_cbcontext_free(void *block, const char *, int) {
    if (!block) return;
    BlockHead *head = head_of(block);
    Cache *cache = my_cache();
    size_t size = size_of(head);
    if (cache) count(cache, -1, -static_cast<long>(size));
    if (head->size == kLargeMark || cache) give(cache, head);
    // A small block freed on a thread that has no cache is left unused.
}

void slab_test_fail_after(long n) {
    Locked hold(control_lock);
    fail_countdown = n < 0 ? -1 : n;
    rearm();
}

void slab_test_fail_one(long n) {
    Locked hold(control_lock);
    single_countdown = n < 0 ? -1 : n;
    rearm();
}

long slab_test_live_blocks(void) {
    Locked hold(registry_lock);
    long total = 0;
    for (const Cache *c = caches; c; c = c->next) total += c->blocks.get();
    return total;
}

size_t slab_test_live_bytes(void) {
    Locked hold(registry_lock);
    long total = 0;
    for (const Cache *c = caches; c; c = c->next) total += c->bytes.get();
    return static_cast<size_t>(total);
}

size_t slab_test_peak_bytes(void) {
    Locked hold(registry_lock);
    long total = 0;
    for (const Cache *c = caches; c; c = c->next) total += c->peak.get();
    return static_cast<size_t>(total);
}

void slab_test_reset_peak(void) {
    Locked hold(registry_lock);
    for (Cache *c = caches; c; c = c->next) c->peak.set(c->bytes.get());
}

void slab_test_report_live(void) {
    Locked hold_registry(registry_lock);
    for (Chunk *chunk = chunks; chunk; chunk = chunk->next)
        for (size_t i = 0; i < chunk->carved; ++i) {
            const BlockHead *h = slot_at(chunk, i);
            if (h->module)
                std::fprintf(stderr, "live block: %s:%d, %u bytes\n", h->module, h->line, h->size);
        }
    for (Cache *c = caches; c; c = c->next) {
        Locked hold_large(c->large_lock);
        for (LargeHead *large = c->large_list.next; large; large = large->next) {
            const auto *h = reinterpret_cast<const BlockHead *>(large + 1);
            std::fprintf(stderr, "live block: %s:%d, %zu bytes\n", h->module, h->line, large->size);
        }
    }
}

} // extern "C"
