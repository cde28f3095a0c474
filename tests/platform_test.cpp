// Tests of the host platform layer: allocator controls, string lists, line
// splitting, counted output buffers, shell patterns and address lists.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host_controls.h"
#include "support/exact_text.h"
#include "support/lines.h"
#include "support/sweep.h"

namespace {

// Drives each part of the layer through its C calls and compares results with tables, generated
// texts or count snapshots. The helpers turn lists into something comparable: list_of builds a
// list by repeated appends from a null head, joined_lines flattens one to a string, and
// expect_addresses checks parsed addresses in order. Allocation counts and the forced-failure
// setting persist between calls, so tests measure counts against a starting value and turn
// failures off again before going on. Lists and blocks belong to the test that got them, which
// frees them on success and failure paths alike.
stringlist *list_of(const std::vector<std::string> &texts) {
    stringlist *list = nullptr;
    for (const std::string &t : texts) EXPECT_GE(stringlist_append_string(&list, t.c_str()), 0);
    return list;
}

// ---- Allocator ----

TEST(Slab, FailAfterCountsSuccessesThenFailsUntilTurnedOff) {
    // Counts are compared with this snapshot and not with zero, so blocks that are already alive
    // do not matter.
    long start = slab_test_live_blocks();
    // With 2, the allocations for a and b succeed, then c and d fail. After the switch-off e
    // succeeds, so three blocks are live.
    slab_test_fail_after(2);
    void *a = slab_dmalloc(8, "test", __LINE__);
    char *b = slab_dstrdup("x", "test", __LINE__);
    void *c = slab_dcalloc(1, 8, "test", __LINE__);
    void *d = slab_dmalloc(1, "test", __LINE__);
    slab_test_fail_after(-1);
    void *e = slab_dmalloc(1, "test", __LINE__);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(d, nullptr) << "failures go on until turned off";
    EXPECT_NE(e, nullptr);
    EXPECT_EQ(slab_test_live_blocks(), start + 3);
    for (void *block : {a, static_cast<void *>(b), e}) slab_cbcontext_free(block, "test", __LINE__);
    // Freeing null is accepted and must leave the live count alone, which the next check confirms.
    slab_cbcontext_free(nullptr, "test", __LINE__);
    EXPECT_EQ(slab_test_live_blocks(), start);

    slab_test_fail_after(0);
    EXPECT_EQ(slab_dmalloc(1, "test", __LINE__), nullptr) << "0: the very next allocation fails";
    // The setting outlives the call that set it, so leaving it on would make later allocations
    // fail too.
    slab_test_fail_after(-1);
}

TEST(Slab, FailedReallocLeavesTheOldBlock) {
    long start = slab_test_live_blocks();
    char *block = slab_dstrdup("kept text", "test", __LINE__);
    ASSERT_NE(block, nullptr);
    slab_test_fail_after(0);
    // The null result is not assigned to block: after a failed realloc the caller still owns the
    // old block, and overwriting the pointer would lose it.
    EXPECT_EQ(slab_drealloc(block, 4096, "test", __LINE__), nullptr);
    slab_test_fail_after(-1);
    EXPECT_STREQ(block, "kept text");
    // The failed call neither frees the old block nor counts a new one, so exactly one block more
    // than at the start is live.
    EXPECT_EQ(slab_test_live_blocks(), start + 1);
    block = static_cast<char *>(slab_drealloc(block, 4096, "test", __LINE__));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "kept text");
    slab_cbcontext_free(block, "test", __LINE__);
    EXPECT_EQ(slab_test_live_blocks(), start);
}

TEST(Slab, RefusesOverflowingSizes) {
    // The product of count and size does not fit size_t, so the call must refuse it and not
    // allocate a wrapped size.
    EXPECT_EQ(slab_dcalloc(SIZE_MAX / 2, 4, "test", __LINE__), nullptr);
    // This size itself fits size_t, but only 8 more bytes could be added to it before the sum
    // wraps.
    EXPECT_EQ(slab_dmalloc(SIZE_MAX - 8, "test", __LINE__), nullptr);
    // The limit of 3 counts text bytes only; the copy gets its own terminator after "abc".
    char *copy = slab_dstrndup("abcdef", 3, "test", __LINE__);
    EXPECT_STREQ(copy, "abc");
    slab_cbcontext_free(copy, "test", __LINE__);
}

