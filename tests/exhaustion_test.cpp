// Exhausted memory: every operation that allocates is run with the allocator
// failing from the k-th request on, for k = 0, 1, 2, ... until it completes
// without meeting the limit.  Each run must give the documented failure
// result or the full result, leave no block behind, and leave the caller's
// texts as they were.  The header parser, header copies and value setting,
// matching by number, encoded words and header-wide decoding are swept in
// their own test files; this file covers the rest and the whole pipeline of
// real messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_controls.h"
#include "html/html.h"
#include "mailhdr/header_store.h"
#include "mailview/mime.h"
#include "mime/decoders.h"
#include "support/corpus.h"
#include "support/header_lines.h"
#include "support/header_text.h"
#include "support/lines.h"
#include "support/sweep.h"

namespace {

using support::Lines;
using support::lines_of;

using support::header_from_lines;
using support::sweep;

// Tests may set a memory limit directly and return without lifting it. TearDown passes -1 after
// each test, so a limit left standing cannot starve the next one.
class Exhaustion : public ::testing::Test {
  protected:
    void SetUp() override { mailhdr_init(); }
    void TearDown() override { slab_test_fail_after(-1); }
};

// ---- header store --------------------------------------------------------

TEST_F(Exhaustion, AllocGivesNull) {
    // With 0 the very first request fails. The limit is set by hand because a single failing
    // request is the whole case; TearDown lifts it.
    slab_test_fail_after(0);
    EXPECT_EQ(mailhdr_alloc(), nullptr);
}

// By the failure rules of value setting, a failed set leaves the field as it
// was, except that an address field has already lost its old lines and a
// new entry stays in its chain without lines.
TEST_F(Exhaustion, SetStringKeepsTheOldValueOnFailure) {
    // Four starting states are tried: a folded text field, a list field, a single address field,
    // and a field the built header lacks.
    struct Case {
        unsigned number;
        // An empty list covers two outcomes the check does not tell apart: no entry in the header,
        // or an entry whose lines are null. For the absent date field either can occur, depending
        // on which request fails.
        Lines kept_on_failure; // the chain's first entry's lines after a failure
        const char *note;
    } cases[] = {
        {FLD_SUBJECT, {"old", " folded"}, "text field keeps its value"},
        {FLD_TO, {"a@x"}, "address list keeps its first occurrence"},
        {FLD_FROM, {}, "address field has lost its lines"},
        {FLD_DATE, {}, "absent text field gets an entry without lines"},
    };
    // Used twice: for the header under test and, in the check, for an untouched reference to
    // compare the other fields with.
    auto build = [] { return header_from_lines({"Subject: old", " folded", "To: a@x", "From: b@x"}); };
    for (const Case &c : cases) {
        // The steps are setup, operation and check. The check allocates again, so it relies on the
        // limit no longer being in force by then.
        sweep(
            c.note, build, [&](mailhdr *h) { return mailhdr_set_string(h, c.number, "new"); },
            [&](mailhdr *h, int result, bool reached) {
                mailhdr_fld *first = mailhdr_get(h, static_cast<int>(c.number));
                // A successful set is expected in the last entry of the chain. That is the first
                // entry when the value was replaced in place, or a later one when an entry was
                // appended.
                mailhdr_fld *last = first;
                while (last && last->next) last = last->next;
                if (result == 0) {
                    // ASSERT leaves the check at once, so the next line never reads through a null
                    // entry.
                    ASSERT_NE(last, nullptr) << c.note;
                    EXPECT_EQ(lines_of(last->lines), Lines{"new"}) << c.note;
                } else {
                    EXPECT_EQ(result, -1) << c.note;
                    // A failure is accepted only when the limit was really met; otherwise the set
                    // failed for some other reason.
                    EXPECT_TRUE(reached) << c.note << ": failed without a memory limit";
                    EXPECT_EQ(lines_of(first ? first->lines : nullptr), c.kept_on_failure)
                        << c.note;
                    // If the field has no entry, first and last are both null and compare equal,
                    // so last->lines is read only for a real appended entry.
                    EXPECT_TRUE(last == first || !last->lines) << c.note << ": new entry";
                }
                mailhdr *before = build();
                for (int n = 0; n < MAILHDR_NFIELDS; ++n) {
                    if (n == static_cast<int>(c.number)) continue;
                    // The remaining fields, including those absent from both headers, must read
                    // the same as in the reference, so a failed set may not disturb its
                    // neighbours.
                    EXPECT_EQ(lines_of(mailhdr_get_value(h, n)),
                              lines_of(mailhdr_get_value(before, n)))
                        << c.note << ": other field " << n;
                }
                mailhdr_free(before);
                mailhdr_free(h);
            });
    }
}

TEST_F(Exhaustion, ReceiveTimeIsStoredOrReported) {
    sweep(
        "add_rectime",
        [] {
            return header_from_lines({"X-ZOLRecTime: 5", "Subject: s"});
        },
        [](mailhdr *h) { return mailhdr_add_rectime(h, 999); },
        [](mailhdr *h, int result, bool reached) {
            if (result == 0) {
                EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_X_ZOLRECTIME)), Lines{"999"});
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_TRUE(reached);
                EXPECT_EQ(mailhdr_get(h, FLD_X_ZOLRECTIME), nullptr) << "field left absent";
            }
            EXPECT_EQ(lines_of(mailhdr_get_value(h, FLD_SUBJECT)), Lines{"s"});
            mailhdr_free(h);
        });
}

