#include "mbox_rules.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "line_scan.h"

namespace tool {
namespace {

constexpr const char *kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static_assert(sizeof kDays / sizeof kDays[0] == 7, "seven weekdays");
static_assert(sizeof kMonths / sizeof kMonths[0] == 12, "twelve months");

// A cursor over the words of one line.
class Words {
  public:
    Words(const char *line, size_t size) : at_(line), end_(line + size) {}
    bool done() const { return at_ == end_; }
    char peek() const { return done() ? '\0' : *at_; }
    void skip_blanks() {
        while (!done() && is_blank(*at_)) ++at_;
    }
    // Moves past the current word and the blanks after it.
    void next_word() {
        while (!done() && !is_blank(*at_)) ++at_;
        skip_blanks();
    }
    // A word of three letters from the table, compared without case.
    template <size_t N> bool is_one_of(const char *const (&names)[N], bool whole) const {
        if (end_ - at_ < 3 || (whole && end_ - at_ > 3 && !is_blank(at_[3]))) return false;
        uint32_t word = lowered(at_);
        for (const char *name : names)
            if (lowered(name) == word) return true;
        return false;
    }
    // The sender: up to a blank outside quotes, a backslash taking the next
    // byte as it is.  False when a quote stays open or the line ends.
    bool skip_sender() {
        bool quoted = false;
        for (; !done() && (quoted || !is_blank(*at_)); ++at_) {
            if (*at_ == '\\' && ++at_ == end_) return false;
            if (*at_ == '"') quoted = !quoted;
        }
        if (quoted || done()) return false;
        // Archives write the sender as "name at example.org".
        if (end_ - at_ > 4 && strncasecmp(at_, " at ", 4) == 0) {
            at_ += 4;
            while (!done() && !is_blank(*at_)) ++at_;
            if (done()) return false;
        }
        skip_blanks();
        return !done();
    }
    // Digits, then as many ":" and digits as given; false if there are none.
    bool number(int colons) {
        for (int part = 0; part <= colons; ++part) {
            if (part > 0 && (done() || *at_ != ':')) return part > 1;
            if (part > 0) ++at_;
            const char *start = at_;
            while (!done() && *at_ >= '0' && *at_ <= '9') ++at_;
            if (at_ == start) return false;
        }
        return true;
    }