// Blocks of every size class and beyond keep their bytes through growing and
// shrinking, and the counts follow each request exactly.
TEST(Slab, ReallocAcrossSizesKeepsBytesAndCounts) {
    long blocks = slab_test_live_blocks();
    size_t bytes = slab_test_live_bytes();
    // The order mixes small steps over 16 and 512 with large jumps both ways, such as 4096 to 3
    // and 70000 to 40.
    const size_t sizes[] = {0, 1, 16, 17, 100, 512, 513, 4096, 3, 511, 70000, 40};
    auto *block = static_cast<unsigned char *>(slab_dmalloc(1, "test", __LINE__));
    ASSERT_NE(block, nullptr);
    block[0] = 0xA5;
    size_t size = 1;
    for (size_t next : sizes) {
        block = static_cast<unsigned char *>(slab_drealloc(block, next, "test", __LINE__));
        // Null is tolerated only for a request of 0 bytes. The count check below still expects one
        // live block after such a request.
        ASSERT_TRUE(block || next == 0);
        // Only the bytes common to both sizes must survive: going from 4096 to 3 checks 3 bytes,
        // going from 512 to 513 checks 512.
        for (size_t i = 0; i < std::min(size, next); ++i)
            ASSERT_EQ(block[i], static_cast<unsigned char>(0xA5 + i)) << size << " -> " << next;
        // The pattern is written over the whole new size because grown bytes have no known
        // content. The cast wraps it modulo 256, so byte 91 holds 0xA5 + 91 = 256, stored as 0.
        for (size_t i = 0; i < next; ++i) block[i] = static_cast<unsigned char>(0xA5 + i);
        size = next;
        EXPECT_EQ(slab_test_live_blocks(), blocks + 1);
        EXPECT_EQ(slab_test_live_bytes(), bytes + size);
    }
    // The reset comes before the free so that the peak restarts from the present level. The last
    // size is 40, so the peak must stay at bytes + 40 after the block is gone.
    slab_test_reset_peak();
    slab_cbcontext_free(block, "test", __LINE__);
    EXPECT_EQ(slab_test_live_blocks(), blocks);
    EXPECT_EQ(slab_test_live_bytes(), bytes);
    EXPECT_EQ(slab_test_peak_bytes(), bytes + size);
}

// Blocks made on one thread and freed on another leave the counts as they
// were, and the freed slots serve later requests.
TEST(Slab, BlocksFreedOnAnotherThread) {
    long blocks = slab_test_live_blocks();
    std::vector<void *> made(1000);
    std::thread maker([&] {
        // Sizes run from 0 to 699 and start over. Indexes 0 and 700 ask for 0 bytes, and these
        // must count as blocks too for the total of 1000 to hold.
        for (size_t i = 0; i < made.size(); ++i) made[i] = slab_dmalloc(i % 700, "test", __LINE__);
    });
    // The join has to come before made is read: it ensures that the thread has finished and that
    // its writes are visible here.
    maker.join();
    EXPECT_EQ(slab_test_live_blocks(), blocks + 1000);
    for (void *block : made) slab_cbcontext_free(block, "test", __LINE__);
    EXPECT_EQ(slab_test_live_blocks(), blocks);
    void *again = slab_dmalloc(30, "test", __LINE__);
    EXPECT_NE(again, nullptr);
    slab_cbcontext_free(again, "test", __LINE__);
}

// ---- String lists ----

