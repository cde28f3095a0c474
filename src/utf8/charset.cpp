// Charset identification: the alias table, the lookup of a charset name and
// the charset parameter of a Content-Type value.
#include <array>
#include <cstdint>
#include <cstring>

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

// Every beginning of every alias, in ASCII lower case, in a hash table with
// the charset of the first alias in table order that begins so: the one a
// scan of the table would find.  A lookup hashes the name once and compares
// it with the few beginnings of its slot chain, not with every alias.
constexpr unsigned ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Each byte as it counts in a name: in ASCII lower case, and 0 for the NUL
// and the ':' that end the part compared.
constexpr std::array<uint8_t, 256> make_name_bytes() {
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; ++c)
        t[c] = static_cast<uint8_t>(ascii_lower(static_cast<unsigned char>(c)));
    t[':'] = 0;
    return t;
}
constexpr std::array<uint8_t, 256> name_bytes = make_name_bytes();
static_assert(name_bytes['A'] == 'a' && name_bytes['-'] == '-' && name_bytes[0xC4] == 0xC4);
static_assert(name_bytes[':'] == 0 && name_bytes[0] == 0);

constexpr size_t count_alias_bytes() {
    size_t n = 0;
    for (const AliasRow &row : alias_table)
        for (const char *const *alias = row.aliases; *alias; ++alias)
            for (const char *p = *alias; *p; ++p) ++n;
    return n;
}
constexpr size_t alias_bytes = count_alias_bytes();

constexpr size_t longest_alias() {
    size_t longest = 0;
    for (const AliasRow &row : alias_table) {
        for (const char *const *alias = row.aliases; *alias; ++alias) {
            size_t n = 0;
            while ((*alias)[n]) ++n;
            if (n > longest) longest = n;
        }
    }
    return longest;
}
constexpr size_t max_alias_length = longest_alias();
static_assert(max_alias_length == 14); // ANSI_X3.4-1968

// A 32-bit FNV-1a step; the same on every target.
constexpr uint32_t hash_step(uint32_t hash, unsigned char c) {
    return (hash ^ c) * 16777619u;
}
constexpr uint32_t hash_basis = 2166136261u;

// A beginning of length bytes of the lower-case alias text at offset; an
// empty slot has charset 0.
struct PrefixSlot {
    uint16_t offset;
    uint8_t length;
    uint8_t charset;
};

// The aliases have 172 different beginnings; a table at most half full
// keeps every chain short and always has an empty slot to end a search
// (checked below once the table is built).
constexpr size_t prefix_slots = 512;
static_assert((prefix_slots & (prefix_slots - 1)) == 0 && alias_bytes <= UINT16_MAX);

struct PrefixTable {
    std::array<char, alias_bytes> text; // every alias in lower case, one after another
    std::array<PrefixSlot, prefix_slots> slots;
    size_t used; // slots that hold a beginning
};

constexpr bool same_text(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The slot of the beginning key (n bytes, lower case) with this hash: the
// slot that holds it, or the empty slot where it belongs.
constexpr size_t find_slot(const PrefixTable &table, const char *key, size_t n, uint32_t hash) {
    size_t i = hash & (prefix_slots - 1);
    while (table.slots[i].charset != 0 &&
           !(table.slots[i].length == n && same_text(&table.text[table.slots[i].offset], key, n)))
        i = (i + 1) & (prefix_slots - 1);
    return i;
}

constexpr PrefixTable make_prefix_table() {
    PrefixTable table{};
    size_t offset = 0;
    for (const AliasRow &row : alias_table) {
        for (const char *const *alias = row.aliases; *alias; ++alias) {
            size_t start = offset;
            uint32_t hash = hash_basis;
            for (const char *p = *alias; *p; ++p) {
                auto c = static_cast<char>(ascii_lower(static_cast<unsigned char>(*p)));
                table.text[offset++] = c;
                hash = hash_step(hash, static_cast<unsigned char>(c));
                size_t n = offset - start;
                PrefixSlot &slot = table.slots[find_slot(table, &table.text[start], n, hash)];
                if (slot.charset != 0) continue;
                slot = {static_cast<uint16_t>(start), static_cast<uint8_t>(n),
                        static_cast<uint8_t>(row.charset)};
                ++table.used;
            }
        }
    }
    return table;
}
constexpr PrefixTable prefix_table = make_prefix_table();
static_assert(2 * prefix_table.used <= prefix_slots);

// The name's part before the first ':' (or its end) looked up among the
// beginnings; the empty part begins every alias, and the first one wins.
constexpr int prefix_lookup(const char *name) {
    char key[max_alias_length] = {};
    uint32_t hash = hash_basis;
    size_t n = 0;
    for (; name_bytes[static_cast<unsigned char>(name[n])] != 0; ++n) {
        if (n == max_alias_length) return 0; // longer than any alias
        key[n] = static_cast<char>(name_bytes[static_cast<unsigned char>(name[n])]);
        hash = hash_step(hash, static_cast<unsigned char>(key[n]));
    }
    if (n == 0) return alias_table[0].charset;
    return prefix_table.slots[find_slot(prefix_table, key, n, hash)].charset;
}

static_assert(prefix_lookup("") == CHARSET_UTF8 && prefix_lookup("u") == CHARSET_UTF8);
static_assert(prefix_lookup("us") == CHARSET_US_ASCII);
static_assert(prefix_lookup("ISO-8859") == CHARSET_ISO_8859_1);
static_assert(prefix_lookup("iso-8859-15") == CHARSET_ISO_8859_15);
static_assert(prefix_lookup("Latin10:x") == CHARSET_ISO_8859_16);
static_assert(prefix_lookup("ansi_x3.4-1968") == CHARSET_US_ASCII);
static_assert(prefix_lookup("utf-8x") == 0 && prefix_lookup("\xC4") == 0);
static_assert(prefix_lookup("ANSI_X3.4-19680") == 0);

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
    return name ? prefix_lookup(name) : 0;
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