TEST_F(Exhaustion, HeaderSizeIsTheSizeOrNegative) {
    // The three field lines count as their text plus two bytes: 14 + 2, 7 + 2 and 10 + 2. The
    // continuation line has 6 characters but counts 11, so keep the expected size in step when
    // changing these lines.
    const char *lines[] = {"Subject: Hello", " World", "To: a@x", "X-Tag: red"};
    // 16 + 11 + 9 + 12 bytes as written.
    const int size = 48;
    sweep(
        "get_headersize",
        [&] {
            return header_from_lines({lines[0], lines[1], lines[2], lines[3]});
        },
        [](mailhdr *h) { return mailhdr_get_headersize(h, nullptr); },
        [&](mailhdr *h, int result, bool reached) {
            if (!reached) {
                EXPECT_EQ(result, size);
            }
            // A run that met the limit may still give the full size, but a partial sum such as 16
            // or 27 is rejected.
            EXPECT_TRUE(result == size || result < 0) << result;
            mailhdr_free(h);
        });
}

TEST_F(Exhaustion, ParsedValuesAreMadeOrAbsent) {
    // The cases cover different kinds of parsed value. Each field but the From address is folded
    // over two lines.
    struct Case {
        int number;
        const char *note;
    } cases[] = {{FLD_SUBJECT, "folded text"},
                 {FLD_FROM, "address"},
                 {FLD_TO, "address list"},
                 {FLD_OTHER, "outside field"}};
    for (const Case &c : cases) {
        sweep(
            c.note,
            [] {
                return header_from_lines({"Subject: Hello", " World", "From: Ann <ann@example.org>",
                                  "To: b@x,", " c@x", "X-Tag: red", " green"});
            },
            [&](mailhdr *h) { return mailhdr_parse_fld(mailhdr_get(h, c.number)); },
            [&](mailhdr *h, int result, bool reached) {
                mailhdr_fld *e = mailhdr_get(h, c.number);
                if (result == 0) {
                    EXPECT_NE(e->parsed, nullptr) << c.note;
                } else {
                    EXPECT_EQ(result, -1) << c.note;
                    EXPECT_TRUE(reached) << c.note;
                    // The parsed pointer must stay null after a failure. The second call then has
                    // to succeed on the same entry, which shows that the failure is not
                    // remembered.
                    EXPECT_EQ(e->parsed, nullptr) << c.note;
                    EXPECT_EQ(mailhdr_parse_fld(e), 0) << c.note << ": a later call parses";
                }
                mailhdr_free(h);
            });
    }
}

TEST_F(Exhaustion, MatchingByNameDoesNotMatchWhatItCannotParse) {
    // The match lies in the second X-Tag entry, so the search must ignore case in the name and go
    // on past the value red. The ? takes the one character between bl and ue once the folded lines
    // are joined.
    sweep(
        "fldname_match",
        [] {
            return header_from_lines({"X-Tag: red", "X-Other: blue", "x-tag: bl", "\tue"});
        },
        [](mailhdr *h) { return mailhdr_fldname_match(h, "X-TAG", "bl?ue"); },
        [](mailhdr *h, int result, bool reached) {
            if (!reached) {
                EXPECT_EQ(result, 1);
            }
            // Failure gives 0, the same as an honest mismatch, so the result alone cannot reveal
            // it. The repeated match without the limit shows that the header is still usable.
            EXPECT_TRUE(result == 0 || result == 1);
            EXPECT_EQ(mailhdr_fldname_match(h, "X-TAG", "bl?ue"), 1) << "a later match parses";
            mailhdr_free(h);
        });
}

