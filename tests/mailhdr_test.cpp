// Header objects, field entries, the line parser and writer, and matching.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "support/header_lines.h"
#include "support/header_text.h"
#include "support/lines.h"
#include "support/sweep.h"

namespace {

using support::Lines;
using support::lines_of;

// Gives each test an empty header in h and frees it afterwards, within the bounds of the base
// class's set-up and tear-down. Tests feed lines in through parse or parse_all and then read the
// entry chains by field number or by name. The parser keeps state between lines in h->current, the
// field a continuation line is added to, so the order of the lines matters. A test that frees h
// itself must put a new header or null in its place, since TearDown frees whatever h holds.
class Header : public support::LeakChecked {
  protected:
    void SetUp() override {
        // The base set-up runs first and its tear-down last, so the header is allocated and
        // released between the two.
        support::LeakChecked::SetUp();
        h = mailhdr_alloc();
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override {
        // Ends an allocation failure that a test left switched on, as ReceiveTimeStamp does with
        // slab_test_fail_after(0).
        slab_test_fail_after(-1);
        // Null when a test has already freed the header, as CopyIsDeepAndFresh does.
        if (h) mailhdr_free(h);
        support::LeakChecked::TearDown();
    }

    // Parses a writable copy, because the parser takes a char pointer and may change the line
    // while it works. Comparing the copy afterwards covers refused lines as well as accepted ones.
    int parse(const char *line) {
        std::string copy = line;
        int result = mailhdr_parseline(h, copy.data());
        EXPECT_EQ(copy, line) << "the caller's line must be restored";
        return result;
    }
    // Expects each line to be accepted. The assertion returns from this helper only: after a
    // refused line the remaining lines are skipped, but the calling test goes on.
    void parse_all(std::initializer_list<const char *> lines) {
        for (const char *line : lines) ASSERT_EQ(parse(line), 0) << line;
    }

    // Owned by the fixture; null means that TearDown has nothing to free.
    mailhdr *h = nullptr;
};

// Follows the next links from the first entry of the chain and copies the names, so the result
// stays usable after entries are deleted. A field without entries gives an empty vector.
std::vector<std::string> names_of_chain(mailhdr *h, int number) {
    std::vector<std::string> out;
    for (mailhdr_fld *e = mailhdr_get(h, number); e; e = e->next) out.emplace_back(e->name);
    return out;
}

// Counts entries, not value lines: a Subject with a continuation line is one entry, while two To
// lines are two.
size_t chain_length(mailhdr *h, int number) {
    return names_of_chain(h, number).size();
}

// ---- header objects and entries ------------------------------------------

TEST_F(Header, NewHeaderIsEmpty) {
    EXPECT_EQ(h->message_time, 0u);
    EXPECT_EQ(h->current, nullptr);
    for (int n = 0; n < MAILHDR_NFIELDS; ++n) {
        EXPECT_EQ(mailhdr_get(h, n), nullptr);
        EXPECT_EQ(mailhdr_get_value(h, n), nullptr);
    }
    // The visitor counts its own calls, so a count of 0 proves that it did not run, which the
    // returned 0 alone would not show.
    int calls = 0;
    EXPECT_EQ(
        mailhdr_mapflds(h, &calls, [](void *c, mailhdr_fld *) { return ++*static_cast<int *>(c); }),
        0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(mailhdr_get_headersize(h, nullptr), 0);
    EXPECT_EQ(support::header_text(h), "");
}

// Setting a text or single-address field that is present replaces its value, while setting an
// address-list field such as To adds an entry at the end of its chain. The parser differs for
// text: a repeated Subject line adds a value line instead of replacing.
TEST_F(Header, SettingFollowsTheFieldType) {
    ASSERT_EQ(mailhdr_set_string(h, FLD_SUBJECT, "one"), 0);
    ASSERT_EQ(mailhdr_set_string(h, FLD_SUBJECT, "two"), 0);
    EXPECT_EQ(chain_length(h, FLD_SUBJECT), 1u);
    EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_SUBJECT)), Lines{"two"});

