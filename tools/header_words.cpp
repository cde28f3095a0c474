#include "header_words.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>

#include "mime_chars.h"
#include "part_content.h"

namespace tool {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string latin1_text(const std::string &bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

bool plain_ascii(const std::string &bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return false;
    return true;
}

// Charset names that mail programs write and iconv knows by another name.
struct CharsetAlias {
    const char *mail, *iconv;
};
constexpr CharsetAlias kCharsetAliases[] = {
    {"ks_c_5601-1987", "CP949"}, // Korean mail of Windows programs
};

const char *iconv_name(const std::string &charset) {
    for (const CharsetAlias &alias : kCharsetAliases)
        if (same_name(charset, alias.mail)) return alias.iconv;
    return charset.c_str();
}

struct IconvRelease {
    void operator()(void *descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};

// bytes converted by iconv(3); a byte sequence the charset does not define
// is kept as it is and the conversion goes on after its first byte.  false
// when iconv does not know the charset (a device without its conversion
// modules knows few).
bool iconv_text(const std::string &bytes, const std::string &charset, std::string &out) {
    iconv_t descriptor = iconv_open("UTF-8", iconv_name(charset));
    if (descriptor == reinterpret_cast<iconv_t>(-1)) return false;
    std::unique_ptr<void, IconvRelease> release(descriptor);
    out.clear();
    std::string input = bytes;
    char *in = &input[0];
    size_t in_left = input.size();
    // The output is taken in pieces of the buffer's size: iconv stops with
    // E2BIG when one is full, and the loop goes on from where it stopped.
    char buffer[1024];
    while (in_left > 0) {
        char *cursor = buffer;
        size_t room = sizeof buffer;
        size_t done = iconv(descriptor, &in, &in_left, &cursor, &room);
        out.append(buffer, static_cast<size_t>(cursor - buffer));
        if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
        out += *in++; // EILSEQ or EINVAL: the byte stays, not valid UTF-8
        --in_left;
    }
    return true;
}

// An encoded word at value[at]: its charset, its decoded bytes and its end.
struct EncodedWord {
    std::string charset, bytes;
    size_t end = 0;
};

bool decode_q(const std::string &text, std::string &out) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '_') {
            out += ' ';
        } else if (text[i] != '=') {
            out += text[i];
        } else {
            int byte = i + 2 < text.size() ? hex_byte(text[i + 1], text[i + 2]) : -1;
            if (byte < 0) return false;
            out += static_cast<char>(byte);
            i += 2;
        }
    }
    return true;
}

// Reads "=?charset?X?text?=" at value[at]; an RFC 2231 language
// ("charset*lang") is dropped.  The text holds no "?" and no white space,
// so that every search ends at the next "?" and the value is read in
// linear time.
bool read_encoded_word(const std::string &value, size_t at, EncodedWord &word) {
    if (value.compare(at, 2, "=?") != 0) return false;
    size_t charset_end = value.find('?', at + 2);
    if (charset_end == std::string::npos || charset_end + 2 >= value.size() ||
        value[charset_end + 2] != '?')
        return false;
    size_t text_start = charset_end + 3;
    size_t text_end = value.find('?', text_start);
    if (text_end == std::string::npos || text_end + 1 >= value.size() || value[text_end + 1] != '=')
        return false;
    for (size_t i = text_start; i < text_end; ++i)
        if (is_blank(value[i])) return false;
    word.charset = value.substr(at + 2, charset_end - at - 2);
    word.charset.erase(std::min(word.charset.find('*'), word.charset.size()));
    if (word.charset.empty()) return false;
    word.bytes.clear();
    std::string text = value.substr(text_start, text_end - text_start);
    word.end = text_end + 2;
    char method = ascii_lower(value[charset_end + 1]);
    if (method == 'q') return decode_q(text, word.bytes);
    if (method != 'b') return false;
    decode_base64(text.data(), text.size(), word.bytes);
    return true;
}

} // namespace

std::string charset_text(const std::string &bytes, const std::string &charset) {
    if (plain_ascii(bytes) || same_name(charset, "utf-8") || same_name(charset, "utf8") ||
        same_name(charset, "us-ascii") || charset.empty())
        return bytes;
    if (same_name(charset, "iso-8859-1") || same_name(charset, "latin1") ||
        same_name(charset, "latin-1"))
        return latin1_text(bytes);
    std::string out;
    return iconv_text(bytes, charset, out) ? out : bytes;
}

std::string decode_header_words(const std::string &value) {
    if (value.find("=?") == std::string::npos) return value;
    std::string out;
    out.reserve(value.size());
    size_t pending_blank = 0; // where blanks after a word began, in out
    bool after_word = false;
    EncodedWord word;
    for (size_t i = 0; i < value.size();) {
        if (read_encoded_word(value, i, word)) {
            if (after_word) out.resize(pending_blank);
            out += charset_text(word.bytes, word.charset);
            i = word.end;
            after_word = true;
            pending_blank = out.size();
            continue;
        }
        if (!is_blank(value[i])) after_word = false;
        out += value[i++];
    }
    return out;
}

} // namespace tool
