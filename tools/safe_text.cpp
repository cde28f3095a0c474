#include "safe_text.h"

#include <algorithm>
#include <cstring>

#include "character_widths.h"
#include "line_scan.h"

namespace tool {
namespace {


// Second byte ranges of the UTF-8 lead bytes whose second byte is narrower
// than 80..BF: shortest form (E0, F0), no surrogates (ED), at most U+10FFFF
// (F4).
struct SecondByte {
    unsigned char lead, low, high;
};
constexpr SecondByte kNarrowSecond[] = {
    {0xE0, 0xA0, 0xBF},
    {0xED, 0x80, 0x9F},
    {0xF0, 0x90, 0xBF},
    {0xF4, 0x80, 0x8F},
};
static_assert(sizeof kNarrowSecond / sizeof kNarrowSecond[0] == 4, "four narrow lead bytes");

size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return 0;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return lead < 0xF5 ? 4 : 0;
}

bool second_byte_fits(unsigned char lead, unsigned char next) {
    for (const SecondByte &range : kNarrowSecond)
        if (range.lead == lead) return next >= range.low && next <= range.high;
    return next >= 0x80 && next <= 0xBF;
}

bool is_printable_ascii(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F;
}

// Whether a byte is shown as it is: printable ASCII and, with keep_lines,
// TAB and LF (kept as they are in text lines).
bool is_shown_ascii(unsigned char byte, bool keep_lines) {
    return is_printable_ascii(byte) || (keep_lines && (byte == '\t' || byte == '\n'));
}

#if defined(__SSE2__)
// Copies the bytes shown as they are (is_shown_ascii) that begin at
// text[at] to out, looked at and stored sixteen at a time, and returns
// where they end; at most fifteen bytes before the end of the text are left
// to look at.  The bytes of the last sixteen after the run are stored too:
// out has capacity for all the text left.
size_t copy_shown_ascii(char *out, const char *text, size_t at, size_t size, bool keep_lines) {
    // Without keep_lines, TAB and LF add nothing.
    const unsigned lines = keep_lines ? 0xFFFF : 0;
    for (size_t from = at; size - at >= 16; at += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (at - from)), bytes);
        unsigned mask =
            printable_mask(bytes) | (lines & (byte_mask(bytes, '\t') | byte_mask(bytes, '\n')));
        if (mask != 0xFFFF) return at + static_cast<size_t>(__builtin_ctz(~mask));
    }
    return at;
}
#else
// Copies the printable ASCII that begins at text[at] to out, looked at
// eight bytes at a time while a word holds nothing else: no byte below 0x20
// (a borrow into its top bit) and none from 0x7F on (a top bit set by itself
// or by adding one).  Neither test misses a byte; the word they stop at,
// and TAB and LF, are left to look at.  Returns where the copy ends.
size_t copy_shown_ascii(char *out, const char *text, size_t at, size_t size, bool) {
    constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
    for (size_t from = at; size - at >= 8; at += 8) {
        uint64_t word;
        std::memcpy(&word, text + at, 8);
        uint64_t below = (word - kOnes * 0x20) & ~word & kHigh;
        uint64_t above = ((word + kOnes) | word) & kHigh;
        if ((below | above) != 0) break;
        std::memcpy(out + (at - from), &word, 8);
    }
    return at;
}
#endif

// Copies the run of bytes shown as they are (is_shown_ascii) that begins
// at text[at] to out: many at a time, then what is left byte by byte.
// Returns where the run ends.
size_t copy_printable_run(char *out, const char *text, size_t at, size_t size, bool keep_lines) {
    for (size_t from = at;;) {
        at = copy_shown_ascii(out + (at - from), text, at, size, keep_lines);
        if (at == size || !is_shown_ascii(static_cast<unsigned char>(text[at]), keep_lines))
            return at;
        out[at - from] = text[at];
        ++at;
    }
}

// Most bytes of safe text a byte of the text becomes: U+FFFD for one that
// belongs to no sequence.
constexpr size_t kLongestForm = 3;

// The form that stands for bytes of the text not shown as they are.
struct Form {
    char bytes[4];
    size_t length = 0;
    void add(char c) { bytes[length++] = c; }
    void add(const char *text) {
        while (*text != '\0') add(*text++);
    }
    void caret(unsigned char low) {
        add('^');
        add(low == 0x7F ? '?' : static_cast<char>(low + 0x40));
    }
};