    ASSERT_EQ(mailhdr_set_string(h, FLD_FROM, "a@x"), 0);
    ASSERT_EQ(mailhdr_set_string(h, FLD_FROM, "b@x"), 0);
    EXPECT_EQ(chain_length(h, FLD_FROM), 1u);
    EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_FROM)), Lines{"b@x"});

    ASSERT_EQ(mailhdr_set_string(h, FLD_TO, "first@x"), 0);
    ASSERT_EQ(mailhdr_set_string(h, FLD_TO, "second@x"), 0);
    ASSERT_EQ(chain_length(h, FLD_TO), 2u);
    EXPECT_EQ(lines_of(mailhdr_get(h, FLD_TO)->lines), Lines{"first@x"});
    EXPECT_EQ(lines_of(mailhdr_get(h, FLD_TO)->next->lines), Lines{"second@x"});

    stringlist *two = nullptr;
    stringlist_append_string(&two, "l1");
    stringlist_append_string(&two, "l2");
    ASSERT_EQ(mailhdr_set_value(h, FLD_SUBJECT, two), 0);
    EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_SUBJECT)), (Lines{"l1", "l2"}));
    EXPECT_NE(mailhdr_get_value(h, FLD_SUBJECT), two) << "the header keeps its own copy";
    stringlist_free(&two);

    // A null value empties the entry but does not remove it, so a null from mailhdr_get_value does
    // not mean that the field is absent; mailhdr_get tells the two apart.
    ASSERT_EQ(mailhdr_set_value(h, FLD_SUBJECT, nullptr), 0);
    EXPECT_NE(mailhdr_get(h, FLD_SUBJECT), nullptr);
    EXPECT_EQ(mailhdr_get_value(h, FLD_SUBJECT), nullptr);
}

TEST_F(Header, FieldsOutsideTheCatalogueCannotBeSet) {
    // FLD_OTHER has a chain that can be read, but its entries carry names of their own, which a
    // number cannot supply. The -1 turns into the largest unsigned value, so it tests the upper
    // bound far beyond MAILHDR_NFIELDS.
    for (unsigned n : {unsigned{FLD_OTHER}, unsigned{MAILHDR_NFIELDS}, static_cast<unsigned>(-1)}) {
        EXPECT_EQ(mailhdr_set_string(h, n, "x"), -1) << n;
        EXPECT_EQ(mailhdr_set_value(h, n, nullptr), -1) << n;
    }
    EXPECT_EQ(support::header_text(h), "");
}

TEST_F(Header, ReadingByNameReachesOtherFields) {
    parse_all({"X-Mailer: one", "x-mailer: two", "Subject: s"});
    // Asking for the value by number gives null for this chain even though it holds two entries.
    // Asking by name ignores case and gives the first entry that fits, here "one" and not "two".
    EXPECT_EQ(mailhdr_get_value(h, FLD_OTHER), nullptr);
    ASSERT_NE(mailhdr_get(h, FLD_OTHER), nullptr);
    EXPECT_STREQ(mailhdr_get(h, FLD_OTHER)->name, "X-Mailer");
    EXPECT_EQ(lines_of(mailhdr_nameget_value(h, "X-MAILER")), Lines{"one"});
    EXPECT_EQ(lines_of(mailhdr_nameget_value(h, "subject")), Lines{"s"});
    EXPECT_EQ(mailhdr_nameget(h, "X-Missing"), nullptr);
    EXPECT_EQ(mailhdr_nameget_value(h, "Cc"), nullptr);
}

TEST_F(Header, DeletingChainsAndNames) {
    for (const char *to : {"a@x", "b@x", "c@x", "d@x"}) mailhdr_set_string(h, FLD_TO, to);
    EXPECT_EQ(mailhdr_delete(h, FLD_TO), 0);
    EXPECT_EQ(mailhdr_get(h, FLD_TO), nullptr);

    // X-A stands twice at the head of the chain and once at its tail, with X-B between, so the
    // deletion has to relink the head more than once and also drop the last entry.
    parse_all({"X-A: 1", "x-a: 2", "X-B: 3", "X-A: 4", "Cc: c@x", "Cc: d@x"});
    EXPECT_EQ(mailhdr_namedelete(h, "X-A"), 0);
    EXPECT_EQ(names_of_chain(h, FLD_OTHER), Lines{"X-B"});
    // A catalogue name given in any case deletes the whole chain of that field, here both Cc
    // entries.
    EXPECT_EQ(mailhdr_namedelete(h, "cc"), 0);
    EXPECT_EQ(mailhdr_get(h, FLD_CC), nullptr);
    // Adding after a delete still finds the end of the chain.
    parse_all({"X-C: 5"});
    EXPECT_EQ(names_of_chain(h, FLD_OTHER), (Lines{"X-B", "X-C"}));
}

