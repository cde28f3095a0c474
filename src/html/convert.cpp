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
// Cost: the input is read once from the front.  A search for the end of a
// style sheet or script that found nothing is remembered, so a text full of
// unclosed "<style>" tags is not searched again for each of them.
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

// A tag name: a view of the input, or of a caller's name.  Null text: none.
struct Name {
    const char *text;
    size_t length;
};

enum class TagKind { none, start, end };

struct Tag {
    TagKind kind;
    Name name;         // start and end tags; an end tag's name keeps its "/"
    const char *begin; // its "<"
};

// The state of one conversion.  Level 0 is the element that the call was
// given; each open element inside it adds a level.  The name of a level's
// element is awaited[level]; the element around it is that of the level
// below, or for level 0 the caller's enclosing name.
struct Converter {
    char *out = nullptr;
    int pos = 0;
    const char *in = nullptr;
    // Positions from which a search for "</style>" or "</script>" is known
    // to find nothing; null while no search has failed.
    const char *no_style_end_from = nullptr;
    const char *no_script_end_from = nullptr;
    Name enclosing_of_base{nullptr, 0};
    int depth = 0;
    Name awaited[HTML_MAX_OPEN_ELEMENTS + 1]; // read only up to [depth]
};

bool limit_reached(const Converter &c) {
    return c.pos >= HTML_OUTPUT_LIMIT;
}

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

template <size_t N> bool is_named(Name name, const char (&upper)[N]) {
    return same_name(name, Name{upper, mv::literal_length(upper)});
}

// Writes ch unless nothing has been written yet, the last byte already is ch,
// or the limit has been reached: tags separate, but never twice in a row.
void write_separator(Converter &c, char ch) {
    if (c.pos > 0 && c.out[c.pos - 1] != ch && !limit_reached(c)) c.out[c.pos++] = ch;
}

// Writes the character of the reference after the "&" at amp and returns the
// position behind what it took up.  Called below the limit: the cell's three
// bytes at most end at HTML_OUTPUT_LIMIT + 2.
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
    while (!limit_reached(c) && *r != '\0' && *r != '<') {
        if (*r == '&' && r[1] != '\0') {
            r = write_reference(c, r);
            continue;
        }
        const auto byte = static_cast<unsigned char>(*r++);
        c.out[c.pos++] = static_cast<char>(byte);
        if (mv::is_space(byte)) r = mv::skip_space(r);
    }
    c.in = r;
}

// A tag written with white space before its closing slash ("<x />") is
// dropped, unless it begins with "br " and so is a line break.
bool is_dropped_self_closing(const char *text, const char *gt) {
    return gt - text >= 2 && gt[-1] == '/' && mv::is_space(static_cast<unsigned char>(gt[-2])) &&
           !mv::begins_with_case(text, "br ");
}

// The tag name: the tag text up to its first white space or its end.
Name name_of(const char *text, const char *gt) {
    const char *end = text;
    while (end != gt && !mv::is_space(static_cast<unsigned char>(*end))) ++end;
    return Name{text, static_cast<size_t>(end - text)};
}

// Reads the tag whose "<" is at the cursor and moves the cursor behind it and
// the white space that follows.  Returns false when the tag never ends: no
// ">" after the "<", or a comment without "-->".
bool read_tag(Converter &c, Tag &tag) {
    const char *text = c.in + 1;
    const char *gt = std::strchr(text, '>');
    if (!gt) return false;
    const char *end = gt + 1;
    tag = Tag{TagKind::none, Name{nullptr, 0}, c.in};
    if (text[0] == '!') {
        // A declaration, or a comment.  A comment ends at this ">" when the
        // two bytes before it are "--", else at the first "-->" after it.
        bool open_comment = text[1] == '-' && text[2] == '-' && !(gt[-1] == '-' && gt[-2] == '-');
        if (open_comment) {
            const char *close = std::strstr(end, "-->");
            if (!close) return false;
            end = close + 3;
        }
    } else if (!is_dropped_self_closing(text, gt)) {
        tag.name = name_of(text, gt);
        tag.kind = tag.name.length > 0 && text[0] == '/' ? TagKind::end : TagKind::start;
    }
    c.in = mv::skip_space(end);
    return true;
}

