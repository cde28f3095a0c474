// HTML to text: an HTML text becomes plain UTF-8 text of bounded size in one
// pass, without a document tree.  Text between tags is copied with runs of
// white space folded to their first byte, references become their characters,
// line breaks become LF, style sheets, scripts, comments and declarations
// vanish, and every other element is set off from its surroundings by a blank.
//
// How malformed input is treated:
// - a "<" without a later ">", and a comment ("<!--") without a later "-->",
//   end the conversion; the text converted before them stays;
// - a refused reference becomes "*" when a ";" lies among the ten bytes that
//   begin two bytes after the "&", else the "&" is dropped;
// - an end tag that closes nothing is ignored (inside an element it still
//   separates words); one that closes the element around the current one
//   closes both;
// - a start tag whose end tag never comes opens an element that lasts to the
//   end tag of the element around it, or to the end of the text;
// - a style sheet or script whose end tag never comes is ordinary content;
// - start tags nested deeper than HTML_MAX_OPEN_ELEMENTS separate words but
//   open nothing;
// - the output never ends inside a multi-byte character: when the limit
//   stops its copy, or the text itself ends inside it, the bytes of it
//   already written are dropped.
//
// Cost: the input is read once from the front, a window at a time (see
// HtmlText): the converter asks for more only where a search must look
// beyond the window, and keeps of what it has read only the tag it is
// reading and the names of the open elements.  A search that finds nothing
// (a style sheet's end tag) goes back to where it began, once: it is
// remembered, so a text full of unclosed "<style>" tags is not searched
// again for each of them.  A tag longer than kTagKept is read twice.
#include <cassert>
#include <cstring>
#include <strings.h>

#define MV_MODULE "html"
#include "common/ctype.h"
#include "common/slab.h"
#include "html/html.h"
#include "utf8/utf8.h"

