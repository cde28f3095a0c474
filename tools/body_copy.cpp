#include "body_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "line_scan.h"
#include "mbox_rules.h"
#include "mime.h"

namespace tool {
namespace {

constexpr const char *kModule = "mailview";

struct BlockFree {
    void operator()(char *block) const noexcept { slab_cbcontext_free(block, kModule, __LINE__); }
};
using BlockPtr = std::unique_ptr<char, BlockFree>;

// Bytes looked at together when the body is copied: the line ends of a run
// of this many are found at once, as the bits of a 64-bit mask.  Runs of
// 64 bytes hold about one line end of mail text.
constexpr size_t kRun = 64;
using RunMask = uint64_t;
static_assert(sizeof(RunMask) * 8 == kRun, "a bit for each byte of a run");

// The copy of one run writes this far past where it begins: the run, a CR
// for each of its bytes and the last run's bytes stored whole after them.
constexpr size_t kRunWritten = 3 * kRun;

// Capacity first given to the copy of a body of size bytes: a CR for every 32
// bytes, which mail of text lines does not exceed, and what the copy of the
// last run writes past its end; a body of shorter lines has its block
// grown.  Counting its line feeds first would cost a pass over the body as
// long as the copy itself.
size_t first_capacity(size_t size) {
    return size + size / 32 + kRunWritten + 1; // and the NUL
}

// Grows block to a capacity of needed bytes in all, by half at least.
bool ensure_capacity(BlockPtr &block, size_t &capacity, size_t needed) {
    if (needed <= capacity) return true;
    if (capacity > SIZE_MAX / 3) return false;
    size_t grown = std::max(needed, capacity + capacity / 2);
    char *moved = static_cast<char *>(slab_drealloc(block.get(), grown, kModule, __LINE__));
    if (!moved) return false;
    block.release();
    block.reset(moved);
    capacity = grown;
    return true;
}

// The line feeds of text[0..kRun) and, with Quotes, its ">", bit i for
// text[i].
struct RunBytes {
    RunMask lf, quote;
};

template <bool Quotes> RunBytes run_bytes(const char *text) {
    RunBytes marks = {0, 0};
#ifdef __SSE2__
    for (size_t i = 0; i < kRun; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        marks.lf |= RunMask(byte_mask(bytes, '\n')) << i;
        if (Quotes) marks.quote |= RunMask(byte_mask(bytes, '>')) << i;
    }
#else
    for (size_t i = 0; i < kRun; ++i) {
        marks.lf |= static_cast<RunMask>(text[i] == '\n') << i;
        if (Quotes) marks.quote |= static_cast<RunMask>(text[i] == '>') << i;
    }
#endif
    return marks;
}

// Copies the run text[0..kRun) to out with a CR before each LF whose bit is
// set in lfs and that follows no CR (before: the byte before text[0]), and
// returns the number of CRs.  Each piece after a CR is stored as a whole
// run, so text[0..2 * kRun) is read and out[0..kRunWritten) written.  No
// load waits for the line ends of the run before it.  A CR before an LF is
// looked for at the LF: a mask of the CRs costs more than the look.
size_t copy_run(char *out, const char *text, RunMask lfs, char before) {
    std::memcpy(out, text, kRun);
    size_t added = 0;
    for (; lfs != 0; lfs &= lfs - 1) {
        auto at = static_cast<size_t>(__builtin_ctzll(lfs));
        if ((at > 0 ? text[at - 1] : before) == '\r') continue;
        out[at + added] = '\r';
        ++added;
        std::memcpy(out + at + added, text + at, kRun);
    }
    return added;
}

// The body as a new allocator block, each bare LF turned into CR LF and,
// with Unquote, the mbox quoting left out of each line (the body begins a
// line); null when memory runs out.  The bytes are copied a run at a time
// with every line end of the run; with Unquote, a run stops early at a line
// that begins with ">", for its quoting to be looked at.  Where fewer than
// two runs are left, the run is read from a copy of them padded with NULs
// (copy_run reads two runs; a NUL is no line end).  Kept out of its caller,
// whose other work would leave the loop's variables no registers.
template <bool Unquote>
__attribute__((noinline)) char *body_block(const char *text, size_t size, size_t &block_length) {
    if (size > SIZE_MAX / 2) return nullptr;
    size_t capacity = first_capacity(size), used = 0;
    BlockPtr block(static_cast<char *>(slab_dmalloc(capacity, kModule, __LINE__)));
    if (!block) return nullptr;
    size_t at = quote_to_skip(text, size, Unquote);
    char before = '\0';    // text[at - 1], a NUL at the start
    RunMask lf_before = 0; // 1 when text[at - 1] is an LF that ends a line of the body
    char padded[2 * kRun];
    while (at < size) {
        if (used + kRunWritten + 1 > capacity &&
            !ensure_capacity(block, capacity, used + kRunWritten + 1))
            return nullptr;
        const char *run = text + at;
        size_t left = size - at, taken = kRun;
        if (left < 2 * kRun) {
            std::memset(padded, 0, sizeof padded);
            std::memcpy(padded, run, left);
            run = padded;
            taken = std::min(left, kRun);
        }
        RunBytes marks = run_bytes<Unquote>(run);
        RunMask lfs = marks.lf;
        // Lines that begin with ">" in the run.
        RunMask quoted = Unquote ? (marks.lf << 1 | lf_before) & marks.quote : 0;
        if (quoted != 0) {
            taken = static_cast<size_t>(__builtin_ctzll(quoted)); // the bytes before the line
            lfs &= (RunMask(1) << taken) - 1;
        }
        used += taken + copy_run(block.get() + used, run, lfs, before);
        at += taken;
        if (quoted != 0) {
            at += quote_to_skip(text + at, size - at, true);
            lf_before = 0;
        } else {
            lf_before = marks.lf >> (taken - 1) & 1;
        }
        before = text[at - 1];
    }
    block.get()[used] = '\0';
    block_length = used;
    return block.release();
}

} // namespace

char *body_block(const char *text, size_t size, bool unquote, size_t &block_length) {
    return unquote ? body_block<true>(text, size, block_length)
                   : body_block<false>(text, size, block_length);
}

size_t body_offset_of_block(const char *text, size_t size, size_t block_offset) {
    size_t copied = 0; // bytes of the copy before text[at]
    for (size_t at = 0; at < size; ++at) {
        if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) ++copied; // its CR
        if (copied >= block_offset) return at;
        ++copied;
    }
    return size;
}

} // namespace tool