TEST(Stringlist, AppendCopyJoinFree) {
    stringlist *list = nullptr;
    // A successful append returns the index of the new entry, so three appends give 0, 1 and 2. An
    // empty text is an entry like the others, while a null text or null list address gives a
    // negative result.
    EXPECT_EQ(stringlist_append_string(&list, "a"), 0);
    EXPECT_EQ(stringlist_append_string(&list, ""), 1);
    EXPECT_EQ(stringlist_append_string(&list, "c"), 2);
    EXPECT_LT(stringlist_append_string(&list, nullptr), 0);
    EXPECT_LT(stringlist_append_string(nullptr, "x"), 0);
    stringlist *copy = stringlist_copy(list);
    ASSERT_NE(copy, nullptr);
    // Pointers are compared here, not contents: equal addresses would mean that both lists share
    // one text, which the two frees below would then release twice.
    EXPECT_NE(copy->text, list->text) << "a deep copy";
    EXPECT_EQ(support::lines_of(copy), support::lines_of(list));

    // Empty entries keep their separators, as in "a,,c". A null separator works like an empty one,
    // and a null list joins to an empty string that still has to be freed.
    struct Case {
        stringlist *list;
        const char *separator;
        const char *expected;
    } cases[] = {{list, ",", "a,,c"}, {list, "", "ac"}, {nullptr, ",", ""}, {list, nullptr, "ac"}};
    for (const Case &c : cases) {
        char *joined = stringlist_join(c.list, c.separator);
        EXPECT_STREQ(joined, c.expected) << (c.separator ? c.separator : "null");
        slab_cbcontext_free(joined, "test", __LINE__);
    }
    EXPECT_EQ(stringlist_copy(nullptr), nullptr);
    // The free takes the address of the head and sets it to null, which is why the second call on
    // the same variable is harmless.
    stringlist_free(&list);
    stringlist_free(&copy);
    EXPECT_EQ(list, nullptr);
    stringlist_free(&list);
    stringlist_free(nullptr);
}

TEST(Stringlist, ExhaustedMemory) {
    // The list is built before the sweeps start, so each callback allocates only for the operation
    // under test.
    stringlist *list = list_of({"one", "two", "three"});
    support::sweep_until_done("copy", [&] {
        stringlist *copy = stringlist_copy(list);
        // The callback's result says whether the operation succeeded. A copy is either null or
        // complete, which the comparison below checks.
        bool done = copy != nullptr;
        if (done) {
            EXPECT_EQ(support::lines_of(copy), support::lines_of(list));
        }
        // This runs after a failed copy as well, relying on the free accepting a null head.
        stringlist_free(&copy);
        return done;
    });
    support::sweep_until_done("join", [&] {
        char *joined = stringlist_join(list, ",");
        bool done = joined != nullptr;
        if (done) {
            EXPECT_STREQ(joined, "one,two,three");
        }
        slab_cbcontext_free(joined, "test", __LINE__);
        return done;
    });
    support::sweep_until_done("append", [&] {
        stringlist *grown = nullptr;
        int first = stringlist_append_string(&grown, "one");
        int second = first < 0 ? -1 : stringlist_append_string(&grown, "two");
        // A failed first append leaves 0 entries, and the second is then not tried. A failed
        // second leaves 1, and two successes leave 2.
        size_t expected = first < 0 ? 0 : second < 0 ? 1 : 2;
        EXPECT_EQ(support::lines_of(grown).size(), expected) << "a failed append leaves the list";
        stringlist_free(&grown);
        return second >= 0;
    });
    stringlist_free(&list);
}

// ---- Line splitting ----

std::string joined_lines(const stringlist *list) {
    // A bar goes in front of each line once text is non-empty, so "hello" and " world" become
    // "hello| world". A null list gives an empty string.
    std::string text;
    for (const std::string &line : support::lines_of(list))
        text += (text.empty() ? "" : "|") + line;
    return text;
}

TEST(StringlistFmt, DegenerateCallsGiveNoList) {
    EXPECT_EQ(stringlist_fmt_keep_spaces(nullptr, 76), nullptr);
    EXPECT_EQ(stringlist_fmt_keep_spaces("", 76), nullptr);
    EXPECT_EQ(stringlist_fmt_keep_spaces("abc", 0), nullptr);
    EXPECT_EQ(stringlist_fmt_keep_spaces("abc", -5), nullptr);
}

