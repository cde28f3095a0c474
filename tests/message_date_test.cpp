// The message date: mailhdr_compute_date takes the time of the first Received
// field, else of the Date field.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "mailview/mailhdr.h"
#include "support/header_lines.h"
#include "support/mail_time.h"
#include "support/sweep.h"

namespace {

using support::mail;

// Each test gets an empty header that is made after the base has counted the live blocks and freed
// before it counts them again. With either order swapped, the header itself would upset the leak
// check.
class MessageDate : public support::LeakChecked {
  protected:
    void SetUp() override {
        support::LeakChecked::SetUp();
        header = mailhdr_alloc();
        ASSERT_NE(header, nullptr);
    }
    void TearDown() override {
        mailhdr_free(header);
        support::LeakChecked::TearDown();
    }
    // Takes the lines by value because the parser writes into the text it is given. Fields add to
    // those already in the header, and a failed ASSERT leaves only this helper, not the calling
    // test.
    void parse(std::vector<std::string> lines) {
        for (std::string &line : lines) ASSERT_EQ(mailhdr_parseline(header, &line[0]), 0) << line;
    }
    mailhdr *header = nullptr;
};

// In the second row the first ';' lies inside the parentheses, so the text after it is " y) by b;
// Wed, 01 Jan 2020 ..."; skipping past the first comma still reaches the date. The third row has
// no comma to skip to, so 0 is stored. The expected mail(2020, 1, 1, 10) is 5113 days * 86400 +
// 36000 = 441799200.
TEST_F(MessageDate, FirstReceivedWinsOverDate) {
    struct Case {
        std::vector<std::string> lines;
        uint32_t expected;
        const char *note;
    } cases[] = {
        {{"Received: from a by b; Wed, 01 Jan 2020 10:00:00 +0000",
          "Date: Thu, 02 Jan 2020 10:00:00 +0000"},
         mail(2020, 1, 1, 10),
         "Received time"},
        {{"Received: from a (x; y) by b; Wed, 01 Jan 2020 10:00:00 +0000",
          "Date: Thu, 02 Jan 2020 10:00:00 +0000"},
         mail(2020, 1, 1, 10),
         "passed over up to the first comma"},
        {{"Received: from a (x; y) by b; 01 Jan 2020 10:00:00 +0000",
          "Date: Thu, 02 Jan 2020 10:00:00 +0000"},
         0,
         "no date after the first ';', Date not consulted"},
        {{"Received: from a by b", "Date: Thu, 02 Jan 2020 10:00:00 +0000"},
         mail(2020, 1, 2, 10),
         "Received without ';' lets Date decide"},
        {{"Received: from a by b;", "   Wed, 01 Jan 2020 10:00:00 +0000",
          "Date: Thu, 02 Jan 2020 10:00:00 +0000"},
         mail(2020, 1, 1, 10),
         "folded Received joined"},
        {{"Received: from a by b; Wed, 01 Jan 2020 10:00:00 +0000",
          "Received: from c by a; Fri, 03 Jan 2020 10:00:00 +0000"},
         mail(2020, 1, 1, 10),
         "first Received only"},
        {{"Date: Thu, 02 Jan 2020", "  10:00:00 +0000"},
         mail(2020, 1, 2, 10),
         "folded Date joined"},
        {{"Date: yesterday"}, 0, "unreadable Date stores 0"},
    };
    for (Case &c : cases) {
        // A fresh header for each row: the Received field of the first row would otherwise stay
        // first and decide the later rows.
        mailhdr_free(header);
        header = mailhdr_alloc();
        ASSERT_NE(header, nullptr);
        parse(c.lines);
        // 7 is no expected result, so a stored 0 can be told from a time that was left alone.
        header->message_time = 7;
        mailhdr_compute_date(header);
        EXPECT_EQ(header->message_time, c.expected) << c.note;
    }
}

TEST_F(MessageDate, WithoutEitherFieldTheTimeIsKept) {
    mailhdr_compute_date(header);
    EXPECT_EQ(header->message_time, 0u) << "new header";
    parse({"Subject: hello"});
    header->message_time = 12345;
    mailhdr_compute_date(header);
    EXPECT_EQ(header->message_time, 12345u);
}

TEST_F(MessageDate, LineWithoutTextCountsAsNoDate) {
    parse({"Received: from a by b; Wed, 01 Jan 2020 10:00:00 +0000",
           "Date: Thu, 02 Jan 2020 10:00:00 +0000"});
    stringlist *received = mailhdr_get_value(header, FLD_RECEIVED);
    ASSERT_NE(received, nullptr);
    char *text = received->text;
    // Only the pointer is cleared; the block stays in the local variable and must go back into the
    // node before the header releases it, or it would count as leaked.
    received->text = nullptr;
    mailhdr_compute_date(header);
    EXPECT_EQ(header->message_time, mail(2020, 1, 2, 10)) << "Received without text: Date decides";

    received->text = text;
    stringlist *date = mailhdr_get_value(header, FLD_DATE);
    ASSERT_NE(date, nullptr);
    // With Received gone, the Date line without text is the only source left, and the result is a
    // stored 0 instead of the kept 7.
    mailhdr_delete(header, FLD_RECEIVED);
    text = date->text;
    date->text = nullptr;
    header->message_time = 7;
    mailhdr_compute_date(header);
    date->text = text;
    EXPECT_EQ(header->message_time, 0u) << "Date without text";
}

// Joining fails from the k-th allocation on: a failed Received join lets
// Date decide, a failed Date join leaves the time alone; nothing leaks.
TEST_F(MessageDate, ExhaustedMemory) {
    parse({"Received: from a by b;", " Wed, 01 Jan 2020 10:00:00 +0000", "Date: Thu, 02 Jan 2020",
           " 10:00:00 +0000"});
    const uint32_t received = mail(2020, 1, 1, 10);
    support::sweep_until_done("Received and Date joined", [&] {
        header->message_time = 7;
        mailhdr_compute_date(header);
        if (header->message_time == received) return true;
        // The Date time cannot appear here: once an allocation for Received fails, the later ones
        // for Date fail too, so the 7 must survive.
        EXPECT_EQ(header->message_time, 7u) << "both joins failed";
        return false;
    });
    // Leaves the folded Date as the only source, so that its join is swept by itself.
    mailhdr_delete(header, FLD_RECEIVED);
    support::sweep_until_done("Date joined", [&] {
        header->message_time = 7;
        mailhdr_compute_date(header);
        if (header->message_time == mail(2020, 1, 2, 10)) return true;
        EXPECT_EQ(header->message_time, 7u) << "Date join failed";
        return false;
    });
}

} // namespace
