// Host allocator: malloc with a header in front of every block that records
// the requesting module and line, so that live blocks can be counted and
// listed, and a failure control that makes allocations fail on demand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <cstdint>

#include "host_controls.h"

namespace {

struct alignas(std::max_align_t) BlockHead {
    BlockHead *prev;
    BlockHead *next;
    const char *module;
    size_t size;
    int line;
};

BlockHead live_list{nullptr, nullptr, nullptr, 0, 0};
long live_blocks = 0;
size_t live_bytes = 0;
size_t peak_bytes = 0;
long fail_countdown = -1; // negative: never fail
long single_countdown = -1; // negative: no single failure pending

bool should_fail() {
    if (single_countdown >= 0 && single_countdown-- == 0) return true;
    if (fail_countdown < 0) return false;
    if (fail_countdown == 0) return true;
    --fail_countdown;
    return false;
}

void link_block(BlockHead *head) {
    head->prev = &live_list;
    head->next = live_list.next;
    if (live_list.next) live_list.next->prev = head;
    live_list.next = head;
    ++live_blocks;
    live_bytes += head->size;
    if (live_bytes > peak_bytes) peak_bytes = live_bytes;
}

void unlink_block(BlockHead *head) {
    head->prev->next = head->next;
    if (head->next) head->next->prev = head->prev;
    --live_blocks;
    live_bytes -= head->size;
}

BlockHead *head_of(void *block) {
    return static_cast<BlockHead *>(block) - 1;
}

void *allocate(size_t size, const char *module, int line) {
    if (should_fail() || size > SIZE_MAX - sizeof(BlockHead)) return nullptr;
    auto *head = static_cast<BlockHead *>(std::malloc(sizeof(BlockHead) + size));
    if (!head) return nullptr;
    head->module = module;
    head->line = line;
    head->size = size;
    link_block(head);
    return head + 1;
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
    if (should_fail() || size > SIZE_MAX - sizeof(BlockHead)) return nullptr;
    BlockHead *old = head_of(block);
    unlink_block(old);
    auto *head = static_cast<BlockHead *>(std::realloc(old, sizeof(BlockHead) + size));
    if (!head) {
        link_block(old);
        return nullptr;
    }
    head->module = module;
    head->line = line;
    head->size = size;
    link_block(head);
    return head + 1;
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
    unlink_block(head);
    std::free(head);
}

void slab_test_fail_after(long n) {
    fail_countdown = n < 0 ? -1 : n;
}

void slab_test_fail_one(long n) {
    single_countdown = n < 0 ? -1 : n;
}

long slab_test_live_blocks(void) {
    return live_blocks;
}

size_t slab_test_live_bytes(void) {
    return live_bytes;
}

size_t slab_test_peak_bytes(void) {
    return peak_bytes;
}

void slab_test_reset_peak(void) {
    peak_bytes = live_bytes;
}

void slab_test_report_live(void) {
    for (const BlockHead *h = live_list.next; h; h = h->next)
        std::fprintf(stderr, "live block: %s:%d, %zu bytes\n", h->module ? h->module : "?", h->line,
                     h->size);
}

} // extern "C"