// Widths count bytes, and a break goes before the last white space run that starts inside the
// window, but not at the very start of a line, which would leave it empty. For "ab cdefghijk" at
// 4, the window "ab c" breaks before the blank; the next line starts with that blank, finds no
// other, and is cut at 4 bytes as " cde".
TEST(StringlistFmt, BreaksBeforeWhiteSpace) {
    // A cut moves back to the start of a multibyte sequence if that leaves a non-empty line. In
    // "a\xe2\x82\xac" at width 2 the first line is just "a"; the three-byte sequence alone is
    // wider than the line, so it is cut after two bytes.
    struct Case {
        const char *text;
        int width;
        const char *lines; // joined with "|"
        const char *note;
    } cases[] = {
        {"a", 1, "a", "one byte"},
        {"hello world", 76, "hello world", "fits"},
        {"hello world", 11, "hello world", "fits exactly"},
        {"hello world", 10, "hello| world", "break before the blank"},
        {"aa bb cc dd", 6, "aa bb| cc dd", "last blank inside the window"},
        {"aaa   bbb", 6, "aaa|   bbb", "the whole run begins the next line"},
        {"aaa\t\r\nbbb", 6, "aaa|\t\r\nbbb", "tab, CR, LF are white space"},
        {"aaa     bbb", 5, "aaa|     |bbb", "a run wider than the line is cut"},
        {"a        b", 3, "a|   |   |  b", "a run wider than the line"},
        {"abcdefghij", 4, "abcd|efgh|ij", "a long word is cut at width"},
        {"ab cdefghijk", 4, "ab| cde|fghi|jk", "cut only where it must"},
        {"  lead", 3, "  l|ead", "leading white space stays on the first line"},
        {"\xc3\xa4\xc3\xb6\xc3\xbc", 3, "\xc3\xa4|\xc3\xb6|\xc3\xbc", "no cut inside a sequence"},
        {"a\xe2\x82\xac", 2, "a|\xe2\x82|\xac", "a sequence wider than the line"},
        {"\x80\x80\x80\x80", 2, "\x80\x80|\x80\x80", "stray continuation bytes progress"},
        {"x \xe2\x82\xac\xe2\x82\xac", 4, "x| \xe2\x82\xac|\xe2\x82\xac", "blank, then sequences"},
    };
    for (const Case &c : cases) {
        stringlist *list = stringlist_fmt_keep_spaces(c.text, c.width);
        EXPECT_EQ(joined_lines(list), c.lines) << c.note;
        stringlist_free(&list);
    }
}

// The rules every split must keep, for many texts and widths.
TEST(StringlistFmt, LinesAreBoundedAndConcatenateToTheText) {
    const std::string pieces[] = {"word",         " ", "\t",   "  ", "\xc3\xa4",
                                  "\xe2\x82\xac", "x", "\r\n "};
    // The fixed seed makes the sequence of texts the same in every run, so a failure can be
    // repeated.
    unsigned seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = 0; i < 40; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The index comes from bit 16 upwards because the low bits of such a generator repeat
            // after few steps. The 8 is the number of pieces and must change with the array.
            text += pieces[(seed >> 16) % 8];
        }
        // Widths cycle from 1 to 20: round 19 gives 20 and round 20 gives 1 again.
        int width = 1 + round % 20;
        stringlist *list = stringlist_fmt_keep_spaces(text.c_str(), width);
        std::string again;
        for (const std::string &line : support::lines_of(list)) {
            EXPECT_FALSE(line.empty());
            EXPECT_LE(line.size(), static_cast<size_t>(width)) << text;
            // A UTF-8 continuation byte has the top bits 10, so masking with 0xC0 leaves 0x80:
            // 0xA4 gives 0x80, the lead byte 0xC3 gives 0xC0.
            bool continuation = (static_cast<unsigned char>(line[0]) & 0xC0) == 0x80;
            // The longest sequence among the pieces has 3 bytes, so from width 3 on each one fits
            // a line and a line must not begin inside one. Narrower lines may have to cut.
            if (width >= 3) {
                EXPECT_FALSE(continuation) << "width " << width << ": " << text;
            }
            again += line;
        }
        EXPECT_EQ(again, text) << width;
        stringlist_free(&list);
    }
}