// A continuation line goes to h->current, so both ways of deleting must clear that pointer when
// its entry goes. Otherwise the next line with leading white space would be written into freed
// memory.
TEST_F(Header, DeletingTheCurrentFieldRefusesItsContinuation) {
    parse_all({"Subject: a"});
    mailhdr_delete(h, FLD_SUBJECT);
    EXPECT_EQ(h->current, nullptr);
    EXPECT_EQ(parse(" more"), -1);
    parse_all({"X-A: a"});
    mailhdr_namedelete(h, "x-a");
    EXPECT_EQ(parse("\tmore"), -1);
    EXPECT_STREQ(mailhdr_parse_errorstr(), "first line is a concatination line");
}

TEST_F(Header, VisitOrderAndEarlyEnd) {
    parse_all({"X-Envelope-From: e@x", "X-Late: z", "Content-Type: text/plain", "Precedence: bulk",
               "Date: d"});
    // Entries are visited in field order, not in the order of arrival, and those outside the
    // catalogue come last: X-Late was parsed second but is seen fifth. The visitor's positive
    // result lets the walk go on.
    std::vector<std::string> seen;
    mailhdr_mapflds(h, &seen, [](void *c, mailhdr_fld *e) {
        static_cast<std::vector<std::string> *>(c)->push_back(e->name);
        return 1;
    });
    EXPECT_EQ(seen, (Lines{"Date", "Precedence", "Content-Type", "X-Envelope-From", "X-Late"}));

    // The visitor returns 2, 2 and then -5. Only the negative result ends the walk, which hands it
    // back, so the count stays at 3 although there are five entries.
    int calls = 0;
    EXPECT_EQ(mailhdr_mapflds(
                  h, &calls,
                  [](void *c, mailhdr_fld *) { return ++*static_cast<int *>(c) == 3 ? -5 : 2; }),
              -5);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(mailhdr_mapflds(h, nullptr, nullptr), 0);
}

TEST_F(Header, VisitorMayReleaseTheEntryItIsGiven) {
    parse_all({"X-A: 1", "X-B: 2", "X-C: 3", "Subject: s"});
    // The header is passed as the context too, because the visitor has to unlink the entry from
    // its chain before releasing it. The walk must not read the entry after the call, so it needs
    // the next link beforehand.
    mailhdr_mapflds(h, h, [](void *c, mailhdr_fld *e) {
        auto *hdr = static_cast<mailhdr *>(c);
        if (e->number != FLD_OTHER || std::string(e->name) != "X-B") return 0;
        // Walks the links rather than the entries, so the head needs no special case. For X-B the
        // search stops at the next link of X-A, which is then pointed at X-C.
        mailhdr_fld **link = &hdr->chains[FLD_OTHER];
        while (*link != e) link = &(*link)->next;
        *link = e->next;
        mailhdr_fld_destroy(e);
        return 0;
    });
    // Appending after the release must still find X-C as the end of the chain.
    parse_all({"X-D: 4"});
    EXPECT_EQ(names_of_chain(h, FLD_OTHER), (Lines{"X-A", "X-C", "X-D"}));
}

