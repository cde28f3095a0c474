// Plain byte-by-byte readings of the transfer decoders' rules, shared by the
// unit tests and the fuzz targets as the reference the fast decoders must
// agree with.
#ifndef MAILVIEW_TESTS_TRANSFER_REFERENCE_H
#define MAILVIEW_TESTS_TRANSFER_REFERENCE_H

#include <cstdint>
#include <string>

namespace reference {

inline int hex_value(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

inline int sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Quoted-printable, one byte at a time; s[n] is the text's NUL.
inline std::string qp(const std::string &s, bool header) {
    const size_t n = s.size();
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s.c_str()[i]); };
    std::string out;
    for (size_t i = 0; i < n;) {
        if (at(i) != '=') {
            out += header && at(i) == '_' ? ' ' : s[i];
            ++i;
            continue;
        }
        if (i + 1 == n) break; // "=" as the last byte
        size_t d = i + 1;
        if (at(d) == '\n') {
            i += 2;
            continue;
        }
        if (at(d) == '\r') {
            if (at(d + 1) == '\n') {
                i += 3;
                continue;
            }
            ++d;
        }
        int high = hex_value(at(d));
        int low = high < 0 ? -1 : hex_value(at(d + 1));
        if (low < 0) {
            out += '=';
            out += static_cast<char>(at(d)); // may be the text's NUL
            i = d + 1;
            continue;
        }
        auto byte = static_cast<char>(high << 4 | low);
        if (header || (byte != '\n' && byte != '\r')) out += byte;
        i = d + 2;
    }
    return out;
}

// Base64: bytes outside the alphabet passed over, three bytes per group, a
// last short group of k sextets giving its k - 1 whole bytes.
inline std::string base64(const std::string &s) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    auto put = [&](int bytes) {
        for (int k = 0, shift = 16; k < bytes; ++k, shift -= 8)
            out += static_cast<char>(bits >> shift & 0xFF);
    };
    for (unsigned char c : s) {
        int v = sextet(c);
        if (v < 0) continue;
        bits = bits << 6 | static_cast<uint32_t>(v);
        if (++count == 4) {
            put(3);
            bits = 0;
            count = 0;
        }
    }
    if (count > 0) {
        bits <<= 6 * (4 - count);
        put(count - 1);
    }
    return out;
}

} // namespace reference

#endif