TEST(StringlistFmt, ExhaustedMemory) {
    const char *text = "Re: a subject that is long enough to need three lines of twenty";
    support::sweep_until_done("fmt_keep_spaces", [&] {
        stringlist *list = stringlist_fmt_keep_spaces(text, 20);
        // The text is not empty and the width is positive, so null can only mean a failed
        // allocation.
        bool done = list != nullptr;
        if (done) {
            // The first window of 20 bytes ends in the middle of " is", so the first line is "Re:
            // a subject that" with 18 bytes. Continuing this way takes 4 lines, and a list cut
            // short by a failure would have fewer.
            EXPECT_EQ(support::lines_of(list).size(), 4u);
        }
        stringlist_free(&list);
        return done;
    });
}

TEST(StringlistFmt, HostileTextsAreSplitQuickly) {
    // Megabyte texts, lines of 1000: a split that rescans lines would crawl.
    const size_t n = 1 << 20;
    // The counts follow from n = 1048576: 1048 lines of 1000 bytes and one of 576 make 1049.
    struct Case {
        std::string text;
        size_t lines;
    } cases[] = {
        {std::string(n, ' '), 1049},
        {std::string(n, 'a'), 1049},
        {std::string(n, '\x80'), 1049},
        {std::string(n / 2, 'a') + std::string(n / 2, ' '),
         1050}, // 524 full lines and one of 288 bytes of "a", 525 of blanks
    };
    for (const Case &c : cases) {
        support::ExactText exact(c.text);
        stringlist *list = stringlist_fmt_keep_spaces(exact.get(), 1000);
        EXPECT_EQ(support::lines_of(list).size(), c.lines) << c.text.substr(0, 1) << c.text.back();
        stringlist_free(&list);
    }
}

// ---- Counted output buffers ----

// A buffer writing into a memory stream, and the text the stream received.
struct Captured {
    Captured() : stream(open_memstream(&bytes, &size)) {}
    // The stream is closed first because closing may still write to the memory block. The block
    // itself comes from malloc and stays with the caller, so it is freed afterwards.
    ~Captured() {
        if (stream) std::fclose(stream);
        std::free(bytes);
    }
    // A copy would close the same stream and free the same block again, and the stream keeps the
    // addresses of this object's own members.
    Captured(const Captured &) = delete;
    Captured &operator=(const Captured &) = delete;
    std::string text() {
        // The stream updates bytes and size only on a flush or close, so without the flush the
        // text could be stale or missing.
        std::fflush(stream);
        return std::string(bytes, size);
    }
    char *bytes = nullptr;
    size_t size = 0;
    // This member must stay after bytes and size. Members are initialized in declaration order, so
    // their defaults are set before open_memstream receives their addresses.
    FILE *stream;
};

TEST(Cbuf, CollectsAndWritesOnClose) {
    Captured out;
    // The 16 does not cap the text: 8 + 5 + 10000 bytes are accepted below.
    cbuf *buffer = cbuf_alloc(0, out.stream, -1, -1, 16, 0);
    ASSERT_NE(buffer, nullptr);
    cbuf_describe(buffer, "a name much longer than the thirty-one bytes kept for it");
    std::string long_text(10000, 'z');
    // The result is the length of this one text, not a running total: 8 for "Subject:", then 5 for
    // the next call.
    EXPECT_EQ(cbuf_printf(buffer, "%s:", "Subject"), 8);
    EXPECT_EQ(cbuf_printf(buffer, " %s\r\n", "Hi"), 5);
    EXPECT_EQ(cbuf_printf(buffer, "%s", ""), 0);
    EXPECT_EQ(cbuf_printf(buffer, "%s", long_text.c_str()), 10000);
    EXPECT_EQ(out.text(), "") << "nothing is written before cbuf_close";
    // Closing writes the text out but does not release the buffer, which is used and closed once
    // more before cbuf_free.
    cbuf_close(buffer);
    EXPECT_EQ(out.text(), "Subject: Hi\r\n" + long_text);
    EXPECT_EQ(cbuf_printf(buffer, "%d", 42), 2);
    cbuf_close(buffer);
    EXPECT_EQ(out.text(), "Subject: Hi\r\n" + long_text + "42") << "a close empties the buffer";
    cbuf_free(buffer);
}