// Releasing the current field clears it: the continuation line that follows
// has no field to go to (under ASan, writing into the released entry would
// be a use after free).
TEST_F(Header, VisitorReleasingTheCurrentFieldClearsIt) {
    // Frees the entry piece by piece and leaves hdr->current alone, so it is the walk that has to
    // notice the loss and clear the pointer. Setting the chain head to e->next is right only for
    // the first entry of a chain, which holds here because X-A is the only one.
    auto drop = [](void *c, mailhdr_fld *e) {
        auto *hdr = static_cast<mailhdr *>(c);
        hdr->chains[e->number] = e->next;
        slab_cbcontext_free(e->name, "t", 0);
        stringlist_free(&e->lines);
        slab_cbcontext_free(e, "t", 0);
        return 0;
    };
    parse_all({"X-A: 1"});
    mailhdr_mapflds(h, h, drop);
    EXPECT_EQ(h->current, nullptr);
    EXPECT_EQ(parse(" more"), -1);
    EXPECT_EQ(mailhdr_get(h, FLD_OTHER), nullptr);

    // An entry that stays keeps the current field; a new line is appended
    // behind the lines the visitor left.
    parse_all({"Subject: a", "X-B: b"});
    mailhdr_mapflds(h, nullptr, [](void *, mailhdr_fld *e) {
        // Empties the value but keeps the entry, so X-B is still the current field, and the
        // continuation that follows becomes its only line.
        if (e->number == FLD_OTHER) stringlist_free(&e->lines);
        return 0;
    });
    ASSERT_NE(h->current, nullptr);
    EXPECT_EQ(parse(" c"), 0);
    EXPECT_EQ(lines_of(mailhdr_nameget_value(h, "X-B")), (Lines{" c"}));
    parse_all({"X-C: c"});
    EXPECT_EQ(names_of_chain(h, FLD_OTHER), (Lines{"X-B", "X-C"}));
}

TEST_F(Header, CopyIsDeepAndFresh) {
    parse_all({"Subject: Hello", " World", "To: a@x", "To: b@x", "X-Tag: red"});
    h->message_time = 77;
    // The match stores a parsed value in the source entry. The copy must start without one:
    // sharing the pointer would leave two headers owning the same memory.
    ASSERT_EQ(mailhdr_fldnumber_match(h, FLD_SUBJECT, "hello*"), 1) << "fills a parsed value";
    mailhdr_set_value(h, FLD_DATE, nullptr); // an entry without lines
    mailhdr *copy = mailhdr_copy(h);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->message_time, 0u);
    EXPECT_EQ(copy->current, nullptr);
    EXPECT_EQ(mailhdr_get(copy, FLD_SUBJECT)->parsed, nullptr);
    ASSERT_NE(mailhdr_get(copy, FLD_DATE), nullptr) << "the entry without lines is copied";
    EXPECT_EQ(mailhdr_get(copy, FLD_DATE)->lines, nullptr);
    std::string before = support::header_text(h);
    // The source goes before the copy is read, so anything the two still shared would be read
    // after its release. The pointer is then set to null to keep TearDown from freeing it again.
    mailhdr_free(h);
    h = nullptr;
    EXPECT_EQ(support::header_text(copy), before);
    EXPECT_EQ(lines_of(mailhdr_get(copy, FLD_SUBJECT)->lines), (Lines{"Hello", " World"}));
    mailhdr_free(copy);
}

// ---- the line parser --------------------------------------------------------

TEST_F(Header, FieldLinesByType) {
    // Each row gives the lines to parse in order and the chain they should leave behind. Text
    // fields gather lines in one entry, single-address fields keep the last line's value, and the
    // others get an entry per line.
    struct Case {
        std::vector<const char *> lines;
        int number;
        std::vector<Lines> entries; // value lines of each entry of the chain
        const char *note;
    } cases[] = {
        {{"Subject: Hello"}, FLD_SUBJECT, {{"Hello"}}, "plain field"},
        {{"Subject:Hello"}, FLD_SUBJECT, {{"Hello"}}, "no blank after the colon"},
        {{"subject: Hello"}, FLD_SUBJECT, {{"Hello"}}, "lower-case name"},
        {{"Subject:"}, FLD_SUBJECT, {{""}}, "empty value"},
        {{"Subject: \t "}, FLD_SUBJECT, {{""}}, "white space only"},
        {{"Subject: Hello", "\tmore"},
         FLD_SUBJECT,
         {{"Hello", "\tmore"}},
         "continuation keeps its tab"},
        {{"Subject: a", "Subject: b"},
         FLD_SUBJECT,
         {{"a", "b"}},
         "repeated text field adds a line"},
        {{"From: a@x", " (c)", "From: b@x"},
         FLD_FROM,
         {{"b@x"}},
         "repeated address field replaces"},
        {{"Received: one", "Received: two"},
         FLD_RECEIVED,
         {{"one"}, {"two"}},
         "one entry per line"},
        {{"X-Mailer: a", "x-mailer: b"}, FLD_OTHER, {{"a"}, {"b"}}, "outside fields"},
        {{"Subject : x"}, FLD_OTHER, {{"x"}}, "blank before the colon"},
    };
    for (const Case &c : cases) {
        // Every row starts with a new header, so no entries or current field carry over. The last
        // one stays in h for the check after the loop and for TearDown.
        mailhdr_free(h);
        h = mailhdr_alloc();
        for (const char *line : c.lines) ASSERT_EQ(parse(line), 0) << c.note;
        std::vector<Lines> entries;
        for (mailhdr_fld *e = mailhdr_get(h, c.number); e; e = e->next)
            entries.push_back(lines_of(e->lines));
        EXPECT_EQ(entries, c.entries) << c.note;
    }
    // Reads the header left by the last row, so that row must stay last. The blank is part of the
    // name, which is why the line did not count as the catalogue's Subject.
    EXPECT_STREQ(mailhdr_get(h, FLD_OTHER)->name, "Subject ");
}