  private:
    static bool is_blank(char c) { return c == ' ' || c == '\t'; }
    // Three bytes with the lower case bit set, as one number: three letters
    // and any three bytes give the same number only when the bytes are those
    // letters in either case.
    static uint32_t lowered(const char *word) {
        auto low = [word](int i) {
            return static_cast<uint32_t>(static_cast<unsigned char>(word[i]) | 0x20);
        };
        return low(0) << 16 | low(1) << 8 | low(2);
    }
    const char *at_;
    const char *end_;
};

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether line[0..size) (without its line end) has the form of an envelope
// line.
bool has_envelope_form(const char *line, size_t size) {
    if (size < kEnvelopeFromLength || size > kLongestEnvelope ||
        std::memcmp(line, kEnvelopeFrom, kEnvelopeFromLength) != 0)
        return false;
    Words words(line + kEnvelopeFromLength, size - kEnvelopeFromLength);
    words.skip_blanks();
    if (words.done()) return false;
    if (!words.is_one_of(kDays, true) && (!words.skip_sender() || !words.is_one_of(kDays, true)))
        return false;
    words.next_word();
    if (words.is_one_of(kDays, true)) words.next_word(); // a sender named like a weekday
    if (!words.is_one_of(kMonths, false)) return false;
    words.next_word();
    if (!words.number(0)) return false; // the day
    words.next_word();
    if (!words.number(2)) return false; // HH:MM or HH:MM:SS
    words.next_word();
    if (is_letter(words.peek()) || words.peek() == '+' || words.peek() == '-') {
        words.next_word(); // a time zone, perhaps with a second word such as DST
        if (is_letter(words.peek())) words.next_word();
    }
    return words.number(0); // the year
}

// Whether the "From " at text[from] ends a run of ">" that begins a line
// other than the first: a line whose quoting decoding undoes.
bool is_quoted_from(const char *text, size_t from) {
    size_t run = from;
    while (run > 0 && text[run - 1] == '>') --run;
    return run < from && run > 0 && text[run - 1] == '\n';
}

// The end of the line that begins at text[at], without its LF (size when
// none follows).
size_t line_end(const char *text, size_t at, size_t size) {
    return scan_line(text, at, size).end;
}

constexpr char kLengthName[] = "content-length";
constexpr size_t kLengthNameLength = sizeof kLengthName - 1;

// Whether text[at..size) begins with the name Content-Length, in any case.
// Most lines are told apart by their first letter, without a call.
bool names_length(const char *text, size_t at, size_t size) {
    return size - at >= kLengthNameLength && (text[at] | 0x20) == 'c' &&
           strncasecmp(text + at, kLengthName, kLengthNameLength) == 0;
}

// What a line that begins at text[line] is to may_be_counted.
enum class HeaderLine { Other, Empty, Named };

HeaderLine header_line(const char *text, size_t line, size_t size) {
    if (text[line] == '\n' || (text[line] == '\r' && line + 1 < size && text[line + 1] == '\n'))
        return HeaderLine::Empty;
    return names_length(text, line, size) ? HeaderLine::Named : HeaderLine::Other;
}

// Whether a line of the header of the message at text[0], after its
// envelope line and before the first empty line, may be a Content-Length
// field: one begins with its name.  The line starts are found sixteen bytes
// at a time, without a look at each line's end.
bool may_be_counted(const char *text, size_t size) {
    size_t at = 0;
    unsigned after_lf = 0; // 1 when text[at - 1] is an LF
#ifdef __SSE2__
    for (; size - at >= 16; at += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        unsigned lf = byte_mask(bytes, '\n');
        unsigned cr = byte_mask(bytes, '\r');
        unsigned c = byte_mask(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'c'); // any case
        unsigned starts = (lf << 1 | after_lf) & 0xFFFF;
        after_lf = lf >> 15;
        // Each line that begins here with an LF, a CR or a "c" is looked at
        // in turn; a CR begins an empty line when an LF follows it.
        for (unsigned look = starts & (lf | cr | c); look != 0; look &= look - 1) {
            HeaderLine kind =
                header_line(text, at + static_cast<size_t>(__builtin_ctz(look)), size);
            if (kind != HeaderLine::Other) return kind == HeaderLine::Named;
        }
    }
#endif
    for (; at < size; ++at) {
        HeaderLine kind = after_lf != 0 ? header_line(text, at, size) : HeaderLine::Other;
        if (kind != HeaderLine::Other) return kind == HeaderLine::Named;
        after_lf = text[at] == '\n';
    }
    return false;
}

// The value of a Content-Length field line text[at..end), or -1 when the
// line is no such field or its value no plain count.
long long content_length(const char *text, size_t at, size_t end) {
    if (!names_length(text, at, end)) return -1;
    size_t p = at + kLengthNameLength;
    while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p == end || text[p++] != ':') return -1;
    while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
    long long value = 0;
    size_t digits = p;
    for (; p < end && text[p] >= '0' && text[p] <= '9'; ++p) {
        if (value > (LLONG_MAX - 9) / 10) return -1;
        value = value * 10 + (text[p] - '0');
    }
    while (p < end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
    return p == digits || p != end ? -1 : value;
}

// The first byte of text[from..size) that is not NUL, or size.  A run of
// NULs (binary junk, or the zeros that stand in for a mapped file that
// shrank) is passed eight bytes at a time, not with a search for each.
size_t skip_nuls(const char *text, size_t from, size_t size) {
    for (uint64_t word = 0; from < size && size - from >= 8; from += 8) {
        std::memcpy(&word, text + from, sizeof word);
        if (word != 0) break;
    }
    while (from < size && text[from] == '\0') ++from;
    return from;
}

} // namespace

// strstr runs at memory speed where memmem does not; a NUL inside the text
// only makes the search go on after it.
const char *find_text(const char *text, size_t from, size_t size, const char *needle) {
    size_t length = std::strlen(needle);
    while (from < size) {
        const char *hit = std::strstr(text + from, needle);
        if (hit) return static_cast<size_t>(hit - text) + length <= size ? hit : nullptr;
        from = skip_nuls(text, from + std::strlen(text + from) + 1, size);
    }
    return nullptr;
}

bool envelope_line_at(const char *text, size_t at, size_t size) {
    size_t bound = std::min(size - at, kLongestEnvelope + 2);
    const void *lf = std::memchr(text + at, '\n', bound);
    size_t end = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text) : at + bound;
    if (end > at && text[end - 1] == '\r') --end;
    return has_envelope_form(text + at, end - at);
}