TEST_F(Exhaustion, MessageDateFallsBackOrStaysWhenJoiningFails) {
    // 2020-01-01 10:00:00 UTC and 2020-01-02 10:00:00 UTC as mail times.
    const uint32_t received = 441799200, date = 441885600, before = 7;
    // Mail times here count seconds from 2006-01-01 UTC: 1577872800 - 441799200 = 1136073600. The
    // two dates differ by 86400, one day, so the result tells which field was used. Both are
    // folded, so reading either one needs its lines joined.
    sweep(
        "compute_date",
        [&] {
            mailhdr *h = header_from_lines({"Received: from a by b;", " Wed, 01 Jan 2020 10:00:00 +0000",
                                    "Date: Thu, 02 Jan 2020", " 10:00:00 +0000"});
            // A value that neither date can produce, so a time left untouched is recognisable.
            h->message_time = before;
            return h;
        },
        [](mailhdr *h) {
            // The function's outcome is read from the header, so the stored time serves as the
            // result of the run.
            mailhdr_compute_date(h);
            return h->message_time;
        },
        [&](mailhdr *h, uint32_t result, bool reached) {
            if (!reached) {
                EXPECT_EQ(result, received);
            }
            EXPECT_TRUE(result == received || result == date || result == before) << result;
            mailhdr_free(h);
        });
}

// ---- decoders ------------------------------------------------------------

TEST_F(Exhaustion, TransferDecodersGiveNull) {
    // The lambdas capture nothing, so they convert to the plain function pointer and hide the flag
    // of mime_decode_qp. With flag 1 the underscore becomes a space, a_b=3F giving a b?; the flag
    // 0 case drops the soft line break but keeps the space before it.
    struct Case {
        char *(*decode)(const char *);
        const char *input;
        const char *expected;
    } cases[] = {
        {[](const char *t) { return mime_decode_qp(t, 0); }, "caf=C3=A9 =\r\nok", "caf\xC3\xA9 ok"},
        {[](const char *t) { return mime_decode_qp(t, 1); }, "a_b=3F", "a b?"},
        {mime_decode_base64, "w6TDtsO8", "\xC3\xA4\xC3\xB6\xC3\xBC"},
    };
    for (const Case &c : cases) {
        // The decoders need only the input text, so the setup step returns a dummy value.
        sweep(
            c.input, [] { return 0; }, [&](int) { return c.decode(c.input); },
            [&](int, char *out, bool reached) {
                if (out) {
                    EXPECT_STREQ(out, c.expected);
                }
                EXPECT_TRUE(out || reached);
                slab_cbcontext_free(out, "test", __LINE__);
            });
    }
}

TEST_F(Exhaustion, HtmlToTextGivesNullOrSkipsTags) {
    const char *html = "<html><body><p>Hello <b>W&ouml;rld</b></p><br><style>p{}</style>"
                       "<div>x<span>y</span></div></body></html>";
    // The expected text comes from a run without a limit, so this test checks consistency under
    // failure and not the conversion itself.
    char *full = html_to_text(html);
    ASSERT_NE(full, nullptr);
    std::string expected = full;
    slab_cbcontext_free(full, "test", __LINE__);
    sweep(
        "html_to_text", [] { return 0; }, [&](int) { return html_to_text(html); },
        [&](int, char *out, bool reached) {
            // Under the limit the text may lack parts, so it is compared only when the limit was
            // not met. Otherwise just its length is bounded.
            if (!reached) {
                EXPECT_EQ(out ? std::string(out) : "", expected);
            }
            if (out) {
                EXPECT_LE(std::strlen(out), 4089u);
            }
            EXPECT_TRUE(out || reached);
            slab_cbcontext_free(out, "test", __LINE__);
        });
}

} // namespace

// ---- the whole pipeline ------------------------------------------------------