// A name found in the catalogue takes the catalogue's spelling whatever the line used; other names
// keep the spelling they came with.
TEST_F(Header, CatalogueNamesAreWrittenInTheirOwnCase) {
    parse_all({"SUBJECT: s", "message-id: <m@x>", "x-mailer: k"});
    EXPECT_STREQ(mailhdr_get(h, FLD_SUBJECT)->name, "Subject");
    EXPECT_STREQ(mailhdr_get(h, FLD_MESSAGE_ID)->name, "Message-Id");
    EXPECT_STREQ(mailhdr_get(h, FLD_OTHER)->name, "x-mailer");
}

TEST_F(Header, RefusedLines) {
    // A continuation without a current field gives -1, and a line without a colon, the empty one
    // included, gives -2. Neither stores anything.
    struct Case {
        const char *line;
        int result;
        const char *error;
    } cases[] = {
        {" leading blank", -1, "first line is a concatination line"},
        {"", -2, "no hdr fld found"},
        {"no colon here", -2, "no hdr fld found"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse(c.line), c.result) << c.line;
        EXPECT_STREQ(mailhdr_parse_errorstr(), c.error) << c.line;
    }
    EXPECT_EQ(support::header_text(h), "");
    // A refused line keeps the current field for a following continuation.
    parse_all({"Subject: a"});
    EXPECT_EQ(parse("garbage"), -2);
    EXPECT_EQ(parse(" b"), 0);
    // The error text describes the last failure, so it means something only after a call that
    // returned an error.
    EXPECT_STREQ(mailhdr_parse_errorstr(), "no hdr fld found") << "success keeps the error";
    EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_SUBJECT)), (Lines{"a", " b"}));
}

// ---- writing ----------------------------------------------------------------

TEST_F(Header, WrittenText) {
    // Cc is parsed first but written second, because the writer follows field order. The size
    // counts line ends and no closing zero: 13 bytes for "Subject: Hi" and 7 for "Cc: B", together
    // 20.
    parse_all({"Cc: B", "Subject: Hi"});
    int total = 0;
    EXPECT_EQ(support::header_text(h, &total), "Subject: Hi\r\nCc: B\r\n");
    EXPECT_EQ(total, 20);
    EXPECT_EQ(mailhdr_get_headersize(h, nullptr), 20);
    EXPECT_EQ(mailhdr_get_headersize(nullptr, nullptr), -1);

    parse_all({"Subject: more", "\tfolded"});
    // Each value line after the first is written with three blanks in front. Without them "more",
    // which came from a repeated Subject line and has no white space of its own, would not read
    // back as a continuation.
    EXPECT_EQ(support::header_text(h), "Subject: Hi\r\n   more\r\n   \tfolded\r\nCc: B\r\n");

    mailhdr_set_value(h, FLD_DATE, nullptr);
    // An entry without lines is still written, as its name and colon with no blank after them, and
    // the size must count it as well.
    EXPECT_EQ(support::header_text(h, &total),
              "Date:\r\nSubject: Hi\r\n   more\r\n   \tfolded\r\nCc: B\r\n");
    EXPECT_EQ(total, mailhdr_get_headersize(h, nullptr));
}