namespace {

struct TagRow {
    const char *name;
    size_t length;
    char output; // written for the tag, '\0' for nothing
    template <size_t N>
    constexpr TagRow(const char (&tag)[N], char written)
        : name(tag), length(mv::literal_length(tag)), output(written) {}
};

// Start tags that open no element.  A row matches a tag name that begins with
// the row's name, compared without case ("BR" matches br, Br/ and bridge);
// the first matching row decides.
constexpr TagRow tag_table[] = {
    {"BR", '\n'},
    {"IMG", '\0'},
    {"META", '\0'},
    {"LINK", '\0'},
};
static_assert(sizeof tag_table / sizeof tag_table[0] == 4, "four rows");

// A tag name: a view of the window, of the names of the open elements, or
// of a constant.  Null text: none.
struct Name {
    const char *text;
    size_t length;
};

enum class TagKind { none, start, end };

struct Tag {
    TagKind kind;
    Name name;         // start and end tags; an end tag's name keeps its "/"
    uint64_t begin_at; // the position of its "<"
};

// An open element's name, kept in the converter's block of names.
struct OpenName {
    size_t at = 0;
    size_t length = 0;
    bool named = false; // false: none
};

// A tag is kept whole in the window while its ">" is searched as long as it
// is at most this long; of a longer one only its first bytes, its name and
// the two bytes before its ">" are kept (read a second time for its name),
// so that neither a "<" without ">" nor a long tag costs more memory than
// its name.
constexpr uint64_t kTagKept = 64 * 1024;

// The state of one conversion.  Level 0 is the element that the call was
// given; each open element inside it adds a level.  The name of a level's
// element is awaited[level]; the element around it is that of the level
// below, or for level 0 the caller's enclosing name.  The names are copies,
// since the window they were read from moves on.
struct Converter {
    explicit Converter(HtmlText &source) : text(source) {}
    ~Converter() { MV_FREE(names); }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    HtmlText &text;
    char *out = nullptr;
    int pos = 0;
    const char *in = nullptr; // null: the conversion has stopped
    bool failed = false;      // it stopped because memory ran out
    // Positions from which a search for "</style>" or "</script>" is known
    // to find nothing.
    uint64_t no_style_end_from = UINT64_MAX;
    uint64_t no_script_end_from = UINT64_MAX;
    // The open elements' names, one after the other in a block that grows.
    char *names = nullptr;
    size_t names_used = 0;
    size_t names_capacity = 0;
    OpenName enclosing_of_base;
    int depth = 0;
    OpenName awaited[HTML_MAX_OPEN_ELEMENTS + 1]; // read only up to [depth]
};

bool limit_reached(const Converter &c) {
    return c.pos >= HTML_OUTPUT_LIMIT;
}

// ---- the window -----------------------------------------------------------------

// The position of p, a byte of the window, in the whole text.
uint64_t offset_of(const Converter &c, const char *p) {
    return c.text.offset() + static_cast<uint64_t>(p - c.text.begin());
}

// The byte at position at of the whole text, which lies in the window.
const char *at_offset(const Converter &c, uint64_t at) {
    return c.text.begin() + (at - c.text.offset());
}

// Stops the conversion for want of memory.
bool fail(Converter &c) {
    c.failed = true;
    c.in = nullptr;
    return false;
}

// Appends more text to the window, keeping it from keep on; p, at or after
// keep, is moved with its byte.  false when the conversion stops.
bool pull(Converter &c, const char *keep, const char *&p) {
    assert(!c.text.last() && keep <= p);
    auto kept = static_cast<size_t>(p - keep);
    if (!c.text.more(keep)) return fail(c);
    p = c.text.begin() + kept;
    return true;
}

// Puts the cursor at position at, which a mark made recoverable: moves the
// window back when the bytes there were dropped.
bool return_to(Converter &c, uint64_t at) {
    if (at < c.text.offset() && !c.text.reset(at)) return fail(c);
    c.in = at_offset(c, at);
    return true;
}

// True when the window ends fewer than n bytes after p and more text
// follows.
bool window_ends_within(const Converter &c, const char *p, ptrdiff_t n) {
    return !c.text.last() && c.text.end() - p < n;
}

// Passes over white space from p on, across windows; null when the
// conversion stops.
const char *skip_space(Converter &c, const char *p) {
    for (;;) {
        p = mv::skip_space(p);
        if (*p != '\0' || c.text.last()) return p;
        if (!pull(c, p, p)) return nullptr;
    }
}

// The first end tag (N - 1 bytes from its "</", ASCII case ignored) at or
// after p in a NUL-terminated text.  Stepping from "</" to "</" is several
// times faster than strcasestr, since "</" is rare in style sheets and
// scripts.
template <size_t N> const char *find_end_tag(const char *p, const char (&end_tag)[N]) {
    static_assert(N > 2, "an end tag begins with \"</\"");
    assert(end_tag[0] == '<' && end_tag[1] == '/');
    for (; (p = std::strstr(p, "</")); p += 2)
        if (strncasecmp(p + 2, end_tag + 2, N - 3) == 0) return p;
    return nullptr;
}

// The first needle (N - 1 bytes; an end tag, whose case is ignored, or a
// comment's end) at or after from, across windows, the bytes before it
// dropped as the search goes on; null when there is none or the conversion
// stops.
template <size_t N>
const char *find_across(Converter &c, const char *from, const char (&needle)[N], bool end_tag) {
    constexpr ptrdiff_t overlap = N - 2; // a needle begun here may end in the next window
    for (;;) {
        const char *hit = end_tag ? find_end_tag(from, needle) : std::strstr(from, needle);
        if (hit || c.text.last()) return hit;
        const char *end = c.text.end();
        const char *keep = end - from > overlap ? end - overlap : from;
        if (!pull(c, keep, keep)) return nullptr;
        from = keep;
    }
}

// ---- names ----------------------------------------------------------------------

// The first bytes of two names, ASCII case ignored: most comparisons of tag
// names are decided by them without a call.
bool first_bytes_match(const char *a, const char *b) {
    return mv::ascii_lower(static_cast<unsigned char>(a[0])) ==
           mv::ascii_lower(static_cast<unsigned char>(b[0]));
}

bool same_name(Name a, Name b) {
    if (a.length != b.length) return false;
    return a.length == 0 ||
           (first_bytes_match(a.text, b.text) && strncasecmp(a.text, b.text, a.length) == 0);
}

template <size_t N> constexpr Name constant_name(const char (&upper)[N]) {
    return Name{upper, mv::literal_length(upper)};
}

template <size_t N> bool is_named(Name name, const char (&upper)[N]) {
    return same_name(name, constant_name(upper));
}

Name name_of(const Converter &c, const OpenName &open) {
    return open.named ? Name{c.names + open.at, open.length} : Name{nullptr, 0};
}

// Makes room for n more bytes after the names in use, and one to spare, so
// that the block exists even for an empty name; false when the conversion
// stops.  Doubles, so that the copies cost linear time.
bool reserve_names(Converter &c, size_t n) {
    if (c.names_capacity - c.names_used > n) return true;
    size_t wanted = c.names_used + n + 1;
    size_t capacity = wanted > 2 * c.names_capacity ? wanted : 2 * c.names_capacity;
    auto *bigger = static_cast<char *>(MV_REALLOC(c.names, capacity));
    if (!bigger) return fail(c);
    c.names = bigger;
    c.names_capacity = capacity;
    return true;
}

// Keeps name at the end of the block of names, where the name of a tag
// longer than the window keeps already is; false when the conversion stops.
bool keep_name(Converter &c, Name name, OpenName &kept) {
    assert(name.text);
    bool in_place = c.names && name.text == c.names + c.names_used;
    if (!in_place) {
        if (!reserve_names(c, name.length)) return false;
        if (name.length) std::memcpy(c.names + c.names_used, name.text, name.length);
    }
    kept = OpenName{c.names_used, name.length, true};
    c.names_used += name.length;
    return true;
}

// ---- output ---------------------------------------------------------------------

// Writes ch unless nothing has been written yet, the last byte already is ch,
// or the limit has been reached: tags separate, but never twice in a row.
void write_separator(Converter &c, char ch) {
    if (c.pos > 0 && c.out[c.pos - 1] != ch && !limit_reached(c)) c.out[c.pos++] = ch;
}

// Writes the character of the reference after the "&" at amp and returns the
// position behind what it took up.  Called below the limit: the cell's three
// bytes at most end at HTML_OUTPUT_LIMIT + 2.  The window holds the
// HTML_REFERENCE_REACH bytes after amp, or runs to the end of the text.
const char *write_reference(Converter &c, const char *amp) {
    unsigned char cell[3];
    int consumed = 0;
    if (html_read_reference(amp + 1, &consumed, cell) == 0) {
        c.out[c.pos++] = static_cast<char>(cell[0]);
        if (cell[1]) c.out[c.pos++] = static_cast<char>(cell[1]);
        if (cell[2]) c.out[c.pos++] = static_cast<char>(cell[2]);
        assert(c.pos <= HTML_OUTPUT_LIMIT + 2);
        return amp + 1 + consumed;
    }
    // amp[1] is not the NUL, so amp + 2 still lies within the text.
    const char *semicolon = html_semicolon_within(amp + 2, HTML_SEMICOLON_WINDOW);
    if (!semicolon) return amp + 1;
    c.out[c.pos++] = '*';
    return semicolon + 1;
}

// Copies text up to the next "<", the end of the text or the limit.
void copy_text_run(Converter &c) {
    const char *r = c.in;
    while (!limit_reached(c) && *r != '<') {
        const auto byte = static_cast<unsigned char>(*r);
        if (byte == '\0' || byte == '&') {
            // The end of the window, or a reference that may read beyond it.
            if (window_ends_within(c, r, byte == '&' ? HTML_REFERENCE_REACH + 1 : 1)) {
                if (!pull(c, r, r)) return;
                continue;
            }
            if (byte == '\0') break;
            if (r[1] != '\0') {
                r = write_reference(c, r);
                continue;
            }
        }
        c.out[c.pos++] = static_cast<char>(byte);
        ++r;
        if (mv::is_space(byte) && !(r = skip_space(c, r))) return;
    }
    c.in = r;
}

// ---- tags -----------------------------------------------------------------------

// What the handling of a tag reads of its text, the bytes between "<" and
// ">", which may be longer than the window keeps.
struct TagText {
    uint64_t length = 0;
    char head[3] = {};     // its first bytes, ">" where it is shorter
    char tail[2] = {};     // its last two bytes, when it has two
    Name name{nullptr, 0}; // up to its first white space
};

// The first bytes of the text of length bytes at text, as TagText::head.
void read_head(const char *text, uint64_t length, TagText &t) {
    for (uint64_t i = 0; i < sizeof t.head; ++i) t.head[i] = i < length ? text[i] : '>';
}

// The text of a tag that lies whole in the window, from text to gt.
void describe_tag(const char *text, const char *gt, TagText &t) {
    t.length = static_cast<uint64_t>(gt - text);
    read_head(text, t.length, t);
    if (t.length >= 2) {
        t.tail[0] = gt[-2];
        t.tail[1] = gt[-1];
    }
    const char *end = text;
    while (end != gt && !mv::is_space(static_cast<unsigned char>(*end))) ++end;
    t.name = Name{text, static_cast<size_t>(end - text)};
}

// The bytes that end a tag name: white space and ">".
constexpr char kNameEnds[] = " \t\n\v\f\r>";
constexpr bool ends_name_exactly() {
    for (int b = 1; b < 256; ++b) {
        bool listed = false;
        for (char e : kNameEnds)
            listed = listed || (e != '\0' && static_cast<unsigned char>(e) == b);
        if (listed != (mv::is_space(static_cast<unsigned char>(b)) || b == '>')) return false;
    }
    return true;
}
static_assert(ends_name_exactly(), "the white space bytes of is_space and \">\"");

// The window kept from the two bytes before p on (the last two of a tag's
// text may be needed once its ">" comes).
const char *two_before(const Converter &c, const char *p) {
    return p - c.text.begin() >= 2 ? p - 2 : c.text.begin();
}

// Copies the n bytes from the cursor on, across windows, after the names in
// use; false when the conversion stops.
bool copy_name(Converter &c, size_t n) {
    if (!reserve_names(c, n)) return false;
    const char *p = c.in;
    for (size_t copied = 0;;) {
        auto available = static_cast<size_t>(c.text.last() ? n - copied : c.text.end() - p);
        size_t take = available < n - copied ? available : n - copied;
        std::memcpy(c.names + c.names_used + copied, p, take);
        copied += take;
        p += take;
        if (copied == n) return true;
        if (!pull(c, p, p)) return false;
    }
}

// Reads on the text of a tag that is longer than the window keeps, from the
// window's end on: the window holds the tag from its "<" (at tag_at, marked)
// on, more than kTagKept bytes and no ">".  A pass finds where the name ends
// and the ">", keeping only the two bytes before it, and copies the name
// after the names in use when it ends in the window it begins in; when a
// ">" comes, a longer name is copied in a second pass from the mark.
// Returns the ">", or null when none follows or the conversion stops.
const char *read_long_tag(Converter &c, uint64_t tag_at, TagText &t) {
    const char *p = at_offset(c, tag_at) + 1;
    read_head(p, sizeof t.head, t);
    uint64_t name_end = UINT64_MAX; // the first white space or ">" after the "<"
    bool copied = false;
    const char *gt = nullptr;
    for (;;) {
        if (name_end == UINT64_MAX) {
            p += std::strcspn(p, kNameEnds);
            if (*p != '\0') name_end = offset_of(c, p);
            // A name that ends in the window it begins in is copied at once.
            if (*p != '\0' && tag_at + 1 >= c.text.offset()) {
                c.in = at_offset(c, tag_at + 1);
                if (!copy_name(c, static_cast<size_t>(p - c.in))) return nullptr;
                copied = true;
            }
        }
        if (name_end != UINT64_MAX && (gt = std::strchr(p, '>'))) break;
        if (c.text.last()) return nullptr;
        p = c.text.end();
        if (!pull(c, two_before(c, p), p)) return nullptr;
    }
    const uint64_t gt_at = offset_of(c, gt);
    t.length = gt_at - tag_at - 1;
    t.tail[0] = gt[-2];
    t.tail[1] = gt[-1];
    const auto name_length = static_cast<size_t>(name_end - tag_at - 1);
    if (!copied && name_length > 0 && !(return_to(c, tag_at + 1) && copy_name(c, name_length)))
        return nullptr;
    // The block exists for an empty name too.
    if (!reserve_names(c, name_length)) return nullptr;
    t.name = Name{c.names + c.names_used, name_length};
    while (offset_of(c, c.text.end()) <= gt_at) {
        const char *end = c.text.end();
        if (!pull(c, end, end)) return nullptr;
    }
    return at_offset(c, gt_at);
}

// Reads the text of the tag whose "<" is at the cursor; returns its ">", or
// null when none follows or the conversion stops.  A tag is kept whole in
// the window while it is at most kTagKept bytes long.
const char *read_tag_text(Converter &c, TagText &t) {
    if (const char *gt = std::strchr(c.in + 1, '>')) {
        describe_tag(c.in + 1, gt, t);
        return gt;
    }
    if (c.text.last()) return nullptr;
    const uint64_t tag_at = offset_of(c, c.in);
    // A tag that ends the conversion at the limit leaves the cursor at its
    // "<", which may have to be read again.
    c.text.mark();
    const char *p = c.in;
    do {
        p = c.text.end();
        if (offset_of(c, p) - tag_at > kTagKept) return read_long_tag(c, tag_at, t);
        if (!pull(c, at_offset(c, tag_at), p)) return nullptr;
        if (const char *gt = std::strchr(p, '>')) {
            describe_tag(c.text.begin() + 1, gt, t);
            return gt;
        }
    } while (!c.text.last());
    return nullptr;
}

// A tag written with white space before its closing slash ("<x />") is
// dropped, unless it begins with "br " and so is a line break.
bool is_dropped_self_closing(const TagText &t) {
    return t.length >= 2 && t.tail[1] == '/' &&
           mv::is_space(static_cast<unsigned char>(t.tail[0])) &&
           !(mv::ascii_lower(static_cast<unsigned char>(t.head[0])) == 'b' &&
             mv::ascii_lower(static_cast<unsigned char>(t.head[1])) == 'r' && t.head[2] == ' ');
}

// Reads the tag whose "<" is at the cursor and moves the cursor behind it.
// Returns false when the tag never ends (no ">" after the "<", or a comment
// without "-->") or the conversion stops.  A start or end tag's name is a
// view of the window or of the block of names, valid until the window moves.
bool read_tag(Converter &c, Tag &tag) {
    tag = Tag{TagKind::none, Name{nullptr, 0}, offset_of(c, c.in)};
    TagText t;
    const char *gt = read_tag_text(c, t);
    if (!gt) return false;
    const char *end = gt + 1;
    if (t.head[0] == '!') {
        // A declaration, or a comment.  A comment ends at this ">" when the
        // two bytes before it are "--", else at the first "-->" after it.
        bool open_comment =
            t.head[1] == '-' && t.head[2] == '-' && !(t.tail[1] == '-' && t.tail[0] == '-');
        if (open_comment) {
            const char *close = find_across(c, end, "-->", false);
            if (!close) return false;
            end = close + 3;
        }
    } else if (!is_dropped_self_closing(t)) {
        tag.name = t.name;
        tag.kind = tag.name.length > 0 && t.head[0] == '/' ? TagKind::end : TagKind::start;
    }
    c.in = end;
    return true;
}

// Closes the innermost open level.
void close_level(Converter &c) {
    c.names_used = c.awaited[c.depth].at;
    --c.depth;
}

// What an end tag does to level 0.
enum class Ending {
    none,     // level 0 goes on
    consumed, // it ends with the end tag, which it awaited
    left,     // it ends, the cursor back at the tag's "<" for the caller
};

// Handles an end tag at the innermost open level.  Inside an element it
// separates words; it closes the level it awaits, and when it is the end tag
// of the element around that level, it closes both.
Ending end_tag_ending(Converter &c, const Tag &tag) {
    const Name rest{tag.name.text + 1, tag.name.length - 1};
    for (;;) {
        const Name awaited = name_of(c, c.awaited[c.depth]);
        if (!awaited.text) return Ending::none; // the top level: nothing to separate
        write_separator(c, ' ');
        if (rest.length == 0) return Ending::none; // "</>"
        if (same_name(rest, awaited)) {
            if (c.depth == 0) return Ending::consumed;
            close_level(c);
            return Ending::none;
        }
        const Name enclosing =
            name_of(c, c.depth > 0 ? c.awaited[c.depth - 1] : c.enclosing_of_base);
        if (!enclosing.text || !same_name(rest, enclosing)) return Ending::none; // closes nothing
        if (c.depth == 0 || limit_reached(c)) return Ending::left;
        close_level(c); // the level below handles the same end tag, as the one it awaits
    }
}

// Moves the cursor behind the first end_tag (any case) at or after it;
// returns false when there is none, the cursor left where it was, or when the
// conversion stops.  None lies behind a later position either, so the failed
// search is remembered in none_from.
template <size_t N>
bool skip_to_end_tag(Converter &c, const char (&end_tag)[N], uint64_t &none_from) {
    const uint64_t from = offset_of(c, c.in);
    if (from >= none_from) return false;
    if (!c.text.last()) c.text.mark();
    if (const char *hit = find_across(c, c.in, end_tag, true)) {
        c.in = hit + mv::literal_length(end_tag);
        return true;
    }
    if (c.failed) return false;
    none_from = from;
    return_to(c, from);
    return false;
}

// Opens a level for the element name, after a separating blank; deeper
// than HTML_MAX_OPEN_ELEMENTS nothing is opened.
void open_level(Converter &c, Name name) {
    write_separator(c, ' ');
    if (c.depth < HTML_MAX_OPEN_ELEMENTS && keep_name(c, name, c.awaited[c.depth + 1])) ++c.depth;
}

// Handles a start tag: a row of the tag table, a style sheet or script that
// is dropped whole, or an element whose content opens a new level.  Returns
// true when it leaves the cursor behind a dropped style sheet or script.
bool handle_start_tag(Converter &c, Name name) {
    for (const TagRow &row : tag_table) {
        // Rows are not empty: a name as long as the row has its first byte.
        if (name.length >= row.length && first_bytes_match(name.text, row.name) &&
            strncasecmp(name.text, row.name, row.length) == 0) {
            if (row.output != '\0') write_separator(c, row.output);
            return false;
        }
    }
    // The search moves the window: an element opened after it is named by
    // the constant, which compares the same as the tag's own name.
    if (is_named(name, "STYLE")) {
        if (skip_to_end_tag(c, "</STYLE>", c.no_style_end_from)) return true;
        name = constant_name("STYLE");
    } else if (is_named(name, "SCRIPT")) {
        if (skip_to_end_tag(c, "</SCRIPT>", c.no_script_end_from)) return true;
        name = constant_name("SCRIPT");
    }
    if (!c.failed) open_level(c, name);
    return false;
}

// Each cycle copies a run of text and then handles at most one tag, and the
// white space behind the tag.  The end of the text, the limit and a tag that
// never ends close every open level at once, so they end the whole call.
void convert(Converter &c) {
    for (;;) {
        if (!c.in || limit_reached(c)) return;
        copy_text_run(c);
        if (!c.in || limit_reached(c) || *c.in == '\0') return;
        Tag tag;
        if (!read_tag(c, tag)) {
            c.in = nullptr;
            return;
        }
        Ending ending = Ending::none;
        if (tag.kind == TagKind::end) ending = end_tag_ending(c, tag);
        if (ending == Ending::left) {
            return_to(c, tag.begin_at);
            return;
        }
        if (tag.kind == TagKind::start && handle_start_tag(c, tag.name)) continue;
        if (c.in) c.in = skip_space(c, c.in);
        if (ending == Ending::consumed) return;
    }
}

// Converts from the start of text into out at *pos, level 0 awaiting
// awaited inside enclosing; returns the cursor where the conversion ended.
const char *convert_text(HtmlText &text, char *out, int *pos, Name awaited, Name enclosing,
                         bool *failed) {
    Converter c(text);
    c.out = out;
    c.pos = *pos;
    c.in = text.begin();
    if (awaited.text && !keep_name(c, awaited, c.awaited[0])) return nullptr;
    if (enclosing.text && !keep_name(c, enclosing, c.enclosing_of_base)) return nullptr;
    convert(c);
    *pos = c.pos;
    *failed = c.failed;
    return c.in;
}

// A whole NUL-terminated text as one window.
class WholeText final : public HtmlText {
  public:
    explicit WholeText(const char *text) { begin_ = text ? text : ""; }
    // The window is the whole text: there is nothing more to read, and
    // nothing is ever dropped that a reset would have to bring back.
    bool more(const char *) override { return false; }
    void mark() override {}
    bool reset(uint64_t) override { return true; }
};

Name name_or_none(const char *name) {
    return name ? Name{name, std::strlen(name)} : Name{nullptr, 0};
}

} // namespace

void html_convert_content(char *out, const char **in, const char *awaited, const char *enclosing,
                          int *pos) {
    WholeText text(*in);
    bool failed = true;
    *in = convert_text(text, out, pos, name_or_none(awaited), name_or_none(enclosing), &failed);
}

char *html_to_text(HtmlText &text) {
    auto out = MV_HOLD(char, static_cast<char *>(MV_CALLOC(HTML_OUTPUT_BLOCK, 1)));
    if (!out) return nullptr;
    int pos = 0;
    bool failed = true;
    convert_text(text, out.get(), &pos, Name{nullptr, 0}, Name{nullptr, 0}, &failed);
    if (failed) return nullptr;
    pos = static_cast<int>(utf8_whole_prefix(out.get(), static_cast<size_t>(pos)));
    assert(pos >= 0 && pos <= HTML_OUTPUT_LIMIT + 2);
    out.get()[pos] = '\0';
    return out.release();
}

char *html_to_text(const char *text) {
    WholeText whole(text);
    return html_to_text(whole);
}
