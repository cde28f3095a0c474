// Conversion to UTF-8 read from glibc's iconv, for the fuzz targets: each
// byte from 0x80 of a table charset gives what iconv makes of it, a byte
// iconv does not know gives the character of the byte before it, windows-1254
// takes the windows-1252 table below 0xA0; UTF-8 is copied, US-ASCII turns
// every byte from 0x80 into "*", the charsets without a table have no
// conversion.
#ifndef MAILVIEW_FUZZ_CHARSET_MODEL_H
#define MAILVIEW_FUZZ_CHARSET_MODEL_H

#include <iconv.h>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "utf8/utf8.h"

namespace model {

constexpr int charset_count = 16;

inline const char *iconv_name(int charset) {
    static const char *const names[charset_count + 1] = {
        nullptr,       nullptr,        nullptr,        "ISO-8859-1",   "ISO-8859-2", "ISO-8859-3",
        "ISO-8859-4",  "ISO-8859-9",   nullptr,        nullptr,        nullptr,      "ISO-8859-15",
        "ISO-8859-16", "WINDOWS-1250", "WINDOWS-1252", "WINDOWS-1254", nullptr};
    return charset >= 0 && charset <= charset_count ? names[charset] : nullptr;
}

// What iconv makes of one byte, empty when it does not know the byte.
inline std::string iconv_byte(iconv_t cd, unsigned char byte) {
    char in[1] = {static_cast<char>(byte)}, out[8];
    char *inp = in, *outp = out;
    size_t inleft = 1, outleft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) return "";
    return std::string(out, static_cast<size_t>(outp - out));
}

// The UTF-8 form of every byte in a table charset, made once by iconv; a
// byte iconv does not know takes the form of the byte before it.
inline const std::vector<std::string> &byte_forms(int charset) {
    static std::vector<std::string> forms[charset_count + 1];
    std::vector<std::string> &table = forms[charset];
    if (!table.empty()) return table;
    iconv_t cd = iconv_open("UTF-8", iconv_name(charset));
    FUZZ_CHECK(cd != reinterpret_cast<iconv_t>(-1), "iconv_open");
    table.resize(256);
    for (int c = 1; c < 256; ++c) {
        table[c] = c < 0x80 ? std::string(1, static_cast<char>(c))
                            : iconv_byte(cd, static_cast<unsigned char>(c));
        if (table[c].empty()) table[c] = table[c - 1];
        // windows-1254 shares the windows-1252 table below 0xA0, whose 0x8E
        // and 0x9E windows-1254 leaves undefined.
        if (charset == CHARSET_WINDOWS_1254 && c < 0xA0 && c >= 0x80)
            table[c] = byte_forms(CHARSET_WINDOWS_1252)[c];
    }
    iconv_close(cd);
    return table;
}

// What the conversion of text must give, or false for a charset without
// one.
inline bool conversion(int charset, const std::string &text, std::string &out) {
    if (charset == CHARSET_UTF8) {
        out = text;
        return true;
    }
    if (charset == CHARSET_US_ASCII) {
        out = text;
        for (char &c : out)
            if (static_cast<unsigned char>(c) >= 0x80) c = '*';
        return true;
    }
    if (!iconv_name(charset)) return false;
    out.clear();
    for (unsigned char c : text) out += byte_forms(charset)[c];
    return true;
}

} // namespace model

#endif