TEST_F(Header, WrittenHeaderParsesBackToTheSameFields) {
    parse_all({"Received: from a by b; Wed, 01 Jan 2020 10:00:00 +0000", "Subject: one", "\ttwo",
               "To: a@x", "To: b@x", "X-Odd: value", "x-odd: again"});
    std::string text = support::header_text(h);
    mailhdr *again = mailhdr_alloc();
    size_t start = 0;
    // Cuts the text at each CRLF and passes the lines on without their ends, as the parser is
    // given them elsewhere.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        std::string line = text.substr(start, end - start);
        ASSERT_EQ(mailhdr_parseline(again, line.data()), 0) << line;
    }
    // The same fields in the same order; a continuation line comes back with
    // the writer's three blanks in front of its own white space.
    for (int n = 0; n < MAILHDR_NFIELDS; ++n) {
        // Equal name lists also mean equal length, so the loop below can step both chains together
        // and test only one pointer for the end.
        ASSERT_EQ(names_of_chain(again, n), names_of_chain(h, n)) << n;
        for (mailhdr_fld *a = mailhdr_get(again, n), *b = mailhdr_get(h, n); a;
             a = a->next, b = b->next) {
            Lines expected = lines_of(b->lines);
            // Starts at 1 because the first value line follows the field name and gets no blanks.
            // "\ttwo" is therefore expected back as three blanks, a tab and "two".
            for (size_t i = 1; i < expected.size(); ++i) expected[i] = "   " + expected[i];
            EXPECT_EQ(lines_of(a->lines), expected) << a->name;
        }
    }
    mailhdr_free(again);
}

TEST_F(Header, ReceiveTimeStamp) {
    // Zero is refused and stores nothing, but a negative time is accepted and written with its
    // sign. A second stamp replaces the first, so 999 is gone once -5 is set.
    EXPECT_EQ(mailhdr_add_rectime(h, 0), -1);
    EXPECT_EQ(mailhdr_add_rectime(nullptr, 5), -1);
    EXPECT_EQ(mailhdr_get(h, FLD_X_ZOLRECTIME), nullptr);
    EXPECT_EQ(mailhdr_add_rectime(h, 999), 0);
    EXPECT_EQ(mailhdr_add_rectime(h, -5), 0);
    EXPECT_EQ(chain_length(h, FLD_X_ZOLRECTIME), 1u);
    EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_X_ZOLRECTIME)), Lines{"-5"});
    EXPECT_EQ(support::header_text(h), "X-ZOLRecTime: -5\r\n");
    slab_test_fail_after(0);
    EXPECT_EQ(mailhdr_add_rectime(h, 7), -1) << "a failed store is reported";
}

// ---- values and matching ------------------------------------------------------

TEST_F(Header, TextMatching) {
    // The value lines of an entry are joined before matching, so "Hello" and " World" become
    // "Hello World". The pattern has to cover the whole value, ignoring case, which is why "Hello"
    // alone fails. For Received one fitting entry is enough: "*b" is met by the second.
    parse_all({"Subject: Hello", " World", "Received: from a", "Received: from b"});
    struct Case {
        unsigned number;
        const char *pattern;
        int expected;
    } cases[] = {
        {FLD_SUBJECT, "hello*", 1}, {FLD_SUBJECT, "*WORLD", 1},
        {FLD_SUBJECT, "Hello", 0},  {FLD_SUBJECT, "Hello World", 1},
        {FLD_RECEIVED, "*b", 1},    {FLD_RECEIVED, "*c", 0},
        {FLD_OTHER, "*", 0},        {MAILHDR_NFIELDS, "*", 0},
    };
    // The first round parses the values and the second finds them already parsed; both must give
    // the same answers.
    for (int round = 0; round < 2; ++round)
        for (const Case &c : cases)
            EXPECT_EQ(mailhdr_fldnumber_match(h, c.number, c.pattern) != 0, c.expected != 0)
                << c.number << " " << c.pattern << " round " << round;
    EXPECT_STREQ(static_cast<const char *>(mailhdr_get(h, FLD_SUBJECT)->parsed), "Hello World");
}

