// Header-wide decoding: mailhdr_mimedecode decodes the encoded words of every
// value of a header in place.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "support/header_lines.h"
#include "support/header_text.h"
#include "support/lines.h"
#include "support/sweep.h"

namespace {

using support::lines_of;

// Puts nothing between the lines, so a blank at a fold shows only if the line's own text holds it.
// A null list, as for an absent field, gives "".
std::string joined(const stringlist *list) {
    std::string out;
    for (; list; list = list->next) out += list->text;
    return out;
}

// Starting with no language set keeps the fallback charset from depending on an earlier test. The
// leak check also means that each test must free the headers it makes.
class HeaderWide : public support::WithoutLanguage {};

TEST_F(HeaderWide, HeaderWideDecoding) {
    mailhdr *h = support::header_from_lines({
        "Subject: =?utf-8?Q?caf=C3=A9?= ok",
        "From: =?iso-8859-1?Q?J=FCrgen?= <j@example.org>",
        "X-Custom: =?utf-8?B?w6Q=?=",
        "X-Notice: =?utf-8?B?RGVsaXZlcnkgZmFpbHVyZSBub3RpZmljYXRpb25=?=",
        "Comment: bad =?utf-8?Q?x",
        "Keywords: =?utf-8?Q?first_line_of_a_longer_value_that_goes_on?=",
        " =?utf-8?Q?_and_on_past_the_fold_with_=C3=A4_and_more_words_here?=",
    });
    // Taken before decoding, so that the comparison afterwards shows the node was reused and not
    // merely replaced by one with equal text.
    stringlist *subject_node = mailhdr_get_value(h, FLD_SUBJECT);
    mailhdr_mimedecode(h);
    EXPECT_EQ(mailhdr_get_value(h, FLD_SUBJECT), subject_node) << "single line keeps its node";
    EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_SUBJECT)),
              std::vector<std::string>{"caf\xC3\xA9 ok"});
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_FROM)), "J\xC3\xBCrgen <j@example.org>");
    EXPECT_EQ(joined(mailhdr_nameget_value(h, "x-custom")), "\xC3\xA4");
    // The last group "b25=" gives 'o' and 'n' and leaves two spare bits, 01. They are not zero
    // here, and they must neither add a byte nor make the word invalid.
    EXPECT_EQ(joined(mailhdr_nameget_value(h, "X-Notice")), "Delivery failure notification")
        << "the spare bits of a last base64 group are no byte";
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_COMMENT)), "bad =?utf-8?Q?x")
        << "rejected value stays";
    std::vector<std::string> keywords = lines_of(mailhdr_get_value(h, FLD_KEYWORDS));
    EXPECT_GT(keywords.size(), 1u);
    // The limit counts bytes, not characters. The decoded value has 90 bytes, so it needs at least
    // two lines.
    for (const std::string &line : keywords) EXPECT_LE(line.size(), 76u) << line;
    // The blank that folds the second line separates two encoded words and is dropped; the single
    // blank in "on and" comes from the underscore that starts the second word.
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_KEYWORDS)),
              "first line of a longer value that goes on and on past the fold with "
              "\xC3\xA4 and more words here");
    mailhdr_free(h);
}

TEST_F(HeaderWide, DecodingDiscardsParsedValuesAndKeepsEmptyValues) {
    mailhdr *h = support::header_from_lines({"Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe?=",
                               "Keywords: =?utf-8?Q?"
                               "?=",
                               " =?utf-8?Q?"
                               "?="});
    // Matching once before decoding makes the later checks meaningful: the same pattern must then
    // fail, which it would not if a value parsed from the old text were still in use.
    ASSERT_EQ(mailhdr_fldnumber_match(h, FLD_SUBJECT, "=*"), 1);
    mailhdr_mimedecode(h);
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_SUBJECT, "=*"), 0);
    // The literal is broken before the 'e' because a hex escape takes in every hex digit that
    // follows it.
    EXPECT_EQ(mailhdr_fldnumber_match(h, FLD_SUBJECT,
                                      "Gr\xC3\xBC\xC3\x9F"
                                      "e"),
              1);
    EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_KEYWORDS)), std::vector<std::string>{""})
        << "an empty decoded value is one empty line";
    mailhdr_free(h);
}

TEST_F(HeaderWide, HeaderWideDecodingUnderExhaustedMemory) {
    auto build = [] {
        return support::header_from_lines({"Subject: =?utf-8?Q?caf=C3=A9?=", "To: =?utf-8?B?w6Q=?= <a@x>",
                             " , b@x", "X-A: =?iso-8859-1?Q?=E4?=", "X-A: plain"});
    };
    // Decoded outside the sweep, this header supplies the expected lines for every entry.
    mailhdr *reference = build();
    mailhdr_mimedecode(reference);
    struct State {
        mailhdr *h;
        std::vector<support::Lines> before; // each entry's lines, in visiting order
    };
    support::sweep(
        "header-wide decoding",
        [&] {
            State state{build(), {}};
            // Visits the entries by field number and then along each chain. The check must walk in
            // the same order, since it finds the earlier lines by a running index alone.
            for (int n = 0; n < MAILHDR_NFIELDS; ++n)
                for (mailhdr_fld *e = mailhdr_get(state.h, n); e; e = e->next)
                    state.before.push_back(lines_of(e->lines));
            return state;
        },
        [](State &state) {
            mailhdr_mimedecode(state.h);
            return 0;
        },
        [&](State &state, int, bool reached) {
            size_t index = 0;
            bool all_decoded = true;
            for (int n = 0; n < MAILHDR_NFIELDS; ++n) {
                // r moves in step with e and is not tested for null; this holds because both
                // headers come from the same lines and decoding must not add or remove entries.
                mailhdr_fld *r = mailhdr_get(reference, n);
                for (mailhdr_fld *e = mailhdr_get(state.h, n); e;
                     e = e->next, r = r->next, ++index) {
                    support::Lines now = lines_of(e->lines);
                    bool decoded = now == lines_of(r->lines);
                    // Each entry is all or nothing: To, with its two lines, may be fully decoded
                    // or as before, but never a mixture. The entry "plain" satisfies both.
                    EXPECT_TRUE(decoded || now == state.before[index]) << e->name;
                    all_decoded = all_decoded && decoded;
                }
            }
            // An entry may stay undecoded only in a run where the failure was reached.
            EXPECT_TRUE(all_decoded || reached) << "decoded in full without a failure";
            mailhdr_free(state.h);
        });
    mailhdr_free(reference);
}

