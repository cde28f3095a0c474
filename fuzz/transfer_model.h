// The transfer decoders' rules read a second time, for the fuzz targets
// only, written apart from the reference of the unit tests and in another
// shape: quoted-printable as a sequence of tokens taken from the front of the
// text, base64 as the list of the text's sextets cut into groups of four.
// Agreeing with both readings leaves little room for a shared mistake.
#ifndef MAILVIEW_FUZZ_TRANSFER_MODEL_H
#define MAILVIEW_FUZZ_TRANSFER_MODEL_H

#include <cstring>
#include <string>
#include <vector>

namespace model {

// Value of a hex digit of either case, -1 for any other byte (the NUL too).
inline int hex_digit(char c) {
    static const char digits[] = "0123456789abcdef0123456789ABCDEF";
    const char *at = c ? std::strchr(digits, c) : nullptr;
    return at ? static_cast<int>((at - digits) % 16) : -1;
}

// Quoted-printable.  Each token is read from text[at..] (text[n] stands for
// the NUL after the text) and tells how many bytes it takes and what it
// writes.
inline std::string qp(const std::string &text, bool header) {
    const size_t n = text.size();
    const auto byte = [&](size_t i) { return i < n ? text[i] : '\0'; };
    std::string out;
    size_t at = 0;
    while (at < n) {
        const char c = text[at];
        if (c != '=') { // a literal byte
            out += header && c == '_' ? ' ' : c;
            at += 1;
        } else if (at + 1 == n) { // "=" at the very end: nothing more
            break;
        } else if (byte(at + 1) == '\n') { // soft line break "=" LF
            at += 2;
        } else if (byte(at + 1) == '\r' && byte(at + 2) == '\n') { // soft line break "=" CR LF
            at += 3;
        } else {
            // An escape; a CR after the "=" stands in front of its digits.
            const size_t first = byte(at + 1) == '\r' ? at + 2 : at + 1;
            const int high = hex_digit(byte(first)), low = hex_digit(byte(first + 1));
            if (high < 0 || low < 0) { // invalid: "=" and the first digit's byte stay
                out += '=';
                out += byte(first);
                at = first + 1;
            } else {
                const char decoded = static_cast<char>(high * 16 + low);
                const bool dropped = !header && (decoded == '\r' || decoded == '\n');
                if (!dropped) out += decoded;
                at = first + 2;
            }
        }
    }
    return out;
}

// Base64: the sextets of the text's alphabet bytes in order, every other
// byte left out; each whole group of four gives three bytes, and a last
// group of k sextets, filled up with zero sextets, its first k - 1 bytes.
inline std::string base64(const std::string &text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned> sextets;
    for (char c : text) {
        size_t at = c ? alphabet.find(c) : std::string::npos;
        if (at != std::string::npos) sextets.push_back(static_cast<unsigned>(at));
    }
    const size_t whole_bytes =
        sextets.size() / 4 * 3 + (sextets.size() % 4 ? sextets.size() % 4 - 1 : 0);
    while (sextets.size() % 4) sextets.push_back(0);
    std::string out;
    for (size_t g = 0; g < sextets.size(); g += 4) {
        unsigned long value = sextets[g] * 262144ul + sextets[g + 1] * 4096ul +
                              sextets[g + 2] * 64ul + sextets[g + 3];
        out += static_cast<char>(value / 65536 % 256);
        out += static_cast<char>(value / 256 % 256);
        out += static_cast<char>(value % 256);
    }
    return out.substr(0, whole_bytes);
}

} // namespace model

#endif
