/*
 * Checks the lookups between header field names, field numbers and value types, including input
 * that matches no field. The first test reads the process-wide type table before and after
 * mailhdr_init, so nothing in the program may initialise the library ahead of it. The later tests
 * make no init call of their own.
 */
#include <gtest/gtest.h>
#include <cstring>

#include "mailhdr/header_store.h"
#include "host_controls.h"

namespace {

TEST(Catalogue, TypesAreZeroBeforeInitAndFilledAfter) {
    // This program runs this test first: the tables are still empty, and no
    // parse has failed yet.
    for (unsigned n = 0; n < 60; ++n) EXPECT_EQ(mailhdr_getfldtype(n), 0) << n;
    EXPECT_EQ(mailhdr_parse_errorstr(), nullptr);
    // Compared as a difference, so requests made earlier don't matter: two init calls together may
    // raise the count by one.
    long before = debug_test_handle_requests();
    EXPECT_EQ(mailhdr_init(), 0);
    EXPECT_EQ(mailhdr_init(), 0);
    EXPECT_EQ(debug_test_handle_requests(), before + 1) << "one handle request only";
    EXPECT_EQ(mailhdr_getfldtype(FLD_CONTENT_TYPE), FLDTYPE_MULTITEXT);
    EXPECT_EQ(mailhdr_getfldtype(FLD_TO), FLDTYPE_ADDRLIST);
    EXPECT_EQ(mailhdr_getfldtype(FLD_OTHER), FLDTYPE_MULTITEXT);
    // The first number past the table and the largest unsigned value, which -1 converts to, both
    // give 0.
    EXPECT_EQ(mailhdr_getfldtype(MAILHDR_NFIELDS), 0);
    EXPECT_EQ(mailhdr_getfldtype(~0u), 0);
}

TEST(Catalogue, NumberByName) {
    // Letter case is ignored but the whole name must match: one trailing space turns "Subject "
    // into FLD_OTHER.
    struct Case {
        const char *name;
        int number;
    } cases[] = {
        {"Subject", FLD_SUBJECT},
        {"subject", FLD_SUBJECT},
        {"SUBJECT", FLD_SUBJECT},
        {"sUbJeCt", FLD_SUBJECT},
        {"Subject ", FLD_OTHER},
        {"X-Mailer", FLD_OTHER},
        {"Mime-Version", FLD_MIME_VERSION},
        {"Content-Type", FLD_CONTENT_TYPE},
        {"Supersedes", FLD_SUPERSEDES},
        {"Precedence", FLD_PRECEDENCE},
        {"Message-ID", FLD_MESSAGE_ID},
        {"Other:", FLD_OTHER},
        {"x-zollocalassing", FLD_X_ZOLLOCALASSING},
        {"X-ZOLOnTour", FLD_X_ZOLONTOUR},
        {"", FLD_OTHER},
    };
    for (const Case &c : cases) EXPECT_EQ(mailhdr_getfldnumber(c.name), c.number) << c.name;
}

TEST(Catalogue, NumberInString) {
    EXPECT_EQ(mailhdr_getfldnumber_in_string("Content-Type: text/plain"), FLD_CONTENT_TYPE);
    // The colon is optional, but a leading space is not skipped.
    EXPECT_EQ(mailhdr_getfldnumber_in_string("Date"), FLD_DATE);
    EXPECT_EQ(mailhdr_getfldnumber_in_string(" Date: x"), FLD_OTHER);
    EXPECT_EQ(mailhdr_getfldnumber_in_string(nullptr), FLD_OTHER);
    // A line longer than the name buffer is cut, not overrun.
    std::string long_line(5000, 'a');
    EXPECT_EQ(mailhdr_getfldnumber_in_string(long_line.c_str()), FLD_OTHER);
    // The colon sits at index 4, so cutting the long value leaves the name whole.
    std::string long_date = "Date:" + std::string(5000, 'x');
    EXPECT_EQ(mailhdr_getfldnumber_in_string(long_date.c_str()), FLD_DATE);
}

TEST(Catalogue, NameByNumber) {
    EXPECT_STREQ(mailhdr_getfldname(FLD_SUPERSEDES), "Supersedes");
    EXPECT_STREQ(mailhdr_getfldname(FLD_X_ZOLONTOUR), "X-ZOLOnTour");
    EXPECT_STREQ(mailhdr_getfldname(FLD_OTHER), "Other:");
    EXPECT_STREQ(mailhdr_getfldname(FLD_X_ZOLLOCALASSING), "X-ZOLLocalAssing");
    // Numbers outside the table on either side give null, not the catch-all name, so callers must
    // check before using the string.
    EXPECT_EQ(mailhdr_getfldname(MAILHDR_NFIELDS), nullptr);
    EXPECT_EQ(mailhdr_getfldname(-1), nullptr);
    // Every number's name leads back to the number.
    for (int n = 0; n < MAILHDR_FLD_OTHER; ++n)
        EXPECT_EQ(mailhdr_getfldnumber(mailhdr_getfldname(n)), n) << n;
}

} // namespace
