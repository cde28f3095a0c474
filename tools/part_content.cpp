/*
 * Undoes the transfer encoding of one message part. decode_part() maps the encoding's name through
 * a table to a decoder, hands it the part's slice of the message and passes back an error text,
 * empty on success. The uuencode decoder appends to out line by line, so it can refuse after bytes
 * were written; decode_part() then clears out. Base64 has no refusal and can also be called on its
 * own, where it adds to what out already holds.
 */
#include "part_content.h"

#include <cstring>

#include "mime_chars.h"

namespace tool {
namespace {

enum class Transfer { Identity, Base64, QuotedPrintable, UUencode, Unknown };

struct TransferName {
    const char *name;
    Transfer transfer;
};

constexpr TransferName kTransfers[] = {
    {"", Transfer::Identity},
    {"7bit", Transfer::Identity},
    {"8bit", Transfer::Identity},
    {"binary", Transfer::Identity},
    {"base64", Transfer::Base64},
    {"quoted-printable", Transfer::QuotedPrintable},
    {"x-uuencode", Transfer::UUencode},
    {"uuencode", Transfer::UUencode},
    {"uue", Transfer::UUencode},
    {"x-uue", Transfer::UUencode},
};

// part.encoding is in lower case already.
Transfer transfer_of(const std::string &encoding) {
    for (const TransferName &known : kTransfers)
        if (encoding == known.name) return known.transfer;
    return Transfer::Unknown;
}

// Rank of a base64 digit, 64 for '=', 255 for any other byte.
struct Base64Ranks {
    unsigned char rank[256];
    constexpr Base64Ranks() : rank() {
        const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Every byte is first marked as no digit, then the 64 digits and "=" overwrite their
        // places; the other order would wipe them.
        for (unsigned i = 0; i < 256; ++i) rank[i] = 255;
        for (unsigned i = 0; i < 64; ++i) rank[static_cast<unsigned char>(digits[i])] = static_cast<unsigned char>(i);
        rank[static_cast<unsigned char>('=')] = 64;
    }
};
constexpr Base64Ranks kBase64{};
static_assert(kBase64.rank[0x41] == 0 && kBase64.rank[0x2F] == 63 && kBase64.rank[0x3D] == 64 &&
                  kBase64.rank[0x0A] == 255,
              "base64 ranks of A, /, = and LF");

std::string decode_quoted_printable(const char *data, size_t size, std::string &out) {
    // An escape gives no more bytes than it takes up, so the output cannot outgrow the input and
    // one reservation is enough.
    out.reserve(size);
    for (size_t i = 0; i < size;) {
        if (data[i] != '=') {
            out += data[i++];
            continue;
        }
        if (++i == size) break; // a "=" at the very end
        if (data[i] == '\r' || data[i] == '\n') {
            // A soft line break; anything between "=" and the LF goes with it.
            const void *lf = std::memchr(data + i, '\n', size - i);
            i = lf ? static_cast<size_t>(static_cast<const char *>(lf) - data) + 1 : size;
        } else if (data[i] == '=') {
            // Both signs are used up here, so "==41" gives "=41" and not "=A".
            out += '=';
            ++i;
        } else if (i + 1 < size && hex_byte(data[i], data[i + 1]) >= 0) {
            out += static_cast<char>(hex_byte(data[i], data[i + 1]));
            i += 2;
        } else {
            // i stays on the byte after the "=", which the next round copies as plain text: "=G1"
            // comes out as "=G1".
            out += '=';
        }
    }
    return std::string();
}

// The value of a uuencoded character; 0 for the end of its line (spaces
// eaten by mail programs), -1 for a byte no uuencoder writes.  "`" is 0.
int uu_value(const char *line, size_t size, size_t at) {
    if (at >= size || line[at] == '\r') return 0;
    unsigned char c = static_cast<unsigned char>(line[at]);
    if (c < ' ' || c > ' ' + 64) return -1;
    // The mask folds "`" (96 - 32 = 64) to 0, the same value as a space.
    return (c - ' ') & 63;
}

// The first character gives the number of bytes in the line; digits of 6 bits are gathered until
// that many are out. In "#0V%T", "#" is 3, and "0" and "V" are 16 and 54, together 1078 in 12
// bits: 1078 >> 4 is 67, "C", and 4 bits stay for the next byte, until "Cat" is complete. The line
// must not be empty, which decode_uuencode() checks before the call.
bool decode_uu_line(const char *line, size_t size, std::string &out) {
    unsigned count = (static_cast<unsigned char>(line[0]) - ' ') & 63;
    unsigned bits = 0, value = 0;
    for (size_t at = 1; count > 0; ++at) {
        int digit = uu_value(line, size, at);
        if (digit < 0) return false;
        value = value << 6 | static_cast<unsigned>(digit); // at most 7 + 6 bits
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(value >> bits);
            value &= (1u << bits) - 1;
            --count;
        }
    }
    return true;
}

// A line "begin MODE NAME" with an octal mode.
bool is_uu_begin(const char *line, size_t size) {
    if (size < 7 || std::memcmp(line, "begin ", 6) != 0) return false;
    size_t i = 6;
    while (i < size && line[i] >= '0' && line[i] <= '7') ++i;
    // At least one octal digit is needed, and the digits must stop at a space, a CR or the end:
    // "begin 644 a" passes, "begin 648 a" stops at the 8 and does not.
    return i > 6 && (i == size || line[i] == ' ' || line[i] == '\r');
}

bool is_uu_end(const char *line, size_t size) {
    while (size > 0 && (line[size - 1] == '\r' || line[size - 1] == ' ' || line[size - 1] == '\t'))
        --size;
    return size == 3 && std::memcmp(line, "end", 3) == 0;
}

bool blank(const char *data, size_t size) {
    for (size_t i = 0; i < size; ++i)
        if (data[i] != ' ' && data[i] != '\t' && data[i] != '\r' && data[i] != '\n') return false;
    return true;
}

std::string decode_uuencode(const char *data, size_t size, std::string &out) {
    bool begun = false;
    for (size_t at = 0; at < size;) {
        const void *lf = std::memchr(data + at, '\n', size - at);
        size_t end = lf ? static_cast<size_t>(static_cast<const char *>(lf) - data) : size;
        const char *line = data + at;
        size_t length = end - at;
        at = lf ? end + 1 : size;
        if (!begun) {
            begun = is_uu_begin(line, length);
            continue;
        }
        if (length == 0 || (length == 1 && line[0] == '\r'))
            return "the uuencoded text ends before its \"end\" line";
        // This has to come before decoding: read as data, "end" would claim 5 bytes and be refused
        // at its "n", which lies above "`".
        if (is_uu_end(line, length)) return std::string();
        if (!decode_uu_line(line, length, out)) return "the uuencoded text holds a byte no uuencoder writes";
    }
    if (begun || blank(data, size)) return std::string(); // nothing encoded, nothing to decode
    return "the uuencoded text has no \"begin\" line";
}

} // namespace

