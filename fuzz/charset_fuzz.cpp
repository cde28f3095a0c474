// Fuzz target: charsets.  The input is read as a Content-Type value
// (charset_from_content_type) and as a charset name (charset_lookup), both
// checked against plain readings over an alias table written out here; then,
// with its first byte choosing a charset id and its second the first
// capacity of the output buffer, the rest is converted to UTF-8
// (charset_to_utf8) and checked against the conversion read from glibc's
// iconv (charset_model.h), which also tells the charsets without a
// conversion that must be refused.  The Content-Type text comes back
// unchanged and no block is left behind.
#include <strings.h>

#include "charset_model.h"
#include "fuzz_support.h"
#include "utf8/utf8.h"

namespace {

struct Row {
    int charset;
    std::vector<std::string> aliases;
};

// The alias table in its search order.
const std::vector<Row> &alias_table() {
    static const std::vector<Row> rows = {
        {1, {"utf-8", "utf8"}},
        {3,
         {"ISO-8859-1", "ISO_8859-1", "latin1", "iso-ir-100", "l1", "ibm819", "cp819",
          "csISOLatin1"}},
        {11, {"ISO-8859-15", "ISO_8859-15", "latin9", "l9", "csISOLatin9"}},
        {2,
         {"us-ascii", "us", "iso646-US", "iso-ir-6", "ANSI_X3.4-1968", "ANSI_X3.4-1986",
          "ISO_646.irv", "ISO646-US", "IBM367", "cp367", "csASCII"}},
        {4, {"ISO-8859-2", "ISO_8859-2", "latin2", "iso-ir-101", "l2", "csISOLatin2"}},
        {5, {"ISO-8859-3", "ISO_8859-3", "latin3", "iso-ir-109", "l3", "csISOLatin3"}},
        {6, {"ISO-8859-4", "ISO_8859-4", "latin4", "iso-ir-110", "l4", "csISOLatin4"}},
        {7, {"ISO-8859-9", "ISO_8859-9", "latin5", "iso-ir-148", "l5", "csISOLatin5"}},
        {8, {"ISO-8859-10", "ISO_8859-10", "latin6", "iso-ir-157", "l6", "csISOLatin6"}},
        {9, {"ISO-8859-13", "ISO_8859-13", "latin7", "l7", "csISOLatin7"}},
        {10, {"ISO-8859-14", "ISO_8859-14", "latin8", "l8", "csISOLatin8"}},
        {12, {"ISO-8859-16", "ISO_8859-16", "latin10", "l10", "csISOLatin10"}},
        {13, {"windows-1250"}},
        {14, {"windows-1252"}},
        {15, {"windows-1254"}},
        {16, {"windows-1257"}},
    };
    return rows;
}

// The first alias, in table order, that the part of the name before its
// first ':' begins.
int plain_lookup(const std::string &name) {
    std::string significant = name.substr(0, name.find(':'));
    for (const Row &row : alias_table())
        for (const std::string &alias : row.aliases)
            if (alias.size() >= significant.size() &&
                strncasecmp(alias.c_str(), significant.c_str(), significant.size()) == 0)
                return row.charset;
    return 0;
}

// The charset parameter: "charset" beginning within the first 60 bytes, an
// "=" among the three bytes after it, a value quoted right after the "=" or
// one byte later, or else unquoted up to the first blank (or a CR before
// it), or with no blank after it up to a ';', a CR or the end; one ';' at
// its end dropped.
int plain_content_type(const std::string &text) {
    size_t word = text.find("charset");
    if (word == std::string::npos || word >= 60) return 0;
    size_t equals = text.substr(word + 7, 3).find('=');
    if (equals == std::string::npos) return 0;
    size_t start = word + 7 + equals + 1;
    size_t end;
    if (text.compare(start, 1, "\"") == 0 || (start + 1 < text.size() && text[start + 1] == '"')) {
        start += text[start] == '"' ? 1 : 2;
        end = text.find('"', start);
        if (end == std::string::npos) return 0;
    } else if (size_t blank = text.find(' ', start); blank != std::string::npos) {
        end = std::min(blank, text.find('\r', start));
    } else {
        end = text.find(';', start);
        if (end == std::string::npos) end = text.find('\r', start);
        if (end == std::string::npos) end = text.size();
    }
    if (end > start && text[end - 1] == ';') --end;
    return plain_lookup(text.substr(start, end - start));
}

void check_conversion(int charset, uint32_t capacity, const std::string &text) {
    auto *block = static_cast<char *>(slab_dmalloc(capacity, "fuzz", __LINE__));
    FUZZ_CHECK(block != nullptr, "slab_dmalloc");
    char *cursor = block;
    unsigned growths = 0;
    int result =
        charset_to_utf8(text.c_str(), charset, &block, &cursor, &capacity, text.size(), &growths);
    std::string expected;
    if (model::conversion(charset, text, expected)) {
        FUZZ_CHECK(result == 0, "a convertible charset was refused without a memory limit");
        FUZZ_CHECK(cursor >= block && cursor < block + capacity, "cursor outside the block");
        FUZZ_CHECK(*cursor == '\0', "no NUL after the converted text");
        FUZZ_CHECK(std::string(block, static_cast<size_t>(cursor - block)) == expected,
                   "conversion differs from iconv");
    } else {
        FUZZ_CHECK(result == 1, "a charset without a conversion was not refused");
    }
    slab_cbcontext_free(block, "fuzz", __LINE__);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::LiveBlocks live;
    const std::string text = fuzz::as_text(data, size);
    std::string copy = text;
    int id = charset_from_content_type(copy.data());
    FUZZ_CHECK(copy == text, "charset_from_content_type changed the caller's text");
    FUZZ_CHECK(id == plain_content_type(text), "charset_from_content_type");
    FUZZ_CHECK(charset_lookup(text.c_str()) == plain_lookup(text), "charset_lookup");
    FUZZ_CHECK(charset_lookup(nullptr) == 0, "charset_lookup of null");

    if (size < 2) return 0;
    int charset = data[0] % (model::charset_count + 2); // 0 and 17: no such id
    // At least the 4 free bytes that a conversion needs on entry.
    uint32_t capacity = 4 + data[1] % 32;
    check_conversion(charset, capacity, fuzz::as_text(data + 2, size - 2));
    return 0;
}