// The form of text[i], a C0 control or DEL, by the kind's line rules.
Form control_form(const char *text, size_t i, size_t size, TextKind kind) {
    auto byte = static_cast<unsigned char>(text[i]);
    Form form;
    bool line_byte = byte == '\t' || byte == '\n' || byte == '\r';
    if (!line_byte || kind == TextKind::Name)
        form.caret(byte);
    else if (kind == TextKind::Field)
        form.add(' ');
    else if (byte != '\r' || i + 1 == size || text[i + 1] != '\n') // the CR of CR LF goes
        form.add(byte == '\t' ? '\t' : '\n');
    return form;
}

// Safe text written at the end of a string, which is sized ahead: the
// capacity after what is written holds the rest of the text as it is, and only
// a form longer than what it stands for may need more.  The string ends
// with what is written when this goes.
class SafeOut {
  public:
    SafeOut(std::string &out, size_t size) : out_(out), at_(out.size()) { out_.resize(at_ + size); }
    ~SafeOut() { out_.resize(at_); }
    SafeOut(const SafeOut &) = delete;
    SafeOut &operator=(const SafeOut &) = delete;

    char *end() { return &out_[at_]; }
    void advance(size_t count) { at_ += count; }
    // Writes a form; left is what follows the bytes it stands for.
    void put(const Form &form, size_t left) {
        if (out_.size() - at_ < form.length + left)
            out_.resize(at_ + form.length + kLongestForm * left);
        std::memcpy(&out_[at_], form.bytes, form.length);
        at_ += form.length;
    }

  private:
    std::string &out_;
    size_t at_;
};

} // namespace

size_t utf8_sequence(const char *text, size_t size, uint32_t &code, size_t *invalid) {
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t length = sequence_length(bytes[0]);
    size_t good = length == 0 ? 0 : 1; // bytes that still begin a valid sequence
    if (length > 1 && size > 1 && second_byte_fits(bytes[0], bytes[1])) {
        good = 2;
        while (good < length && good < size && (bytes[good] & 0xC0) == 0x80) ++good;
    }
    if (length == 0 || good < length) {
        if (invalid) *invalid = good == 0 ? 1 : good;
        return 0;
    }
    code = length == 1 ? bytes[0] : bytes[0] & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) code = (code << 6) | (bytes[k] & 0x3F);
    return length;
}

void append_safe(std::string &out, const char *text, size_t size, TextKind kind) {
    SafeOut safe(out, size);
    for (size_t i = 0; i < size;) {
        // What is shown as it is, most of every text, is copied in runs:
        // printable ASCII (and TAB and LF in text lines) and the valid UTF-8
        // sequences of code points from U+00A0 on.
        size_t run = copy_printable_run(safe.end(), text, i, size, kind == TextKind::Lines);
        safe.advance(run - i);
        i = run;
        if (i == size) break;
        auto byte = static_cast<unsigned char>(text[i]);
        uint32_t code = 0;
        size_t invalid = 1;
        size_t length = byte < 0x80 ? 0 : utf8_sequence(text + i, size - i, code, &invalid);
        if (length > 0 && code > 0x9F) {
            std::memcpy(safe.end(), text + i, length);
            safe.advance(length);
            i += length;
            continue;
        }
        Form form;
        size_t used = 1;
        if (byte < 0x80) { // a C0 control or DEL, line ends among them
            form = control_form(text, i, size, kind);
        } else if (length == 0) {
            form.add(kReplacement);
            used = invalid;
        } else { // a C1 control
            form.add("M-");
            form.caret(static_cast<unsigned char>(code - 0x80));
            used = length;
        }
        safe.put(form, size - i - used);
        i += used;
    }
}

std::string safe_text(const std::string &text, TextKind kind) {
    std::string out;
    out.reserve(text.size());
    append_safe(out, text.data(), text.size(), kind);
    return out;
}

size_t whole_characters(const char *text, size_t size, size_t limit) {
    if (size <= limit) return size;
    size_t end = 0;
    while (end < limit) {
        uint32_t code = 0;
        size_t invalid = 1;
        size_t length = utf8_sequence(text + end, size - end, code, &invalid);
        size_t step = length ? length : invalid;
        if (end + step > limit) break;
        end += step;
    }
    return end;
}

unsigned code_columns(uint32_t code) {
    const WidthRun *end = std::end(kWidthRuns);
    const WidthRun *run = std::lower_bound(
        std::begin(kWidthRuns), end, code,
        [](const WidthRun &candidate, uint32_t wanted) { return candidate.last < wanted; });
    return run != end && run->first <= code ? run->columns : 1;
}

std::string shown_name(const std::string &name) {
    return safe_text(name, TextKind::Name);
}

std::string title_line(const std::string &name) {
    return "==> " + shown_name(name) + " <==\n";
}

} // namespace tool