void decode_base64(const char *data, size_t size, std::string &out) {
    out.reserve(out.size() + size / 4 * 3 + 3);
    unsigned group = 0, count = 0, pads = 0;
    for (size_t i = 0; i < size; ++i) {
        unsigned rank = kBase64.rank[static_cast<unsigned char>(data[i])];
        if (rank == 255) continue;
        // With "QQ==" count is 2 and the second "=" reaches 4; with "QUI=" count is 3 and the
        // first one does. A "=" after fewer than two digits of a group is skipped like a stray
        // byte.
        if (rank == 64) {
            // Padding ends the data once it completes a group of four.
            if (count >= 2 && count + ++pads >= 4) break;
            continue;
        }
        // A digit after incomplete padding carries on the same group, so the "=" seen before it no
        // longer counts.
        pads = 0;
        group = group << 6 | rank;
        if (++count == 4) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>(group >> 8);
            out += static_cast<char>(group);
            group = count = 0;
        }
    }
    // A lone last digit holds no whole byte and is dropped.
    if (count == 2) out += static_cast<char>(group >> 4);
    // Three digits hold 18 bits, two bytes and 2 bits to drop: "QUI" makes 66824, where 66824 >>
    // 10 is 65, "A", and the low byte of 66824 >> 2 is 66, "B".
    if (count == 3) {
        out += static_cast<char>(group >> 10);
        out += static_cast<char>(group >> 2);
    }
}

std::string decode_part(const char *text, const MimePart &part, std::string &out) {
    out.clear();
    if (part.kind == PartKind::Multipart) return "a multipart has parts, not content of its own";
    const char *data = text + part.body_start;
    size_t size = part.body_end - part.body_start;
    std::string error;
    switch (transfer_of(part.encoding)) {
    case Transfer::Identity:
        out.assign(data, size);
        break;
    case Transfer::Base64:
        decode_base64(data, size, out);
        break;
    case Transfer::QuotedPrintable:
        error = decode_quoted_printable(data, size, out);
        break;
    case Transfer::UUencode:
        error = decode_uuencode(data, size, out);
        break;
    case Transfer::Unknown:
        error = "unknown transfer encoding \"" + part.encoding + "\"";
        break;
    }
    if (!error.empty()) out.clear();
    return error;
}

} // namespace tool
