#include "json_text.h"

#include <cstdint>
#include <cstdio>

#include "line_scan.h"
#include "safe_text.h"

namespace tool {
namespace {


// Whether a byte stands in a JSON string as it is: printable ASCII but the
// quote and the backslash.
bool is_plain_json(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// Where the bytes that stand in a JSON string as they are that begin at
// text[at] end: sixteen at a time while there are as many, then one by one.
size_t plain_json_end(const std::string &text, size_t at) {
#ifdef __SSE2__
    for (; text.size() - at >= 16; at += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data() + at));
        unsigned plain = printable_mask(bytes) & ~(byte_mask(bytes, '"') | byte_mask(bytes, '\\'));
        if (plain != 0xFFFF) return at + static_cast<size_t>(__builtin_ctz(~plain));
    }
#endif
    while (at < text.size() && is_plain_json(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

// Whether a code point is written as an escape: the controls (C0, DEL and
// C1, which a terminal acts on) and the line and paragraph separators (which
// end a line for JavaScript).
bool needs_json_escape(uint32_t code) {
    return code < 0x20 || code == '"' || code == '\\' || (code >= 0x7F && code <= 0x9F) ||
           code == 0x2028 || code == 0x2029;
}

void append_json_escape(std::string &out, uint32_t code) {
    static constexpr const char *kShort[] = {"\\\"", "\\\\", "\\b", "\\f", "\\n", "\\r", "\\t"};
    static constexpr char kBytes[] = {'"', '\\', '\b', '\f', '\n', '\r', '\t'};
    static_assert(sizeof kShort / sizeof kShort[0] == sizeof kBytes, "one escape per byte");
    for (size_t k = 0; k < sizeof kBytes; ++k)
        if (code == static_cast<unsigned char>(kBytes[k])) {
            out += kShort[k];
            return;
        }
    char escape[8]; // "\uXXXX" of a code point below U+10000 is 6 bytes and the NUL
    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
    out += escape;
}

} // namespace

void append_json_string(std::string &out, const std::string &text) {
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        size_t run = plain_json_end(text, i); // the common case, copied in runs
        if (run > i) {
            out.append(text, i, run - i);
            i = run;
            continue;
        }
        uint32_t code = 0;
        size_t invalid = 1;
        size_t length = utf8_sequence(text.data() + i, text.size() - i, code, &invalid);
        if (length == 0) {
            out += kReplacement;
            i += invalid;
        } else if (needs_json_escape(code)) {
            append_json_escape(out, code);
            i += length;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    out += '"';
}

} // namespace tool
