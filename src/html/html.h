// Internal interface of the HTML module: character references and the
// HTML-to-text converter.  Used by body decoding and by the module's files.
#ifndef MAILVIEW_SRC_HTML_H
#define MAILVIEW_SRC_HTML_H

#include <cstdint>

// Size of the block that html_to_text returns: the longest text (4089 bytes,
// see HTML_OUTPUT_LIMIT) and its NUL fit with room to spare.
constexpr int HTML_OUTPUT_BLOCK = 4093;

// No byte is begun at this write position or beyond.  A character reference
// begun at 4086 is still written whole, so up to two bytes may land at 4087
// and 4088: the text is at most HTML_OUTPUT_LIMIT + 2 bytes long.
constexpr int HTML_OUTPUT_LIMIT = 4087;
static_assert(HTML_OUTPUT_LIMIT + 2 + 1 <= HTML_OUTPUT_BLOCK, "text and NUL fit the block");

// Elements that one conversion keeps open beyond the level it starts with.
// A start tag that would open one more writes its separating blank and opens
// nothing, so hostile nesting costs a fixed amount of memory.
constexpr int HTML_MAX_OPEN_ELEMENTS = 256;

// Number of bytes, from the first one given, among which a reference looks
// for its closing ";".
constexpr int HTML_SEMICOLON_WINDOW = 10;

// Writes the UTF-8 form of code_point into the three bytes of cell, the bytes
// it does not need set to 0.  Returns 0, or -1 for a code point above U+FFFF
// (the cell is then all 0).  Writes only the cell.
int html_codepoint_to_utf8(uint32_t code_point, unsigned char cell[3]);

// Reads the character reference at text, the byte after an "&" in a
// NUL-terminated text: "#" and a decimal or "x"/"X" and a hexadecimal number,
// or a name of the entity table, closed by ";".  Returns 0 with the character
// in cell and in *consumed the number of bytes it takes after the "&" (its
// ";" included), or -1 when text does not begin with an accepted reference
// (then cell and *consumed must not be read).  An accepted reference never
// yields more bytes than it takes, "&" included.  Reads nothing after the
// terminating NUL.
int html_read_reference(const char *text, int *consumed, unsigned char cell[3]);

// Returns the ";" among the first `window` bytes of text, or null when there
// is none or the text ends sooner.
inline const char *html_semicolon_within(const char *text, int window) {
    for (int i = 0; i < window && text[i] != '\0'; ++i)
        if (text[i] == ';') return text + i;
    return nullptr;
}

// Number of bytes after an "&" that a text run may read for it: a reference
// reads at most ten after the "&", and a refused one looks for its ";"
// among the ten that begin two bytes after the "&".
constexpr int HTML_REFERENCE_REACH = HTML_SEMICOLON_WINDOW + 2;

// An HTML text that the converter reads a window at a time, so that a
// body is decoded only as far as its shown text needs.  The window holds
// the bytes from begin() to end(), a NUL after them; last() tells that it
// runs to the end of the text, and offset() is the position of begin() in
// the whole text.  A window that is not the last holds no NUL before
// end(): a zero byte ends the text, and the window with it.
class HtmlText {
  public:
    const char *begin() const { return begin_; }
    // Valid only while last() is false.
    const char *end() const { return end_; }
    bool last() const { return last_; }
    uint64_t offset() const { return offset_; }

    // Drops the bytes before keep (a position in the window) and appends
    // more of the text; begin() is then keep's byte, wherever it was moved.
    // Called only while last() is false.  false when the text cannot be
    // read on (memory ran out, or its charset has no conversion); the
    // window must then no longer be read.
    virtual bool more(const char *keep) = 0;
    // Remembers the start of the window as a place that reset can go back
    // to; one mark at a time, each replacing the one before.
    virtual void mark() = 0;
    // Moves the window back so that it begins at position at of the whole
    // text, which is not before the window's start when mark was called.
    // false as for more.
    virtual bool reset(uint64_t at) = 0;

  protected:
    HtmlText() = default;
    ~HtmlText() = default;
    HtmlText(const HtmlText &) = delete;
    HtmlText &operator=(const HtmlText &) = delete;

    const char *begin_ = nullptr;
    const char *end_ = nullptr;
    bool last_ = true;
    uint64_t offset_ = 0;
};

// Reduces the NUL-terminated HTML text (null counts as empty; only read) to
// plain UTF-8 text of at most HTML_OUTPUT_LIMIT + 2 bytes.  Returns a new
// block of HTML_OUTPUT_BLOCK bytes holding the text and a NUL, which the
// caller releases with slab_cbcontext_free, or null when memory runs out.
char *html_to_text(const char *text);

// html_to_text of the text read a window at a time through text: the
// converter asks for more only where a search of it must look beyond the
// window (for a ">", the end of a comment, the end tag of a style sheet or
// script, the bytes of a reference or a run of white space), and stops
// reading once the text is complete.  Gives the bytes that html_to_text
// gives for the whole text; null when memory runs out or the text fails.
char *html_to_text(HtmlText &text);

// Converts the content of one element into out from *pos on, the element
// being awaited (its tag name, or null at the top level) inside the element
// enclosing (or null).  Open elements inside it are kept on a stack of its
// own.  On return *in stands after the awaited end tag and the white space
// behind it, at the "<" of the enclosing element's end tag, at the end of the
// text, where the output limit was reached, or is null when the rest of the
// text cannot be converted (a "<" without ">", a comment without "-->") or
// memory for the names of the open elements runs out.  out must hold
// HTML_OUTPUT_LIMIT + 2 bytes; *pos is updated.
void html_convert_content(char *out, const char **in, const char *awaited, const char *enclosing,
                          int *pos);

#endif