namespace {

// Messages of the corpus of different shapes: multipart with quoted-printable,
// base64 and HTML parts, encoded words, nested parts, broken boundaries and
// headers, 8-bit and unknown charsets.
constexpr const char *pipeline_messages[] = {
    "enmime/mail/quoted-printable-mime.raw",
    "ddeboer-imap/html_attachment.eml",
    "enmime/mail/html-mime-bad-unknown-charset-inline.raw",
    "ddeboer-imap/attachment_encoded_filename.eml",
    "php-mime-mail-parser/m0014",
    "mime4j/mimetools-testmsgs/double-bound.msg",
    "enmime/low-quality/bad-header-wrap.raw",
    "enmime/parts/multibase64.raw",
    "ddeboer-imap/mixed_filename.eml",
    "enmime/mail/non-mime-html.raw",
    "enmime/mail/attachment-only-inline-quoted-printable.raw",
    "mikel-mail/multi_charset/japanese.eml",
    "spamscope-mail-parser/mail_test_12",
};

// What the pipeline made of a message: the parse results, the header text as
// written, the message time and the body shown.
struct Pipeline {
    std::vector<int> results;
    std::string header;
    uint32_t time = 0;
    // Keeps a null body apart from an empty one, which would both read as an empty string in body.
    bool has_body = false;
    std::string body;
    int attachment = 0;
    bool operator==(const Pipeline &o) const {
        return results == o.results && header == o.header && time == o.time &&
               has_body == o.has_body && body == o.body && attachment == o.attachment;
    }
};

using support::Message;

// The pipeline's steps up to the body, under whatever memory limit is set; the
// record keeps the header and the body block for the check.
void run_pipeline(const Message &m, mime_message &record, std::vector<int> &results) {
    // The header is stored in the record before the null test, so finish_pipeline sees the outcome
    // either way. Without a header no line is parsed and results stays empty.
    mailhdr *h = mailhdr_alloc();
    record.header = h;
    if (!h) return;
    for (const std::string &line : m.header_lines) {
        // mailhdr_parseline takes writable text, so it works on a copy; comparing with the
        // original shows that any change was undone, on failure too.
        std::string copy = line;
        // Parsing goes on after a failed line, so later lines meet a header that already lacks
        // something.
        results.push_back(mailhdr_parseline(h, copy.data()));
        EXPECT_EQ(copy, line) << "the caller's line is restored";
    }
    mailhdr_mimedecode(h);
    mailhdr_compute_date(h);
    mime_decode_body(&record, 1, "");
}

// Reads what the pipeline made and releases the header and the body.
Pipeline finish_pipeline(mime_message &record, std::vector<int> results) {
    // Everything is copied into strings before the blocks are released, so the returned value owns
    // its data and can outlive the record.
    Pipeline r;
    r.results = std::move(results);
    if (record.header) {
        r.header = support::header_text(record.header);
        r.time = record.header->message_time;
        mailhdr_free(record.header);
    }
    r.has_body = record.body != nullptr;
    if (record.body) r.body = record.body;
    r.attachment = record.attachment;
    mime_free_buffer(&record.body);
    return r;
}

// The empty braces start the record with null pointers, which finish_pipeline relies on to tell
// what was made.
struct PipelineRun {
    mime_message record{};
    std::vector<int> results;
};

} // namespace

TEST_F(Exhaustion, WholePipelineOfCorpusMessages) {
    if (!support::have_corpus()) GTEST_SKIP() << support::no_corpus();
    for (const char *name : pipeline_messages) {
        const std::string path = support::corpus_dir() + "/" + name;
        // A missing corpus skips the test, but a single missing message in a present corpus fails
        // it.
        ASSERT_TRUE(std::ifstream(path)) << name;
        const Message message = support::split_message(support::read_file(path));

        PipelineRun unlimited;
        // The body must be a slab block, since finish_pipeline releases record.body with
        // mime_free_buffer.
        unlimited.record.body = slab_dstrdup(message.body.c_str(), "test", __LINE__);
        run_pipeline(message, unlimited.record, unlimited.results);
        const Pipeline full = finish_pipeline(unlimited.record, unlimited.results);
        // Guards the reference: a run without a body would make the later comparisons say little.
        ASSERT_TRUE(full.has_body) << name;

        sweep(
            name,
            [&] {
                auto run = std::make_unique<PipelineRun>();
                // The body is duplicated in the setup, not in the swept step, so the pipeline
                // starts with the full text in every run.
                run->record.body = slab_dstrdup(message.body.c_str(), "test", __LINE__);
                return run;
            },
            [&](std::unique_ptr<PipelineRun> &run) {
                run_pipeline(message, run->record, run->results);
                // The real outcome lies in the run object, so this value is a dummy that the check
                // ignores.
                return 0;
            },
            [&](std::unique_ptr<PipelineRun> &run, int, bool reached) {
                // Under the limit only the range of the parse results, 0 to -3, and the body
                // length are fixed; header, time and text may differ from the reference.
                for (int r : run->results) {
                    EXPECT_TRUE(r == 0 || r == -1 || r == -2 || r == -3) << name;
                }
                Pipeline pipeline = finish_pipeline(run->record, run->results);
                if (!reached) {
                    EXPECT_TRUE(pipeline == full) << name << ": result without a limit";
                }
                if (pipeline.has_body) {
                    EXPECT_LE(pipeline.body.size(), 4089u) << name;
                }
            });
    }
}
