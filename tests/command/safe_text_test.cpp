// The terminal columns of every code point, against the C library's
// wcwidth(3) under C.UTF-8, the reference the command's table is made from
// (tools/gen_character_widths.py); where the C library has no C.UTF-8 (a
// cross build's emulator), the test says so and is skipped.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>

#include "safe_text.h"

namespace {

TEST(CharacterWidths, EveryCodePointAsTheCLibraryHasIt) {
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale here";
    int differ = 0;
    for (uint32_t code = 0x80; code < 0x110000; ++code) {
        int columns = wcwidth(static_cast<wchar_t>(code));
        unsigned expected = columns < 0 ? 1 : static_cast<unsigned>(columns);
        if (tool::code_columns(code) != expected && ++differ <= 10)
            ADD_FAILURE() << "U+" << std::hex << code << ": " << tool::code_columns(code)
                          << " columns, the C library gives " << columns;
    }
    EXPECT_EQ(differ, 0);
    std::setlocale(LC_CTYPE, "C");
}

// Degenerate and telling points, whatever the C library has.
TEST(CharacterWidths, KnownPoints) {
    struct Case {
        uint32_t code;
        unsigned columns;
        const char *note;
    };
    const Case cases[] = {
        {0x80, 1, "a C1 control: one column (shown visibly elsewhere)"},
        {0xE4, 1, "a letter with a mark"},
        {0x0301, 0, "a combining mark"},
        {0x200B, 0, "zero width space"},
        {0xFEFF, 0, "zero width no-break space"},
        {0x4E2D, 2, "a CJK ideograph"},
        {0xAC00, 2, "a Hangul syllable"},
        {0xFF21, 2, "a fullwidth letter"},
        {0x10FFFF, 1, "the last code point"},
    };
    for (const Case &row : cases) EXPECT_EQ(tool::code_columns(row.code), row.columns) << row.note;
}

} // namespace
