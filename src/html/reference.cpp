// Character references: one "&name;", "&#N;" or "&#xH;" becomes the UTF-8 form
// of its character, as a utf8 cell of three bytes.
//
// How malformed input is treated (the caller decides what to write instead):
// - a name not in the entity table, in another case, or not followed at once
//   by ";" is refused;
// - a numeric reference without ";" among its first ten bytes (the "#"
//   counted) is refused; whatever lies before that ";" belongs to it;
// - the decimal number is read like strtoul reads it (leading white space, a
//   sign, digits up to the first other byte; a minus negates modulo 2^32); a
//   hexadecimal one is "x" or "X" and the hex digits that follow; no digit
//   reads as 0;
// - a value of 0 or a surrogate (U+D800 to U+DFFF) gives U+FFFD, so that a
//   reference never writes a NUL that would cut the text short, nor half of a
//   surrogate pair;
// - a value above U+FFFF is refused.
#include <cstring>

#include "common/ctype.h"
#include "html/html.h"

namespace {

struct EntityRow {
    uint32_t code_point;
    const char *name;
    uint8_t length;
};

// Searched in this order; the first row whose name begins the text decides.
// "nbsp" stands twice: its first row makes it a plain blank.  Rows 6 to 99 are
// U+00A0 to U+00FE without U+00AB.  No name begins another name, so at most
// one name (or the two rows of "nbsp") can match.
constexpr EntityRow entity_table[] = {
    {0x0020, "nbsp", 4},   {0x0022, "quot", 4},   {0x0026, "amp", 3},    {0x003C, "lt", 2},
    {0x003E, "gt", 2},     {0x00A0, "nbsp", 4},   {0x00A1, "iexcl", 5},  {0x00A2, "cent", 4},
    {0x00A3, "pound", 5},  {0x00A4, "curren", 6}, {0x00A5, "yen", 3},    {0x00A6, "brvbar", 6},
    {0x00A7, "sect", 4},   {0x00A8, "uml", 3},    {0x00A9, "copy", 4},   {0x00AA, "ordf", 4},
    {0x00AC, "not", 3},    {0x00AD, "shy", 3},    {0x00AE, "reg", 3},    {0x00AF, "macr", 4},
    {0x00B0, "deg", 3},    {0x00B1, "plusmn", 6}, {0x00B2, "sup2", 4},   {0x00B3, "sup3", 4},
    {0x00B4, "acute", 5},  {0x00B5, "micro", 5},  {0x00B6, "para", 4},   {0x00B7, "middot", 6},
    {0x00B8, "cedil", 5},  {0x00B9, "sup1", 4},   {0x00BA, "ordm", 4},   {0x00BB, "raquo", 5},
    {0x00BC, "frac14", 6}, {0x00BD, "frac12", 6}, {0x00BE, "frac34", 6}, {0x00BF, "iquest", 6},
    {0x00C0, "Agrave", 6}, {0x00C1, "Aacute", 6}, {0x00C2, "Acirc", 5},  {0x00C3, "Atilde", 6},
    {0x00C4, "Auml", 4},   {0x00C5, "Aring", 5},  {0x00C6, "AElig", 5},  {0x00C7, "Ccedil", 6},
    {0x00C8, "Egrave", 6}, {0x00C9, "Eacute", 6}, {0x00CA, "Ecirc", 5},  {0x00CB, "Euml", 4},
    {0x00CC, "Igrave", 6}, {0x00CD, "Iacute", 6}, {0x00CE, "Icirc", 5},  {0x00CF, "Iuml", 4},
    {0x00D0, "ETH", 3},    {0x00D1, "Ntilde", 6}, {0x00D2, "Ograve", 6}, {0x00D3, "Oacute", 6},
    {0x00D4, "Ocirc", 5},  {0x00D5, "Otilde", 6}, {0x00D6, "Ouml", 4},   {0x00D7, "times", 5},
    {0x00D8, "Oslash", 6}, {0x00D9, "Ugrave", 6}, {0x00DA, "Uacute", 6}, {0x00DB, "Ucirc", 5},
    {0x00DC, "Uuml", 4},   {0x00DD, "Yacute", 6}, {0x00DE, "THORN", 5},  {0x00DF, "szlig", 5},
    {0x00E0, "agrave", 6}, {0x00E1, "aacute", 6}, {0x00E2, "acirc", 5},  {0x00E3, "atilde", 6},
    {0x00E4, "auml", 4},   {0x00E5, "aring", 5},  {0x00E6, "aelig", 5},  {0x00E7, "ccedil", 6},
    {0x00E8, "egrave", 6}, {0x00E9, "eacute", 6}, {0x00EA, "ecirc", 5},  {0x00EB, "euml", 4},
    {0x00EC, "igrave", 6}, {0x00ED, "iacute", 6}, {0x00EE, "icirc", 5},  {0x00EF, "iuml", 4},
    {0x00F0, "eth", 3},    {0x00F1, "ntilde", 6}, {0x00F2, "ograve", 6}, {0x00F3, "oacute", 6},
    {0x00F4, "ocirc", 5},  {0x00F5, "otilde", 6}, {0x00F6, "ouml", 4},   {0x00F7, "divide", 6},
    {0x00F8, "oslash", 6}, {0x00F9, "ugrave", 6}, {0x00FA, "uacute", 6}, {0x00FB, "ucirc", 5},
    {0x00FC, "uuml", 4},   {0x00FD, "yacute", 6}, {0x00FE, "thorn", 5},  {0x200C, "zwnj", 4},
    {0x200D, "zwj", 3},
};

constexpr size_t entity_rows = sizeof entity_table / sizeof entity_table[0];
static_assert(entity_rows == 101, "the entity table has 101 rows");

constexpr bool lengths_match() {
    for (const EntityRow &row : entity_table) {
        size_t n = 0;
        while (row.name[n] != '\0') ++n;
        if (n != row.length) return false;
    }
    return true;
}
static_assert(lengths_match(), "every row carries the length of its name");

constexpr bool latin1_rows_in_order() {
    uint32_t expected = 0xA0;
    for (size_t row = 5; row < 99; ++row, ++expected) {
        if (expected == 0xAB) ++expected;
        if (entity_table[row].code_point != expected) return false;
    }
    return expected == 0xFF;
}
static_assert(latin1_rows_in_order(), "rows 6 to 99 are U+00A0 to U+00FE without U+00AB");
static_assert(entity_table[0].code_point == 0x20 && entity_table[5].code_point == 0xA0);

// The rows of each first byte, in row order: a name can only match a text
// that begins with its first byte, so a reference tries only those rows and
// still finds the first matching row of the table.
struct EntityIndex {
    uint8_t first[257]; // rows of byte b: order[first[b]] to order[first[b + 1] - 1]
    uint8_t order[entity_rows];
};

constexpr EntityIndex make_entity_index() {
    EntityIndex index{};
    for (const EntityRow &row : entity_table) ++index.first[static_cast<uint8_t>(row.name[0]) + 1];
    for (int b = 0; b < 256; ++b) index.first[b + 1] += index.first[b];
    uint8_t next[256] = {};
    for (int b = 0; b < 256; ++b) next[b] = index.first[b];
    for (size_t r = 0; r < entity_rows; ++r)
        index.order[next[static_cast<uint8_t>(entity_table[r].name[0])]++] =
            static_cast<uint8_t>(r);
    return index;
}

constexpr EntityIndex entity_index = make_entity_index();
static_assert(entity_index.first[256] == entity_rows, "every row indexed");
static_assert(entity_index.order[entity_index.first[int{'n'}]] == 0,
              "nbsp's first row comes first");

constexpr uint32_t replacement_character = 0xFFFD;

uint32_t hex_value(unsigned char c) {
    if (mv::is_digit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The number after "#".  Digits stop at the ";" at the latest, which lies
// within the first ten bytes: at most eight decimal digits (below 10^8) or
// seven hex digits after the "x" (below 2^28), so nothing overflows.
uint32_t read_number(const char *p) {
    uint32_t value = 0;
    if (*p == 'x' || *p == 'X') {
        for (++p; mv::is_hex(static_cast<unsigned char>(*p)); ++p)
            value = value * 16 + hex_value(static_cast<unsigned char>(*p));
        return value;
    }
    p = mv::skip_space(p);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    for (; mv::is_digit(static_cast<unsigned char>(*p)); ++p)
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    return negative ? 0u - value : value;
}

int read_numeric(const char *text, int *consumed, unsigned char cell[3]) {
    const char *semicolon = html_semicolon_within(text, HTML_SEMICOLON_WINDOW);
    if (!semicolon) return -1;
    *consumed = static_cast<int>(semicolon - text) + 1;
    uint32_t value = read_number(text + 1);
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) value = replacement_character;
    return html_codepoint_to_utf8(value, cell);
}

int read_named(const char *text, int *consumed, unsigned char cell[3]) {
    const auto b = static_cast<uint8_t>(text[0]);
    for (int i = entity_index.first[b]; i < entity_index.first[b + 1]; ++i) {
        const EntityRow &row = entity_table[entity_index.order[i]];
        // strncmp stops at the text's NUL, so a shorter text does not match.
        if (std::strncmp(text, row.name, row.length) != 0) continue;
        if (text[row.length] != ';') return -1;
        *consumed = row.length + 1;
        return html_codepoint_to_utf8(row.code_point, cell);
    }
    return -1;
}

} // namespace

int html_codepoint_to_utf8(uint32_t code_point, unsigned char cell[3]) {
    if (code_point <= 0x7F) {
        cell[0] = static_cast<unsigned char>(code_point);
        cell[1] = cell[2] = 0;
    } else if (code_point <= 0x7FF) {
        cell[0] = static_cast<unsigned char>(0xC0 | (code_point >> 6));
        cell[1] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
        cell[2] = 0;
    } else if (code_point <= 0xFFFF) {
        cell[0] = static_cast<unsigned char>(0xE0 | (code_point >> 12));
        cell[1] = static_cast<unsigned char>(0x80 | ((code_point >> 6) & 0x3F));
        cell[2] = static_cast<unsigned char>(0x80 | (code_point & 0x3F));
    } else {
        cell[0] = cell[1] = cell[2] = 0;
        return -1;
    }
    return 0;
}

int html_read_reference(const char *text, int *consumed, unsigned char cell[3]) {
    if (text[0] == '#') return read_numeric(text, consumed, cell);
    return read_named(text, consumed, cell);
}
