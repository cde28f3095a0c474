// A header object made from header lines, and the fixture that every test of
// the library's allocations stands on: the field tables made once, and no
// allocator block left behind by a test.
#ifndef MAILVIEW_TESTS_SUPPORT_HEADER_LINES_H
#define MAILVIEW_TESTS_SUPPORT_HEADER_LINES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_controls.h"
#include "mailview/mailhdr.h"

namespace support {

// A new header object (release it with mailhdr_free) with each line parsed
// into it in turn; the parser writes into its line for a while, so each is
// parsed from a copy.  Every line must parse; a line that does not is a
// failure of the test, and the header holds the lines before it.
inline mailhdr *header_from_lines(const std::vector<std::string> &lines) {
    mailhdr *header = mailhdr_alloc();
    EXPECT_NE(header, nullptr) << "no header object";
    if (!header) return nullptr;
    for (std::string line : lines) EXPECT_EQ(mailhdr_parseline(header, line.data()), 0) << line;
    return header;
}

// A test that takes no block of the allocator for good: the live blocks are
// counted before and after, and the allocator's failure controls are reset
// after the test, whatever it set.
class LeakChecked : public ::testing::Test {
  protected:
    void SetUp() override {
        mailhdr_init();
        live_at_start = slab_test_live_blocks();
    }
    void TearDown() override {
        slab_test_fail_after(-1);
        slab_test_fail_one(-1);
        EXPECT_EQ(slab_test_live_blocks(), live_at_start) << "blocks leaked";
    }

    long live_at_start = 0; // the live blocks before the test
};

// A leak-checked test of encoded words, whose fallback charset follows the
// interface language: it starts and ends with none set.
class WithoutLanguage : public LeakChecked {
  protected:
    void SetUp() override {
        LeakChecked::SetUp();
        velt_set_language(nullptr);
    }
    void TearDown() override {
        velt_set_language(nullptr);
        LeakChecked::TearDown();
    }
};

} // namespace support

#endif
