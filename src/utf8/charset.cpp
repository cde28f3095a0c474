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

// A beginning in lower case, padded with NULs to 16 bytes and read as two
// numbers, first byte lowest: no alias holds a NUL, so two keys are the same
// beginning exactly when both numbers agree.
constexpr size_t key_size = 16;
static_assert(max_alias_length < key_size);
struct Key {
    uint64_t low, high;
};

constexpr Key key_of(const uint8_t (&bytes)[key_size]) {
    Key key{0, 0};
    for (size_t i = 0; i < 8; ++i) {
        key.low |= uint64_t{bytes[i]} << (8 * i);
        key.high |= uint64_t{bytes[8 + i]} << (8 * i);
    }
    return key;
}

constexpr bool same_key(const Key &a, const Key &b) {
    return a.low == b.low && a.high == b.high;
}

// The same on every target: 64-bit products, the top bits kept.
constexpr uint32_t hash_of(const Key &key) {
    uint64_t mixed = key.low * 0x9E3779B97F4A7C15u ^ key.high * 0xC2B2AE3D27D4EB4Fu;
    return static_cast<uint32_t>(mixed >> 40);
}

// A table at most half full keeps every chain short and always has an empty
// slot to end a search (checked below once the table is built).
constexpr size_t prefix_slots = 512;
static_assert((prefix_slots & (prefix_slots - 1)) == 0);

// slot_key: 1 + the index of the slot's key, 0 for an empty slot; the keys
// and the charset of each in order of their first appearance in the table.
template <size_t Keys> struct PrefixTable {
    std::array<uint8_t, prefix_slots> slot_key;
    std::array<Key, Keys> keys;
    std::array<uint8_t, Keys> charsets;
    size_t used;
};

// The slot of key: the slot that holds it, or the empty slot where it
// belongs.
template <size_t Keys> constexpr size_t find_slot(const PrefixTable<Keys> &table, const Key &key) {
    size_t i = hash_of(key) & (prefix_slots - 1);
    while (table.slot_key[i] != 0 && !same_key(table.keys[table.slot_key[i] - 1], key))
        i = (i + 1) & (prefix_slots - 1);
    return i;
}

// Built once with room for one key per alias byte to count the different
// beginnings, then again with room for exactly those.
template <size_t Keys> constexpr PrefixTable<Keys> make_prefix_table() {
    PrefixTable<Keys> table{};
    for (const AliasRow &row : alias_table) {
        for (const char *const *alias = row.aliases; *alias; ++alias) {
            uint8_t bytes[key_size] = {};
            for (size_t n = 0; (*alias)[n]; ++n) {
                bytes[n] = name_bytes[static_cast<unsigned char>((*alias)[n])];
                Key key = key_of(bytes);
                size_t slot = find_slot(table, key);
                if (table.slot_key[slot] != 0) continue;
                table.keys[table.used] = key;
                table.charsets[table.used] = static_cast<uint8_t>(row.charset);
                table.slot_key[slot] = static_cast<uint8_t>(++table.used);
            }
        }
    }
    return table;
}

constexpr size_t count_alias_bytes() {
    size_t n = 0;
    for (const AliasRow &row : alias_table)
        for (const char *const *alias = row.aliases; *alias; ++alias)
            for (const char *p = *alias; *p; ++p) ++n;
    return n;
}
constexpr size_t prefix_count = make_prefix_table<count_alias_bytes()>().used;
static_assert(prefix_count == 172 && prefix_count < UINT8_MAX && 2 * prefix_count <= prefix_slots);
constexpr PrefixTable<prefix_count> prefix_table = make_prefix_table<prefix_count>();

// The name's part before the first ':' (or its end) looked up among the
// beginnings; the empty part begins every alias, and the first one wins.
constexpr int prefix_lookup(const char *name) {
    uint8_t bytes[key_size] = {};
    size_t n = 0;
    for (; name_bytes[static_cast<unsigned char>(name[n])] != 0; ++n) {
        if (n == max_alias_length) return 0; // longer than any alias
        bytes[n] = name_bytes[static_cast<unsigned char>(name[n])];
    }
    if (n == 0) return alias_table[0].charset;
    uint8_t found = prefix_table.slot_key[find_slot(prefix_table, key_of(bytes))];
    return found ? prefix_table.charsets[found - 1] : 0;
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
// text, or null.  Stops at the text's NUL: one search over the bytes such a
// word can lie in, since a part without a charset (hundreds in some
// messages) would otherwise cost a comparison at every position.
const char *find_charset_word(const char *text) {
    size_t window = strnlen(text, charset_search_limit - 1 + charset_word_length);
    return static_cast<const char *>(memmem(text, window, charset_word, charset_word_length));
}

// The '=' among the three bytes after "charset", or null.
const char *find_equals(const char *after_word) {
    for (int i = 0; i < 3 && after_word[i] != '\0'; ++i)
        if (after_word[i] == '=') return after_word + i;
    return nullptr;
}

// End of an unquoted value that starts at start: the first blank, or a CR
// before it; with no blank anywhere after start, the first ';', else the first
// CR, else the end of the text.
const char *unquoted_value_end(const char *start) {
    const char *blank = std::strchr(start, ' ');
    if (blank) {
        const void *cr = std::memchr(start, '\r', static_cast<size_t>(blank - start));
        return cr ? static_cast<const char *>(cr) : blank;
    }
    const char *end = std::strchr(start, ';');
    if (!end) end = std::strchr(start, '\r');
    return end ? end : start + std::strlen(start);
}

} // namespace

int charset_lookup(const char *name) {
    return name ? prefix_lookup(name) : 0;
}

bool charset_parameter(const char *text, const char **value_start, const char **value_end) {
    const char *word = find_charset_word(text);
    if (!word) return false;
    const char *equals = find_equals(word + charset_word_length);
    if (!equals) return false;

    const char *start = equals + 1;
    const char *end;
    if (start[0] == '"' || (start[0] != '\0' && start[1] == '"')) {
        start += start[0] == '"' ? 1 : 2;
        end = std::strchr(start, '"');
    } else {
        end = unquoted_value_end(start);
    }
    if (end && end > start && end[-1] == ';') --end;
    *value_start = start;
    *value_end = end;
    return true;
}

int charset_from_content_type(char *text) {
    const char *start = nullptr;
    const char *end = nullptr;
    if (!charset_parameter(text, &start, &end) || !end) return 0;
    // The value lies in the caller's writable text.
    mv::NulGuard value_end(text + (end - text));
    return charset_lookup(start);
}
