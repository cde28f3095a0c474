// Charset identification: the alias table, the lookup of a charset name and
// the charset parameter of a Content-Type value.
#include <array>
#include <cstdint>
#include <cstring>
#include <strings.h>

#define MV_MODULE "utf8"
#include "common/slab.h"
#include "utf8/utf8.h"

namespace {

// Longest alias list (US-ASCII: 11 names) plus its terminating null.
constexpr int max_aliases = 12;

struct AliasRow {
    int charset;
    const char *aliases[max_aliases]; // null-terminated
};

// Searched row by row, each row's names in order; names match by their
// beginning, so no alias of an earlier row may begin with one of a later row.
// clang-format off
constexpr AliasRow alias_table[] = {
    {CHARSET_UTF8, {"utf-8", "utf8"}},
    {CHARSET_ISO_8859_1, {"ISO-8859-1", "ISO_8859-1", "latin1", "iso-ir-100", "l1", "ibm819", "cp819", "csISOLatin1"}},
    {CHARSET_ISO_8859_15, {"ISO-8859-15", "ISO_8859-15", "latin9", "l9", "csISOLatin9"}},
    {CHARSET_US_ASCII, {"us-ascii", "us", "iso646-US", "iso-ir-6", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ISO_646.irv", "ISO646-US", "IBM367", "cp367", "csASCII"}},
    {CHARSET_ISO_8859_2, {"ISO-8859-2", "ISO_8859-2", "latin2", "iso-ir-101", "l2", "csISOLatin2"}},
    {CHARSET_ISO_8859_3, {"ISO-8859-3", "ISO_8859-3", "latin3", "iso-ir-109", "l3", "csISOLatin3"}},
    {CHARSET_ISO_8859_4, {"ISO-8859-4", "ISO_8859-4", "latin4", "iso-ir-110", "l4", "csISOLatin4"}},
    {CHARSET_ISO_8859_9, {"ISO-8859-9", "ISO_8859-9", "latin5", "iso-ir-148", "l5", "csISOLatin5"}},
    {CHARSET_ISO_8859_10, {"ISO-8859-10", "ISO_8859-10", "latin6", "iso-ir-157", "l6", "csISOLatin6"}},
    {CHARSET_ISO_8859_13, {"ISO-8859-13", "ISO_8859-13", "latin7", "l7", "csISOLatin7"}},
    {CHARSET_ISO_8859_14, {"ISO-8859-14", "ISO_8859-14", "latin8", "l8", "csISOLatin8"}},
    {CHARSET_ISO_8859_16, {"ISO-8859-16", "ISO_8859-16", "latin10", "l10", "csISOLatin10"}},
    {CHARSET_WINDOWS_1250, {"windows-1250"}},
    {CHARSET_WINDOWS_1252, {"windows-1252"}},
    {CHARSET_WINDOWS_1254, {"windows-1254"}},
    {CHARSET_WINDOWS_1257, {"windows-1257"}},
};
// clang-format on

static_assert(sizeof(alias_table) / sizeof(alias_table[0]) == 16);

constexpr bool every_list_terminated() {
    for (const AliasRow &row : alias_table)
        if (row.aliases[max_aliases - 1] != nullptr) return false;
    return true;
}
static_assert(every_list_terminated());

// The aliases in table order, with their lengths, and an index that groups
// them by first byte (in ASCII lower case), so that a lookup compares only
// the aliases that can match.
struct AliasEntry {
    int charset;
    const char *name;
    size_t length;
};

constexpr size_t count_aliases() {
    size_t n = 0;
    for (const AliasRow &row : alias_table)
        for (const char *const *alias = row.aliases; *alias; ++alias) ++n;
    return n;
}
constexpr size_t alias_count = count_aliases();

constexpr size_t text_length(const char *text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

constexpr unsigned ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

constexpr std::array<AliasEntry, alias_count> flatten_aliases() {
    std::array<AliasEntry, alias_count> flat{};
    size_t i = 0;
    for (const AliasRow &row : alias_table)
        for (const char *const *alias = row.aliases; *alias; ++alias)
            flat[i++] = {row.charset, *alias, text_length(*alias)};
    return flat;
}
constexpr std::array<AliasEntry, alias_count> aliases_flat = flatten_aliases();

// order: positions in aliases_flat, grouped by first byte, each group in
// table order; the group of byte b is order[start[b]] to order[start[b + 1]].
struct AliasIndex {
    std::array<uint8_t, alias_count> order;
    std::array<uint8_t, 257> start;
};
static_assert(alias_count <= 255);

constexpr AliasIndex make_alias_index() {
    AliasIndex index{};
    unsigned next = 0;
    for (unsigned b = 0; b < 256; ++b) {
        index.start[b] = static_cast<uint8_t>(next);
        for (size_t i = 0; i < alias_count; ++i)
            if (ascii_lower(static_cast<unsigned char>(aliases_flat[i].name[0])) == b)
                index.order[next++] = static_cast<uint8_t>(i);
    }
    index.start[256] = static_cast<uint8_t>(next);
    return index;
}
constexpr AliasIndex alias_index = make_alias_index();
static_assert(alias_index.start[256] == alias_count);
static_assert(aliases_flat[alias_index.order[alias_index.start['u']]].charset == CHARSET_UTF8);

// "charset" is only looked for where it begins within this many bytes of the
// start of a Content-Type text.
constexpr size_t charset_search_limit = 60;
constexpr char charset_word[] = "charset";
constexpr size_t charset_word_length = sizeof(charset_word) - 1;

// First "charset" beginning less than charset_search_limit bytes into the
// text, or null.  Stops at the text's NUL.
char *find_charset_word(char *text) {
    for (size_t i = 0; i < charset_search_limit && text[i] != '\0'; ++i)
        if (std::strncmp(text + i, charset_word, charset_word_length) == 0) return text + i;
    return nullptr;
}

// The '=' among the three bytes after "charset", or null.
char *find_equals(char *after_word) {
    for (int i = 0; i < 3 && after_word[i] != '\0'; ++i)
        if (after_word[i] == '=') return after_word + i;
    return nullptr;
}

// End of an unquoted value that starts at start: the first blank, or a CR
// before it; with no blank anywhere after start, the first ';', else the first
// CR, else the end of the text.
char *unquoted_value_end(char *start) {
    char *blank = std::strchr(start, ' ');
    if (blank) {
        void *cr = std::memchr(start, '\r', static_cast<size_t>(blank - start));
        return cr ? static_cast<char *>(cr) : blank;
    }
    char *end = std::strchr(start, ';');
    if (!end) end = std::strchr(start, '\r');
    return end ? end : start + std::strlen(start);
}

} // namespace

int charset_lookup(const char *name) {
    if (!name) return 0;
    size_t n = 0; // the length before the first ':' (names are short)
    while (name[n] != '\0' && name[n] != ':') ++n;
    // Every alias begins with the empty name, the first one wins.
    if (n == 0) return alias_table[0].charset;
    // The alias's NUL differs from every byte of the name's first n bytes, so
    // a match over n bytes means the name's significant part begins the alias;
    // such an alias is at least n bytes long and shares the first byte.  The
    // group of that first byte keeps the table order, so the same alias wins.
    unsigned first = ascii_lower(static_cast<unsigned char>(name[0]));
    for (unsigned i = alias_index.start[first]; i < alias_index.start[first + 1]; ++i) {
        const AliasEntry &alias = aliases_flat[alias_index.order[i]];
        if (alias.length >= n && strncasecmp(name, alias.name, n) == 0) return alias.charset;
    }
    return 0;
}

int charset_from_content_type(char *text) {
    char *word = find_charset_word(text);
    if (!word) return 0;
    char *equals = find_equals(word + charset_word_length);
    if (!equals) return 0;

    char *start = equals + 1;
    char *end;
    if (start[0] == '"' || (start[0] != '\0' && start[1] == '"')) {
        start += start[0] == '"' ? 1 : 2;
        end = std::strchr(start, '"');
        if (!end) return 0;
    } else {
        end = unquoted_value_end(start);
    }
    if (end > start && end[-1] == ';') --end;

    mv::NulGuard value_end(end);
    return charset_lookup(start);
}