// Values encoded by Python's email package decode to the original text.
TEST_F(HeaderWide, PythonEncodedValuesDecodeToTheOriginal) {
    std::ifstream fixture(MAILVIEW_SOURCE_DIR "/tests/data/encoded_words.tsv");
    ASSERT_TRUE(fixture) << "fixture missing";
    std::string row;
    int rows = 0;
    while (std::getline(fixture, row)) {
        std::vector<std::string> fields;
        std::stringstream split(row);
        // Splitting this way yields no field after a trailing tab, so a row with an empty value
        // would fail the size check.
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        ASSERT_GE(fields.size(), 2u);
        std::string expected;
        // The first column holds the original bytes as pairs of hex digits: "c3a4" becomes the
        // bytes C3 and A4.
        for (size_t i = 0; i + 1 < fields[0].size(); i += 2)
            expected += static_cast<char>(std::stoi(fields[0].substr(i, 2), nullptr, 16));
        mailhdr *h = mailhdr_alloc();
        std::string first = "Subject: " + fields[1];
        ASSERT_EQ(mailhdr_parseline(h, first.data()), 0);
        // Further columns are the continuation lines, parsed as they stand.
        for (size_t i = 2; i < fields.size(); ++i)
            ASSERT_EQ(mailhdr_parseline(h, fields[i].data()), 0);
        mailhdr_mimedecode(h);
        EXPECT_EQ(joined(mailhdr_get_value(h, FLD_SUBJECT)), expected) << row;
        mailhdr_free(h);
        ++rows;
    }
    // A fixture that is empty or cut short would otherwise pass with few or no comparisons.
    EXPECT_GE(rows, 300);
}

} // namespace

namespace {

// Header-wide decoding stores each decoded CR and LF as a blank: the header
// written back and parsed again has exactly the fields it had.
// A decoded CR or LF becomes a blank wherever it falls in the value: before,
// across and after each run of eight bytes.
TEST_F(HeaderWide, DecodedLineBreaksBecomeBlanksAtEveryPosition) {
    // Prefixes of 0 to 19 bytes move the break through two whole runs of eight and into a third.
    for (size_t before = 0; before < 20; ++before) {
        for (const char *line_break : {"=0D", "=0A", "=0D=0A", "=0A=0A=0D"}) {
            std::string value = "=?utf-8?Q?" + std::string(before, 'a') + line_break + "b?=";
            // Each escape is three characters long, so "=0A=0A=0D" counts as 9 / 3 = 3 breaks and
            // expects three blanks; CR LF is not merged into one.
            size_t breaks = std::string(line_break).size() / 3;
            std::string expected = std::string(before, 'a') + std::string(breaks, ' ') + "b";
            mailhdr *h = support::header_from_lines({"Subject: " + value});
            mailhdr_mimedecode(h);
            EXPECT_EQ(joined(mailhdr_get_value(h, FLD_SUBJECT)), expected) << value;
            mailhdr_free(h);
        }
    }
}

TEST_F(HeaderWide, DecodedLineBreaksCannotAddFields) {
    mailhdr *h = support::header_from_lines({
        "Subject: =?utf-8?q?Hi=0D=0AX-ZOLRecTime:_1=0D=0AFrom:_boss@corp.example?=",
        "Keywords: =?utf-8?Q?a=0A?=",
        " =?utf-8?B?DQpUbzogeEB5?=",
    });
    mailhdr_mimedecode(h);
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_SUBJECT)),
              "Hi  X-ZOLRecTime: 1  From: boss@corp.example");
    // One blank comes from the LF that ends the first word and two from the CR LF that starts the
    // second; the fold between the words adds none.
    EXPECT_EQ(joined(mailhdr_get_value(h, FLD_KEYWORDS)), "a   To: x@y");
    std::string text = support::header_text(h);
    mailhdr_free(h);

    mailhdr *again = mailhdr_alloc();
    // Cuts the written text at each CR LF, as a reader of the message would, so a break that
    // survived decoding would start a line of its own and be parsed as a field.
    for (size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        std::string line = text.substr(at, end - at);
        EXPECT_EQ(mailhdr_parseline(again, line.data()), 0) << line;
    }
    size_t subjects = 0;
    for (mailhdr_fld *e = mailhdr_get(again, FLD_SUBJECT); e; e = e->next) ++subjects;
    EXPECT_EQ(subjects, 1u);
    // These three names occur only inside the decoded values, so finding one as a field would mean
    // a value had been split.
    EXPECT_EQ(mailhdr_get(again, FLD_X_ZOLRECTIME), nullptr);
    EXPECT_EQ(mailhdr_get(again, FLD_FROM), nullptr);
    EXPECT_EQ(mailhdr_get(again, FLD_TO), nullptr);
    mailhdr_free(again);
}

} // namespace