TEST(Cbuf, CountsWithoutTargetAndKeepsItsLimit) {
    cbuf *counter = cbuf_alloc(0, nullptr, -1, -1, 8192, 0);
    ASSERT_NE(counter, nullptr);
    // The snapshot is taken after cbuf_alloc, so the buffer's own storage is not mistaken for kept
    // text.
    long blocks = slab_test_live_blocks();
    EXPECT_EQ(cbuf_printf(counter, "%s", std::string(100000, 'x').c_str()), 100000);
    EXPECT_EQ(slab_test_live_blocks(), blocks) << "no text kept without a target";
    cbuf_close(counter);
    cbuf_free(counter);

    // The fourth argument is the limit, here 10. After 6 bytes, 5 more would make 11 and are
    // refused, while 4 more make exactly 10 and fit.
    cbuf *limited = cbuf_alloc(0, nullptr, -1, 10, 0, 0);
    ASSERT_NE(limited, nullptr);
    EXPECT_EQ(cbuf_printf(limited, "%s", "123456"), 6);
    EXPECT_LT(cbuf_printf(limited, "%s", "12345"), 0) << "beyond the limit";
    EXPECT_EQ(cbuf_printf(limited, "%s", "1234"), 4) << "a refused text takes no room";
    cbuf_free(limited);

    // A null buffer gives a negative count here, and the three calls after it must simply return.
    EXPECT_LT(cbuf_printf(nullptr, "x"), 0);
    cbuf_describe(nullptr, "x");
    cbuf_close(nullptr);
    cbuf_free(nullptr);
}

TEST(Cbuf, ExhaustedMemory) {
    support::sweep_until_done("cbuf", [&] {
        Captured out;
        cbuf *buffer = cbuf_alloc(0, out.stream, -1, -1, 8, 0);
        if (!buffer) return false;
        int first = cbuf_printf(buffer, "%s", "0123456789");
        // The second text is tried even if the first failed, so the stream may end up with either
        // text, both or neither.
        int second = cbuf_printf(buffer, "%s", std::string(100, 'y').c_str());
        cbuf_close(buffer);
        cbuf_free(buffer);
        // A text is stored whole or refused; a count in between would mean that part of it was
        // kept.
        EXPECT_TRUE(first == 10 || first < 0);
        EXPECT_TRUE(second == 100 || second < 0);
        std::string expected =
            (first > 0 ? "0123456789" : "") + std::string(second > 0 ? 100 : 0, 'y');
        // The stream belongs to out and not to the buffer, so it can still be read after
        // cbuf_free.
        EXPECT_EQ(out.text(), expected) << "exactly the texts reported as stored";
        return first > 0 && second > 0;
    });
}

// ---- Shell patterns ----

