// Charset identification: the alias table, the lookup of a charset name and
// the charset parameter of a Content-Type value.
#include <array>
#include <cstdint>
#include <cstring>

#define MV_MODULE "utf8"
#include "common/slab.h"
#include "common/wordwise.h"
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

// Every beginning of every alias, in ASCII lower case, with the charset of
// the first alias in table order that begins so.  A lookup hashes the name
// once and compares it with the one beginning in its slot, not with every
// alias.
constexpr unsigned ascii_lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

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

// The different beginnings of the aliases, each with the charset of the
// first alias in table order that begins so (the one a scan of the table
// would find), in order of their first appearance.
template <size_t Keys> struct Beginnings {
    std::array<Key, Keys> keys;
    std::array<uint8_t, Keys> charsets;
    size_t used;
};

// Made once with room for one key per alias byte to count the different
// beginnings, then again with room for exactly those.
template <size_t Keys> constexpr Beginnings<Keys> collect_beginnings() {
    Beginnings<Keys> found{};
    for (const AliasRow &row : alias_table) {
        for (const char *const *alias = row.aliases; *alias; ++alias) {
            uint8_t bytes[key_size] = {};
            for (size_t n = 0; (*alias)[n]; ++n) {
                bytes[n] = static_cast<uint8_t>(ascii_lower(static_cast<unsigned char>((*alias)[n])));
                Key key = key_of(bytes);
                bool known = false;
                for (size_t i = 0; i < found.used && !known; ++i) known = same_key(found.keys[i], key);
                if (known) continue;
                found.keys[found.used] = key;
                found.charsets[found.used++] = static_cast<uint8_t>(row.charset);
            }
        }
    }
    return found;
}

constexpr size_t count_alias_bytes() {
    size_t n = 0;
    for (const AliasRow &row : alias_table)
        for (const char *const *alias = row.aliases; *alias; ++alias)
            for (const char *p = *alias; *p; ++p) ++n;
    return n;
}
constexpr size_t beginning_count = collect_beginnings<count_alias_bytes()>().used;
static_assert(beginning_count == 172 && beginning_count < UINT8_MAX);
constexpr Beginnings<beginning_count> beginnings = collect_beginnings<beginning_count>();

// Every beginning has a slot of its own among 4096, so that a lookup reads
// one slot and compares one key, without a chain to follow: the slot is the
// top twelve bits of a mix of the key's two numbers (64-bit products, the
// same on every target) by a factor chosen below.
constexpr unsigned slot_bits = 12;
constexpr uint64_t first_factor = 0x9E3779B97F4A7C15u;

constexpr uint32_t slot_of(const Key &key, uint64_t factor) {
    return static_cast<uint32_t>((key.low * factor ^ key.high * 0xC2B2AE3D27D4EB4Fu) >>
                                 (64 - slot_bits));
}

// slot_key: 1 + the index of the slot's beginning, 0 for an empty slot.
struct SlotTable {
    uint64_t factor;
    std::array<uint8_t, size_t{1} << slot_bits> slot_key;
};

// The first factor from first_factor on, in steps of two (odd factors
// only), that gives every beginning a slot of its own.
constexpr SlotTable make_slot_table() {
    for (uint64_t factor = first_factor;; factor += 2) {
        SlotTable table{factor, {}};
        bool clash = false;
        for (size_t i = 0; i < beginning_count && !clash; ++i) {
            uint8_t &slot = table.slot_key[slot_of(beginnings.keys[i], factor)];
            clash = slot != 0;
            slot = static_cast<uint8_t>(i + 1);
        }
        if (!clash) return table;
    }
}
constexpr SlotTable slot_table = make_slot_table();
static_assert(slot_table.factor - first_factor < 64); // found after a few tries

// The charset of a beginning, or 0 for a key that begins no alias.
constexpr int charset_of_beginning(const Key &key) {
    uint8_t found = slot_table.slot_key[slot_of(key, slot_table.factor)];
    return found && same_key(beginnings.keys[found - 1], key) ? beginnings.charsets[found - 1] : 0;
}