TEST_F(Header, ParsedValueIsKeptUntilTheValueChanges) {
    parse_all({"Subject: old"});
    mailhdr_fld *subject = mailhdr_get(h, FLD_SUBJECT);
    ASSERT_EQ(mailhdr_parse_fld(subject), 0);
    // The same pointer after a second call shows that the value was kept and not built again.
    void *first = subject->parsed;
    ASSERT_EQ(mailhdr_parse_fld(subject), 0);
    EXPECT_EQ(subject->parsed, first);

    // Each change is applied after a match has stored the parsed "old". If the change did not
    // discard it, the next match would still compare against "old" and fail.
    struct Change {
        const char *note;
        void (*apply)(mailhdr *);
    } changes[] = {
        {"set_string", [](mailhdr *x) { mailhdr_set_string(x, FLD_SUBJECT, "new"); }},
        {"continuation",
         [](mailhdr *x) {
             // An array and not a literal, since the parser needs a line it can write to.
             char line[] = " new";
             mailhdr_parseline(x, line);
         }},
        {"repeated line",
         [](mailhdr *x) {
             char line[] = "Subject: new";
             mailhdr_parseline(x, line);
         }},
    };
    for (const Change &change : changes) {
        mailhdr_free(h);
        h = mailhdr_alloc();
        parse_all({"Subject: old"});
        ASSERT_EQ(mailhdr_fldnumber_match(h, FLD_SUBJECT, "old"), 1);
        change.apply(h);
        // The leading star lets one pattern serve all three changes: set_string leaves "new"
        // alone, while the other two keep "old" in front of it.
        EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_SUBJECT, "*new"), 1) << change.note;
    }
    parse_all({"From: a@x"});
    ASSERT_EQ(mailhdr_fldnumber_match(h, FLD_FROM, "a@x"), 1);
    parse_all({"From: b@x"});
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_FROM, "a@x"), 0) << "repeated address line";
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_FROM, "b@x"), 1);
}

TEST_F(Header, MatchingByName) {
    parse_all({"X-Tag: red", "X-Other: blue", "x-tag: blue"});
    // Only entries of the given name count, but all of those are tried: "red" fails, the blue of
    // X-Other is passed over, and the third line matches. In the next check both X-Tag values fit
    // and the result is still 1, so it is not a count.
    EXPECT_EQ(mailhdr_fldname_match(h, "X-Tag", "blue"), 1);
    EXPECT_EQ(mailhdr_fldname_match(h, "X-Tag", "*e*"), 1);
    EXPECT_EQ(mailhdr_fldname_match(h, "X-Tag", "green"), 0);
    EXPECT_EQ(mailhdr_fldname_match(h, "X-Missing", "*"), 0);
    parse_all({"Subject: Hello"});
    EXPECT_EQ(mailhdr_fldname_match(h, "SUBJECT", "h*"), 1);
}

TEST_F(Header, AddressMatching) {
    parse_all({"From: Ann <ann@example.org>", "To: bob@example.org", "To: Carl <carl@example.org>",
               "Cc:"});
    // The pattern is compared with the address inside the angle brackets, not with the whole value
    // including the display name.
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_FROM, "ann@example.org"), 1);
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_FROM, "other@example.org"), 0);
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_FROM, "not an address"), 0);
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_TO, "carl@example.org"), 1) << "second occurrence";
    // An empty value cannot be parsed as an address. The match that follows reports this as 0, the
    // same as an address that differs.
    EXPECT_EQ(mailhdr_parse_fld(mailhdr_get(h, FLD_CC)), -1) << "empty address value";
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_CC, "bob@example.org"), 0);
}

// ---- exhausted memory ---------------------------------------------------------

TEST_F(Header, ParseLineUnderExhaustedMemory) {
    // The rows take the parser through its different ways of storing a line: a new entry, a line
    // added to a present entry, a replaced value and an entry with a name of its own.
    struct Case {
        std::vector<const char *> before;
        const char *line;
        int number;
        const char *note;
    } cases[] = {
        {{}, "Subject: x", FLD_SUBJECT, "new text entry"},
        {{"Subject: a"}, " more", FLD_SUBJECT, "continuation"},
        {{"From: a@x"}, "From: b@x", FLD_FROM, "present address entry"},
        {{"To: a@x"}, "To: b@x", FLD_TO, "new address-list entry"},
        {{}, "X-New: v", FLD_OTHER, "outside entry"},
    };
    struct State {
        mailhdr *hdr;
        std::string before; // the header text before the line
        std::string line;   // the caller's writable copy of the line
    };
    for (const Case &c : cases) {
        support::sweep(
            c.note,
            [&] {
                // Builds a new header for each run, so a failed call cannot affect the next. The
                // state carries its own copy of the line, because the parser writes to it.
                State state{mailhdr_alloc(), "", c.line};
                for (const char *line : c.before) {
                    std::string copy = line;
                    EXPECT_EQ(mailhdr_parseline(state.hdr, copy.data()), 0);
                }
                state.before = support::header_text(state.hdr);
                return state;
            },
            [](State &state) { return mailhdr_parseline(state.hdr, state.line.data()); },
            [&](State &state, int result, bool) {
                // The line must be put back on the failure paths too.
                EXPECT_EQ(state.line, c.line) << c.note;
                if (result == 0) {
                    EXPECT_NE(support::header_text(state.hdr), state.before) << c.note;
                } else {
                    EXPECT_EQ(result, -3) << c.note;
                    EXPECT_STREQ(mailhdr_parse_errorstr(), "no memory");
                    // When a failure has cleared the current field, the header must read as it did
                    // before the line, and a continuation must be refused rather than attached to
                    // some earlier field.
                    if (!state.hdr->current) {
                        EXPECT_EQ(support::header_text(state.hdr), state.before)
                            << c.note << ": chain unchanged";
                        std::string cont = " x";
                        EXPECT_EQ(mailhdr_parseline(state.hdr, cont.data()), -1);
                    }
                }
                mailhdr_free(state.hdr);
            });
    }
}