TEST(Shcasematch, GlobsIgnoringCase) {
    // The star also matches a slash and a leading dot, so these are plain text patterns without
    // the special rules for paths. A question mark needs one character, hence "hello?" fails on
    // "Hello", and a backslash makes the star literal.
    struct Case {
        const char *text;
        const char *pattern;
        bool match;
    } cases[] = {
        {"Hello World", "hello*", true},
        {"Hello World", "*WORLD", true},
        {"Hello", "h?llo", true},
        {"Hello", "h[a-f]llo", true},
        {"Hello", "h[!e]llo", false},
        {"Hello", "hello?", false},
        {"a/b", "a*b", true},
        {".hidden", "*hidden", true},
        {"*star", "\\*STAR", true},
        {"xstar", "\\*star", false},
        {"", "*", true},
        {"", "", true},
        {"x", "", false},
        {"\xc3\x84", "\xc3\x84", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shcasematch(c.text, c.pattern) != 0, c.match) << c.text << " ~ " << c.pattern;
    // Null on either side counts as no match, even against a star that matches the empty text.
    EXPECT_EQ(shcasematch(nullptr, "*"), 0);
    EXPECT_EQ(shcasematch("x", nullptr), 0);
}

// ---- Address lists ----

size_t count(const mailaddr *list) {
    size_t n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

// Checks that list holds, in order, the addresses written plainly in
// expected (local@domain, or a bare local part).
void expect_addresses(mailaddr *list, const std::vector<const char *> &expected, const char *note) {
    // This check also guards the loop, which steps through node once per expected address. A
    // failing ASSERT leaves only this helper, so the calling test goes on to its next case.
    ASSERT_EQ(count(list), expected.size()) << note;
    mailaddr *node = list;
    for (const char *plain : expected) {
        // The expected text goes through the same parser, so it must be in plain form and yield
        // exactly one address.
        mailaddr *want = mailaddr_parse(plain);
        ASSERT_EQ(count(want), 1u) << plain;
        // The result 2 stands for local part and domain both agreeing. Both argument orders are
        // tried because either side may be the parsed list.
        EXPECT_EQ(mailaddr_match(node, want), 2) << note << ": " << plain;
        EXPECT_EQ(mailaddr_match(want, node), 2) << note << ": " << plain;
        mailaddr_free(&want);
        node = node->next;
    }
}

struct AddressCase {
    const char *text;
    std::vector<const char *> addresses;
    const char *note;
};

void check_address_cases(const std::vector<AddressCase> &cases) {
    for (const AddressCase &c : cases) {
        // The copy lives until the end of the loop body, so it outlasts the list parsed from it.
        support::ExactText text(c.text);
        mailaddr *list = mailaddr_parse(text.get());
        expect_addresses(list, c.addresses, c.note);
        mailaddr_free(&list);
        EXPECT_EQ(list, nullptr);
    }
}

TEST(Mailaddr, ReadsAddressLists) {
    check_address_cases({
        {"a@b.example", {"a@b.example"}, "plain address"},
        {"Jo Doe <jo@x.example>", {"jo@x.example"}, "display name"},
        {"\"Doe, Jo\" <jo@x.example>, b@y", {"jo@x.example", "b@y"}, "comma in a quoted name"},
        {"\"a\\\"b\" <q@x>", {"q@x"}, "escaped quote in a name"},
        {"jo@x (Jo (the (first))) , b@y", {"jo@x", "b@y"}, "nested comment"},
        {"(c) jo (d) @ (e) x (f) . (g) org", {"jo@x.org"}, "comments everywhere"},
        {"Friends: a@x, b@y;, c@z", {"a@x", "b@y", "c@z"}, "group"},
        {"undisclosed-recipients:;, d@e", {"d@e"}, "empty group"},
        {"<@r1,@r2:u@h>", {"u@h"}, "obsolete route"},
        {"Name <@r1:u@h>", {"u@h"}, "route after a name"},
        {"\"john smith\"@x", {"\"john smith\"@x"}, "quoted local part"},
        {"a.b.c@[192.0.2.1]", {"a.b.c@[192.0.2.1]"}, "domain literal"},
        {"first . last @ x", {"first.last@x"}, "white space inside"},
        {"root", {"root"}, "bare local part"},
        {"<root>, first.last", {"root", "first.last"}, "bare local parts"},
        {",,a@b,,;c@d,", {"a@b", "c@d"}, "empty members"},
        {"J. R. Doe <jrd@x>", {"jrd@x"}, "dots in a name"},
        {"Re: x <a@b>", {"a@b"}, "unquoted colon in a name reads as a group"},
        {"\xc3\x84rger <\xc3\xa4@x>", {"\xc3\xa4@x"}, "UTF-8"},
    });
}

// Reading resumes at the next comma after bad input: in "a@b junk <x@y>, c@d" the first address
// stands, the rest up to the comma is dropped, and c@d is read. Two bare words give no address,
// although a single one does. An unclosed quote takes in commas and @ signs up to the end as one
// local part.
TEST(Mailaddr, BrokenInput) {
    check_address_cases({
        {"", {}, "empty"},
        {"   (only a comment)  ", {}, "no address"},
        {"John Smith", {}, "a name without address"},
        {"<>", {}, "empty angle address"},
        {"@host", {}, "no local part"},
        {"<@host>", {}, "route only"},
        {"\"\"@x", {}, "empty quoted local part"},
        {"...", {}, "dots only"},
        {"a@b junk <x@y>, c@d", {"a@b", "c@d"}, "junk after an address"},
        {"> ) ] \\ , c@d", {"c@d"}, "stray specials"},
        {"Jo <jo@x", {"jo@x"}, "missing >"},
        {"\"unclosed, a@b", {"\"unclosed, a@b\""}, "unclosed quote runs to the end"},
        {"jo@x (unclosed, a@b", {"jo@x"}, "unclosed comment"},
        {"jo@[unclosed, a@b", {"jo@[unclosed, a@b"}, "unclosed domain literal"},
        {"\"a\\", {"\"a\\\\\""}, "backslash before the end"},
        {"(\\", {}, "backslash in a comment before the end"},
    });
}

TEST(Mailaddr, MatchComparesLocalPartAndDomainIgnoringAsciiCase) {
    mailaddr *list = mailaddr_parse("A <Jo@Example.ORG>, root, b@c");
    // Quotes are not part of the comparison, so "JO" in quotes equals jo. A bare local part
    // matches only another bare one: neither root@c nor b finds a partner in the list.
    struct Case {
        const char *address;
        int result;
    } cases[] = {
        {"jo@example.org", 2},
        {"\"JO\"@EXAMPLE.org", 2},
        {"ROOT", 2},
        {"b@C", 2},
        {"jo@example.com", 0},
        {"root@c", 0},
        {"b", 0},
        {"j@example.org", 0},
    };
    for (const Case &c : cases) {
        mailaddr *one = mailaddr_parse(c.address);
        ASSERT_NE(one, nullptr) << c.address;
        // The second argument is searched beyond its head: b@C matches the third address in the
        // list.
        EXPECT_EQ(mailaddr_match(one, list), c.result) << c.address;
        mailaddr_free(&one);
    }
    // These two local parts are the upper and lower case form of one non-ASCII letter and differ
    // in their second byte.
    mailaddr *upper = mailaddr_parse("\xc3\x84@c");
    mailaddr *lower = mailaddr_parse("\xc3\xa4@c");
    EXPECT_EQ(mailaddr_match(upper, lower), 0) << "only ASCII case is ignored";
    EXPECT_EQ(mailaddr_match(nullptr, list), 0);
    EXPECT_EQ(mailaddr_match(list, nullptr), 0);
    for (mailaddr **l : {&list, &upper, &lower}) mailaddr_free(l);
    mailaddr_free(nullptr);
}

TEST(Mailaddr, ExhaustedMemory) {
    const char *text = "Jo <jo@x>, team: a@b, (c) c@d;, root";
    support::sweep_until_done("mailaddr_parse", [&] {
        mailaddr *list = mailaddr_parse(text);
        bool done = list != nullptr;
        if (done) {
            // The four are jo@x, the group members a@b and c@d, and root. Fewer would mean that a
            // failed allocation had been passed off as success.
            EXPECT_EQ(count(list), 4u);
        }
        mailaddr_free(&list);
        return done;
    });
}

TEST(Mailaddr, HostileTextsAreReadQuickly) {
    // At this length, work that grows with the square of the text would take about 10^12 steps,
    // which shows in the run time.
    const size_t n = 1 << 20;
    std::string commented = std::string(n, '(');
    std::string many;
    // Each piece has 8 bytes, so n / 8 = 131072 of them fill n bytes. The comma after the last one
    // adds no address.
    for (size_t i = 0; i < n / 8; ++i) many += "a@b.cd, ";
    struct Case {
        std::string text;
        size_t addresses;
    } cases[] = {
        {commented, 0},
        {std::string(n, '<'), 0},
        {std::string(n, ':'), 0},
        {std::string(n, '"'), 0},
        {std::string(n, '.') + "@x", 1},
        {"<@" + std::string(n, ',') + ":u@h>", 1},
        {many, n / 8},
    };
    for (const Case &c : cases) {
        support::ExactText text(c.text);
        mailaddr *list = mailaddr_parse(text.get());
        EXPECT_EQ(count(list), c.addresses) << c.text.substr(0, 16);
        mailaddr_free(&list);
    }
}

} // namespace