// Handles an end tag at the innermost open level.  Inside an element it
// separates words; it closes the level it awaits, and when it is the end tag
// of the element around that level, it closes both.  Returns true when it
// ends level 0, which then returns to its caller: with the tag consumed when
// level 0 awaited it, else with the cursor back at its "<" for the caller.
bool end_tag_ends_base(Converter &c, const Tag &tag) {
    const Name rest{tag.name.text + 1, tag.name.length - 1};
    for (;;) {
        const Name &awaited = c.awaited[c.depth];
        if (!awaited.text) return false; // the top level: nothing to separate
        write_separator(c, ' ');
        if (rest.length == 0) return false; // "</>"
        if (same_name(rest, awaited)) {
            if (c.depth == 0) return true;
            --c.depth;
            return false;
        }
        const Name &enclosing = c.depth > 0 ? c.awaited[c.depth - 1] : c.enclosing_of_base;
        if (!enclosing.text || !same_name(rest, enclosing)) return false; // closes nothing
        if (c.depth == 0 || limit_reached(c)) {
            c.in = tag.begin;
            return true;
        }
        --c.depth; // the level below handles the same end tag, as the one it awaits
    }
}

// Moves the cursor behind the first end_tag (any case) at or after it;
// returns false when there is none.  None lies behind a later position either,
// so the failed search is remembered in none_from.
template <size_t N>
bool skip_to_end_tag(Converter &c, const char (&end_tag)[N], const char *&none_from) {
    if (none_from && c.in >= none_from) return false;
    const char *hit = strcasestr(c.in, end_tag);
    if (!hit) {
        none_from = c.in;
        return false;
    }
    c.in = hit + mv::literal_length(end_tag);
    return true;
}

// Handles a start tag: a row of the tag table, a style sheet or script that
// is dropped whole, or an element whose content opens a new level.
void handle_start_tag(Converter &c, Name name) {
    for (const TagRow &row : tag_table) {
        // Rows are not empty: a name as long as the row has its first byte.
        if (name.length >= row.length && first_bytes_match(name.text, row.name) &&
            strncasecmp(name.text, row.name, row.length) == 0) {
            if (row.output != '\0') write_separator(c, row.output);
            return;
        }
    }
    if (is_named(name, "STYLE") && skip_to_end_tag(c, "</STYLE>", c.no_style_end_from)) return;
    if (is_named(name, "SCRIPT") && skip_to_end_tag(c, "</SCRIPT>", c.no_script_end_from)) return;
    write_separator(c, ' ');
    if (c.depth < HTML_MAX_OPEN_ELEMENTS) c.awaited[++c.depth] = name;
}

// Each cycle copies a run of text and then handles at most one tag.  The end
// of the text, the limit and a tag that never ends close every open level at
// once, so they end the whole call.
void convert(Converter &c) {
    for (;;) {
        if (!c.in || limit_reached(c)) return;
        copy_text_run(c);
        if (limit_reached(c) || *c.in == '\0') return;
        Tag tag;
        if (!read_tag(c, tag)) {
            c.in = nullptr;
            return;
        }
        if (tag.kind == TagKind::end && end_tag_ends_base(c, tag)) return;
        if (tag.kind == TagKind::start) handle_start_tag(c, tag.name);
    }
}

Name name_or_none(const char *name) {
    return name ? Name{name, std::strlen(name)} : Name{nullptr, 0};
}

} // namespace

void html_convert_content(char *out, const char **in, const char *awaited, const char *enclosing,
                          int *pos) {
    Converter c;
    c.out = out;
    c.pos = *pos;
    c.in = *in;
    c.awaited[0] = name_or_none(awaited);
    c.enclosing_of_base = name_or_none(enclosing);
    convert(c);
    *in = c.in;
    *pos = c.pos;
}

char *html_to_text(const char *text) {
    auto *out = static_cast<char *>(MV_CALLOC(HTML_OUTPUT_BLOCK, 1));
    if (!out) return nullptr;
    const char *in = text;
    int pos = 0;
    html_convert_content(out, &in, nullptr, nullptr, &pos);
    pos = static_cast<int>(utf8_whole_prefix(out, static_cast<size_t>(pos)));
    assert(pos >= 0 && pos <= HTML_OUTPUT_LIMIT + 2);
    out[pos] = '\0';
    return out;
}