// The search is for "From " and the line feed checked after: strstr goes
// faster when the needle does not begin with a byte as common as the line
// feed.
FromLineFound next_from_line(const char *text, size_t from, size_t to, size_t size, bool whole) {
    while (from < to) {
        const char *hit = find_text(text, from, to, kEnvelopeFrom);
        if (!hit) break;
        size_t line = static_cast<size_t>(hit - text);
        from = line + 1;
        if (text[line - 1] != '\n') {
            if (text[line - 1] == '>' && is_quoted_from(text, line))
                return {FromLine::Quoted, line};
            continue;
        }
        // The whole line is needed to tell, as far as an envelope line goes.
        size_t bound = std::min(size - line, kLongestEnvelope + 2);
        if (!whole && bound <= kLongestEnvelope + 1 && !std::memchr(text + line, '\n', bound))
            return {FromLine::Cut, line};
        if (envelope_line_at(text, line, size)) return {FromLine::Envelope, line};
    }
    return {FromLine::None, to};
}

bool after_empty_line(const char *text, size_t lf) {
    return (lf >= 1 && text[lf - 1] == '\n') ||
           (lf >= 2 && text[lf - 1] == '\r' && text[lf - 2] == '\n');
}

size_t without_separator(const char *text, size_t size) {
    if (size < 2 || !after_empty_line(text, size - 1)) return size;
    return size - (text[size - 2] == '\r' ? 2 : 1);
}

size_t quote_to_skip(const char *text, size_t size, bool unquote) {
    if (!unquote || size == 0 || text[0] != '>') return 0;
    size_t run = 1;
    while (run < size && text[run] == '>') ++run;
    bool quoted = size - run >= kEnvelopeFromLength &&
                  std::memcmp(text + run, kEnvelopeFrom, kEnvelopeFromLength) == 0;
    return quoted ? 1 : 0;
}

std::string unquoted_message(const char *text, size_t size) {
    std::string out;
    out.reserve(size);
    for (size_t at = 0; at < size;) {
        if (at > 0) at += quote_to_skip(text + at, size - at, true);
        const void *lf = std::memchr(text + at, '\n', size - at);
        size_t next = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text) + 1 : size;
        out.append(text + at, next - at);
        at = next;
    }
    return out;
}

// Mail readers trust a Content-Length field where the count holds: the
// message's body is that many bytes when they end at the end of the file or
// at an envelope line, perhaps after the rest of one empty line (counts
// often leave out the line end before the envelope line).  A line that looks
// like an envelope inside the counted body then stays in it, and an
// envelope line just after it begins the next message even without an
// empty line before it.  A count that lands elsewhere is not trusted, nor
// one of a message whose header and counted body do not lie within the
// size limit: so the answer needs no more bytes than the limit, the rest of
// a line and an envelope line, and a splitter that reads the input a block
// at a time gives the one that a mapped file gives.
Counted counted_boundary(const char *text, size_t size, bool whole, uint64_t limit, size_t &next) {
    // With all of the input there, most headers are told to hold no count
    // by a look at their line starts alone.
    if (whole && !may_be_counted(text, size)) return Counted::None;
    // The header's lines are looked at only as far as the limit.
    size_t header_to = limit < size ? static_cast<size_t>(limit) + 1 : size;
    size_t at = line_end(text, 0, header_to); // past the envelope line
    long long length = -1;
    for (;;) {
        if (at == size) return whole ? Counted::None : Counted::More;
        if (++at > limit) return Counted::None;
        LineScan line = scan_line(text, at, header_to);
        size_t end = line.end;
        if (end == size && !whole) return Counted::More;
        bool empty = end == at || (end == at + 1 && text[at] == '\r');
        if (empty) {
            at = end == size ? size : end + 1;
            break;
        }
        bool continued = text[at] == ' ' || text[at] == '\t';
        if (!continued && !line.colon) break; // the body's first line
        if (!continued && length < 0) length = content_length(text, at, end);
        at = end;
    }
    if (length < 0 || at > limit || static_cast<unsigned long long>(length) > limit - at)
        return Counted::None;
    if (size - at < static_cast<size_t>(length)) return whole ? Counted::None : Counted::More;
    size_t target = at + static_cast<size_t>(length);
    for (bool after_rest = false;; after_rest = true) {
        if (target == size) {
            if (!whole) return Counted::More;
            next = size;
            return Counted::Next;
        }
        // A line longer than an envelope line is none, and its rest is not
        // empty: it is looked at no further.
        size_t end = line_end(text, target, std::min(size, target + kLongestEnvelope + 2));
        if (end == size && !whole) return Counted::More;
        if ((after_rest || text[target - 1] == '\n') && envelope_line_at(text, target, size)) {
            next = target;
            return Counted::Next;
        }
        // The count may stop short of the last line end, or of the empty
        // line before the envelope line: what is left of that line is empty.
        bool rest_empty = end == target || (end == target + 1 && text[target] == '\r');
        if (after_rest || !rest_empty || end == size) return Counted::None;
        target = end + 1;
    }
}
} // namespace tool