// ASCII upper case letters of the eight bytes of w made lower case, every
// other byte kept: a byte's low seven bits plus 0x3F reach 0x80 from 'A' on,
// plus 0x25 from the byte after 'Z' on, and neither sum carries into the
// next byte.
constexpr uint64_t ascii_lower_word(uint64_t w) {
    uint64_t low_bits = w & ~mv::high_bits;
    uint64_t from_a = low_bits + mv::every_byte(0x80 - 'A');
    uint64_t after_z = low_bits + mv::every_byte(0x80 - 'Z' - 1);
    uint64_t upper = from_a & ~after_z & ~w & mv::high_bits;
    return w | upper >> 2;
}
static_assert(ascii_lower_word(0x415A5B40615A7AC1u) == 0x617A5B40617A7AC1u);

// The count bytes at p (at most 8) as a number, first byte lowest; the
// compilers read a fixed count of them in one load.
constexpr uint64_t bytes_at(const char *p, size_t count) {
    uint64_t n = 0;
    for (size_t i = 0; i < count; ++i) n |= uint64_t{static_cast<uint8_t>(p[i])} << (8 * i);
    return n;
}

// The first sixteen bytes of the n bytes at name, padded with NULs, as a
// key, from a few loads whose count does not depend on n but by class: two
// overlapping ones for 4 to 15 bytes, one byte at a time below.
constexpr Key padded_key(const char *name, size_t n) {
    if (n >= 16) return {bytes_at(name, 8), bytes_at(name + 8, 8)};
    if (n > 8) return {bytes_at(name, 8), bytes_at(name + n - 8, 8) >> (8 * (16 - n))};
    if (n == 8) return {bytes_at(name, 8), 0};
    if (n >= 4) return {bytes_at(name, 4) | bytes_at(name + n - 4, 4) << (8 * (n - 4)), 0};
    return {bytes_at(name, n), 0};
}

// Bytes of a key part from the first on: all but the bytes from count on.
constexpr uint64_t first_bytes(size_t count) {
    return count >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * count)) - 1;
}

// The part of the n bytes at name before the first ':' looked up among the
// beginnings; the empty part begins every alias, and the first one wins.
constexpr int prefix_lookup(const char *name, size_t n) {
    Key key = padded_key(name, n);
    uint64_t colons_low = mv::zero_bytes(key.low ^ mv::every_byte(':'));
    uint64_t colons_high = mv::zero_bytes(key.high ^ mv::every_byte(':'));
    size_t part = n;
    if (colons_low)
        part = static_cast<size_t>(__builtin_ctzll(colons_low)) / 8;
    else if (colons_high)
        part = 8 + static_cast<size_t>(__builtin_ctzll(colons_high)) / 8;
    if (part == 0) return alias_table[0].charset;
    if (part > max_alias_length) return 0; // longer than any alias
    key = {ascii_lower_word(key.low & first_bytes(part)),
           part > 8 ? ascii_lower_word(key.high & first_bytes(part - 8)) : 0};
    return charset_of_beginning(key);
}

constexpr int prefix_lookup(const char *name) {
    size_t n = 0;
    while (name[n]) ++n;
    return prefix_lookup(name, n);
}

static_assert(prefix_lookup("") == CHARSET_UTF8 && prefix_lookup("u") == CHARSET_UTF8);
static_assert(prefix_lookup("us") == CHARSET_US_ASCII);
static_assert(prefix_lookup("ISO-8859") == CHARSET_ISO_8859_1);
static_assert(prefix_lookup("iso-8859-15") == CHARSET_ISO_8859_15);
static_assert(prefix_lookup("Latin10:x") == CHARSET_ISO_8859_16);
static_assert(prefix_lookup("ansi_x3.4-1968") == CHARSET_US_ASCII);
static_assert(prefix_lookup("utf-8x") == 0 && prefix_lookup("\xC4") == 0);
static_assert(prefix_lookup("ANSI_X3.4-19680") == 0);
static_assert(prefix_lookup("utf-8?q", 5) == CHARSET_UTF8 && prefix_lookup("l10", 2) == CHARSET_ISO_8859_1);
static_assert(prefix_lookup("l9:") == CHARSET_ISO_8859_15 && prefix_lookup(":utf-8") == CHARSET_UTF8);
static_assert(prefix_lookup("windows-1252:xxxxx") == CHARSET_WINDOWS_1252);
static_assert(prefix_lookup("ansi_x3.4-1968:") == CHARSET_US_ASCII && prefix_lookup("ansi_x3.4-1968x:") == 0);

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

int charset_lookup_span(const char *name, size_t n) {
    return prefix_lookup(name, n);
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
