// Host counted output buffers.  A buffer with a FILE target collects the
// formatted text in one growing allocator block and writes it to the FILE on
// cbuf_close; a buffer without a target only counts the bytes.  kind, fd,
// flags are accepted and not used on this host; limit, when not negative, is
// the most bytes a buffer takes in all; chunk is the smallest growth step.
#include <cassert>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "quorcsock.h"

namespace {

constexpr const char *kModule = "cbuf";
// Growth step when cbuf_alloc gives none.
constexpr size_t kDefaultChunk = 1024;
// Room for a name in diagnostics: longer names are cut to 31 bytes + NUL.
constexpr size_t kNameSize = 32;

} // namespace

struct cbuf {
    FILE *target;
    char *text; // allocator block, null until the first text is kept
    size_t length;
    size_t capacity;
    size_t chunk;
    long limit;     // negative: no limit
    size_t counted; // bytes produced in all, kept or not
    char name[kNameSize];
};

namespace {

// Makes room for extra bytes and a NUL after the kept text; false when the
// limit or the memory does not allow it.
bool reserve(cbuf *buffer, size_t extra) {
    if (extra >= SIZE_MAX - buffer->length) return false;
    size_t wanted = buffer->length + extra + 1;
    if (wanted <= buffer->capacity) return true;
    size_t capacity = buffer->capacity + buffer->chunk;
    if (capacity < buffer->capacity * 2) capacity = buffer->capacity * 2;
    if (capacity < wanted) capacity = wanted;
    void *grown = slab_drealloc(buffer->text, capacity, kModule, __LINE__);
    if (!grown) return false;
    buffer->text = static_cast<char *>(grown);
    buffer->capacity = capacity;
    return true;
}

bool within_limit(const cbuf *buffer, size_t extra) {
    return buffer->limit < 0 || buffer->counted + extra <= static_cast<size_t>(buffer->limit);
}

int format_into(cbuf *buffer, const char *format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int produced = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (produced < 0) return -1;
    size_t extra = static_cast<size_t>(produced);
    if (!within_limit(buffer, extra)) return -1;
    if (buffer->target) {
        if (!reserve(buffer, extra)) return -1;
        int written = std::vsnprintf(buffer->text + buffer->length, extra + 1, format, args);
        assert(written == produced);
        (void)written;
        buffer->length += extra;
    }
    buffer->counted += extra;
    return produced;
}

} // namespace

extern "C" {

cbuf *cbuf_alloc(int, void *target, int, int limit, int chunk, int) {
    auto *buffer = static_cast<cbuf *>(slab_dmalloc(sizeof(cbuf), kModule, __LINE__));
    if (!buffer) return nullptr;
    buffer->target = static_cast<FILE *>(target);
    buffer->text = nullptr;
    buffer->length = 0;
    buffer->capacity = 0;
    buffer->chunk = chunk > 0 ? static_cast<size_t>(chunk) : kDefaultChunk;
    buffer->limit = limit;
    buffer->counted = 0;
    buffer->name[0] = '\0';
    return buffer;
}

void cbuf_describe(cbuf *buffer, const char *name) {
    if (!buffer) return;
    std::snprintf(buffer->name, sizeof buffer->name, "%s", name ? name : "");
    assert(std::strlen(buffer->name) < kNameSize);
}

int cbuf_printf(cbuf *buffer, const char *format, ...) {
    if (!buffer || !format) return -1;
    va_list args;
    va_start(args, format);
    int produced = format_into(buffer, format, args);
    va_end(args);
    return produced;
}

// Writes the kept text to the target and empties the buffer; a failed write
// is reported on stderr with the buffer's name, and the text is dropped.
void cbuf_close(cbuf *buffer) {
    if (!buffer || !buffer->target || buffer->length == 0) return;
    size_t written = std::fwrite(buffer->text, 1, buffer->length, buffer->target);
    if (written != buffer->length || std::fflush(buffer->target) != 0)
        std::fprintf(stderr, "cbuf %s: writing %zu bytes failed\n", buffer->name, buffer->length);
    buffer->length = 0;
}

void cbuf_free(cbuf *buffer) {
    if (!buffer) return;
    slab_cbcontext_free(buffer->text, kModule, __LINE__);
    slab_cbcontext_free(buffer, kModule, __LINE__);
}

} // extern "C"