TEST_F(Header, CopyAndSetUnderExhaustedMemory) {
    parse_all({"Subject: Hello", " World", "To: a@x", "To: b@x", "X-Tag: red"});
    std::string text = support::header_text(h);
    support::sweep(
        "copy", [&] { return mailhdr_copy(h); },
        [&](mailhdr *copy, bool) {
            if (!copy) return; // a failed copy leaves nothing (the sweep checks)
            EXPECT_EQ(support::header_text(copy), text);
            mailhdr_free(copy);
        });

    // Built outside the sweep, so the failures fall on the header's own copying of the list. The
    // test frees it at the end, as the header does not take it over.
    stringlist *value = nullptr;
    stringlist_append_string(&value, "v1");
    stringlist_append_string(&value, "v2");
    support::sweep(
        "set_value",
        [] {
            mailhdr *hdr = mailhdr_alloc();
            for (std::string line : {"Subject: Hello", " World"})
                EXPECT_EQ(mailhdr_parseline(hdr, line.data()), 0);
            // Fills the parsed value first, so the replacement also has to deal with an entry that
            // has one.
            EXPECT_EQ(mailhdr_parse_fld(mailhdr_get(hdr, FLD_SUBJECT)), 0);
            return hdr;
        },
        [&](mailhdr *hdr) { return mailhdr_set_value(hdr, FLD_SUBJECT, value); },
        [&](mailhdr *hdr, int result, bool) {
            Lines now = lines_of(mailhdr_get_value(hdr, FLD_SUBJECT));
            if (result == 0) {
                EXPECT_EQ(now, (Lines{"v1", "v2"}));
            } else {
                // The replacement is all or nothing: the old lines may be released only once the
                // new copy is complete.
                EXPECT_EQ(now, (Lines{"Hello", " World"})) << "old value kept";
            }
            mailhdr_free(hdr);
        });
    stringlist_free(&value);
}

TEST_F(Header, MatchingUnderExhaustedMemory) {
    parse_all({"Subject: Hello", "From: Ann <ann@example.org>", "To: b@x", "To: c@x"});
    struct Case {
        unsigned number;
        const char *pattern;
    } cases[] = {{FLD_SUBJECT, "h*"}, {FLD_FROM, "ann@example.org"}, {FLD_TO, "c@x"}};
    for (const Case &c : cases) {
        support::sweep(
            c.pattern, [&] { return mailhdr_copy(h); },
            [&](mailhdr *copy) { return mailhdr_fldnumber_match(copy, c.number, c.pattern); },
            [&](mailhdr *copy, int result, bool reached) {
                // A match that runs out of memory gives 0, just like a pattern that does not fit.
                // That answer is accepted only when reached is set; otherwise the match must
                // succeed.
                EXPECT_TRUE(result == 1 || (result == 0 && reached)) << c.pattern;
                // A failed parse must leave no partial value behind, or this second match would
                // use it instead of parsing again.
                EXPECT_EQ(mailhdr_fldnumber_match(copy, c.number, c.pattern), 1)
                    << "a later match parses again";
                mailhdr_free(copy);
            });
    }
}

} // namespace
