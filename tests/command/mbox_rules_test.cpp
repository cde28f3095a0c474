// The mailbox rules of the command (envelope lines, Content-Length, ">From "
// quoting), each case run through both splitters: the one of a stream, on
// a file read whole and on a pipe read as the bytes come, and the one of a
// mapped file in parts.  A fault in a rule they share shows in all of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "mailbox.h"
#include "mbox_rules.h"
#include "parts.h"

namespace {

constexpr uint64_t kNoLimit = uint64_t(1) << 40;

const std::string kFromA = "From a@example.org Mon Jan  1 10:00:00 2024\n";
const std::string kFromB = "From b@example.org Tue Jan  2 11:30:00 2024\n";
const std::string kInner = "From z@example.org Thu Jan  4 12:00:00 2024\n";

// The text of a message as decoding reads it: where the splitter says
// quoting may be in it, one ">" left out of each line but the first that
// begins with ">"s and "From ".  Written here with a pattern of its own.
std::string as_decoded(const tool::StoredMessage &message) {
    std::string text(message.text, message.size);
    if (!message.quoted) return text;
    std::string::size_type first = text.find('\n');
    if (first == std::string::npos) return text;
    static const std::regex quoted("(^|\n)>(>*From )");
    return text.substr(0, first) + std::regex_replace(text.substr(first), quoted, "$1$2");
}

// What a splitter delivered: each message's decoded text, or its error.
struct Split {
    std::vector<std::string> messages;
    bool numbered = true; // numbered 1, 2, ... in order
};

void collect(Split &split, tool::StoredMessage &message) {
    split.numbered = split.numbered && message.number == long(split.messages.size()) + 1;
    split.messages.push_back(message.error.empty() ? as_decoded(message)
                                                   : "error: " + message.error);
}

std::string temp_file(const std::string &text) {
    std::string path = ::testing::TempDir() + "mbox_rules_XXXXXX";
    int fd = mkstemp(&path[0]);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    close(fd);
    return path;
}

Split split_file(const std::string &mbox) {
    Split split;
    std::string path = temp_file(mbox);
    std::string error = tool::read_mailbox(
        path, kNoLimit, [&](tool::StoredMessage &message) { collect(split, message); });
    EXPECT_EQ(error, "");
    unlink(path.c_str());
    return split;
}

// Through a pipe the splitter gets the bytes as they are written: the
// writer writes them in pieces of an odd size, so that what the splitter
// has read ends anywhere in a line.
Split split_pipe(const std::string &mbox) {
    Split split;
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    std::thread writer([&] {
        constexpr size_t kPiece = 4093;
        for (size_t at = 0; at < mbox.size(); at += kPiece)
            if (write(ends[1], mbox.data() + at, std::min(kPiece, mbox.size() - at)) < 0) break;
        close(ends[1]);
    });
    std::string path = "/dev/fd/" + std::to_string(ends[0]);
    std::string error = tool::read_mailbox(
        path, kNoLimit, [&](tool::StoredMessage &message) { collect(split, message); });
    writer.join();
    close(ends[0]);
    EXPECT_EQ(error, "");
    return split;
}

// The parts read one after the other on this thread, as workers take them.
Split split_parts(const std::string &mbox) {
    Split split;
    const std::string source = "parts";
    tool::MboxParts parts(mbox.c_str(), mbox.size(), 0, source, kNoLimit, nullptr);
    tool::PartReader reader;
    for (size_t part = 0; part < parts.parts(); ++part)
        reader.read(parts, part, [&](tool::StoredMessage &message) { collect(split, message); });
    return split;
}

struct Splitter {
    const char *name;
    Split (*split)(const std::string &);
};
const Splitter kSplitters[] = {
    {"stream from a file", split_file},
    {"stream from a pipe", split_pipe},
    {"parts", split_parts},
};

struct Case {
    const char *note;
    std::string mbox;
    std::vector<std::string> messages;
};

std::string counted(const std::string &envelope, size_t count, const std::string &body) {
    return envelope + "Content-Length: " + std::to_string(count) + "\n\n" + body;
}

const std::string kBodyWithInner = "first\n\n" + kInner + "inside\n";

const std::vector<Case> &cases() {
    static const std::vector<Case> table = {
        {"two messages, the empty line between them belongs to neither",
         kFromA + "Subject: one\n\nbody one\n\n" + kFromB + "Subject: two\n\nbody two\n",
         {kFromA + "Subject: one\n\nbody one\n", kFromB + "Subject: two\n\nbody two\n"}},
        {"an envelope line after a line of text stays in its message",
         kFromA + "\nsee below\n" + kInner + "\n" + kFromB + "\nb\n",
         {kFromA + "\nsee below\n" + kInner, kFromB + "\nb\n"}},
        {"a From line of another form after an empty line stays",
         kFromA + "\ntext\n\nFrom the start, it was odd.\n\n" + kFromB + "\nb\n",
         {kFromA + "\ntext\n\nFrom the start, it was odd.\n", kFromB + "\nb\n"}},
        {"CR LF line ends",
         "From a@example.org Mon Jan  1 10:00:00 2024\r\nSubject: one\r\n\r\nbody\r\n\r\n"
         "From b@example.org Tue Jan  2 11:30:00 2024\r\nSubject: two\r\n\r\nb\r\n",
         {"From a@example.org Mon Jan  1 10:00:00 2024\r\nSubject: one\r\n\r\nbody\r\n",
          "From b@example.org Tue Jan  2 11:30:00 2024\r\nSubject: two\r\n\r\nb\r\n"}},
        {"quoted From lines lose one >, other lines keep theirs",
         kFromA + "\n>From the start\n>>From here\n> From there\n>Fromage\n\n" + kFromB + "\nb\n",
         {kFromA + "\nFrom the start\n>From here\n> From there\n>Fromage\n", kFromB + "\nb\n"}},
        {"a quoted line that looks like an envelope is no envelope",
         kFromA + "\nx\n\n>" + kInner + "y\n",
         {kFromA + "\nx\n\n" + kInner + "y\n"}},
        {"a count that holds keeps an envelope line inside the body",
         counted(kFromA, kBodyWithInner.size(), kBodyWithInner) + "\n" + kFromB + "\nb\n",
         {counted(kFromA, kBodyWithInner.size(), kBodyWithInner), kFromB + "\nb\n"}},
        {"a count that ends at an envelope line begins a message without an empty line",
         counted(kFromA, 2, "x\n") + kFromB + "\nb\n",
         {counted(kFromA, 2, "x\n"), kFromB + "\nb\n"}},
        {"a count without the last line end before the next envelope line holds",
         counted(kFromA, kBodyWithInner.size() - 1, kBodyWithInner) + kFromB + "\nb\n",
         {counted(kFromA, kBodyWithInner.size() - 1, kBodyWithInner), kFromB + "\nb\n"}},
        {"a count that ends inside a line is not trusted",
         counted(kFromA, 3, kBodyWithInner) + "\n" + kFromB + "\nb\n",
         {counted(kFromA, 3, "first\n"), kInner + "inside\n", kFromB + "\nb\n"}},
        {"a count past the end of the file is not trusted",
         counted(kFromA, 500, kBodyWithInner),
         {counted(kFromA, 500, "first\n"), kInner + "inside\n"}},
        {"a count to the end of the file holds",
         counted(kFromA, kBodyWithInner.size(), kBodyWithInner),
         {counted(kFromA, kBodyWithInner.size(), kBodyWithInner)}},
        {"a count after the header's end is only body text",
         kFromA + "Subject: s\n\nContent-Length: 0\n\n" + kFromB + "\nb\n",
         {kFromA + "Subject: s\n\nContent-Length: 0\n", kFromB + "\nb\n"}},
        {"a message of one envelope line", kFromA, {kFromA}},
        {"the file's last empty line belongs to no message",
         kFromA + "\nbody\n\n",
         {kFromA + "\nbody\n"}},
    };
    return table;
}

void expect_split(const Case &row, const std::string &mbox,
                  const std::vector<std::string> &expected) {
    for (const Splitter &splitter : kSplitters) {
        Split split = splitter.split(mbox);
        EXPECT_EQ(split.messages, expected) << row.note << ", " << splitter.name;
        EXPECT_TRUE(split.numbered) << row.note << ", " << splitter.name;
    }
}

TEST(MboxRules, EachCaseSplitsAlikeInEverySplitter) {
    for (const Case &row : cases()) expect_split(row, row.mbox, row.messages);
}

// A first message of filler puts each case where a part ends, at a few
// distances before the edge, so that its envelope lines, counts and quoted
// lines fall on either side of it.
TEST(MboxRules, EachCaseSplitsAlikeAcrossAPartEdge) {
    const size_t edge = tool::MboxParts::kTailPart;
    for (size_t before : {size_t(0), size_t(1), size_t(2), size_t(7), size_t(30), size_t(60)}) {
        for (const Case &row : cases()) {
            std::string filler = kFromA + "Subject: filler\n\n";
            filler.append(edge - before - filler.size() - 2, 'f');
            filler += "\n"; // with the separator, the case begins at edge - before
            std::vector<std::string> expected = {filler};
            expected.insert(expected.end(), row.messages.begin(), row.messages.end());
            std::string mbox = filler + "\n" + row.mbox;
            ASSERT_EQ(mbox.size() - row.mbox.size(), edge - before);
            expect_split(row, mbox, expected);
        }
    }
}

// A count is followed only where the header and the counted body lie within
// the size limit.  Every prefix of the input gives More or the answer of
// the whole, and none past the limit and an envelope line gives More: so a
// splitter that reads a block at a time, stopping there, splits as a mapped
// file does.
struct CountCase {
    const char *note;
    std::string mbox;
    uint64_t limit;
    tool::Counted whole;
};

TEST(MboxRules, CountsFollowedWithinTheSizeLimitWhateverIsRead) {
    const std::string next = kFromB + "\nb\n";
    const std::string header = kFromA + "X-Long: " + std::string(400, 'h') + "\n";
    const std::string message = counted(kFromA, kBodyWithInner.size(), kBodyWithInner);
    const std::vector<CountCase> table = {
        {"within the limit", message + next, message.size(), tool::Counted::Next},
        {"one byte over the limit", message + next, message.size() - 1, tool::Counted::None},
        {"a header over the limit",
         counted(header, kBodyWithInner.size(), kBodyWithInner) + next, 300,
         tool::Counted::None},
        {"a count over the limit", counted(kFromA, 5000, kBodyWithInner) + next, 4000,
         tool::Counted::None},
        {"a long line where the count ends",
         counted(kFromA, 2, "x\n") + std::string(3000, 'y') + "\n" + next, 200,
         tool::Counted::None},
    };
    for (const CountCase &row : table) {
        size_t whole_next = 0, next_at = 0;
        EXPECT_EQ(tool::counted_boundary(row.mbox.c_str(), row.mbox.size(), true, row.limit,
                                         whole_next),
                  row.whole)
            << row.note;
        for (size_t size = 1; size < row.mbox.size(); ++size) {
            const std::string read(row.mbox, 0, size);
            tool::Counted told =
                tool::counted_boundary(read.c_str(), size, false, row.limit, next_at);
            if (told == tool::Counted::More) {
                EXPECT_LE(size, row.limit + tool::kLongestEnvelope + 4) << row.note;
                continue;
            }
            EXPECT_EQ(told, row.whole) << row.note << ", " << size << " bytes read";
            if (told == tool::Counted::Next) {
                EXPECT_EQ(next_at, whole_next) << row.note;
            }
        }
    }
}

struct EnvelopeCase {
    std::string line; // without its LF
    bool envelope;
};

std::string long_sender_line(size_t length) {
    const std::string rest = " Mon Jan  1 10:00:00 2024";
    return "From " + std::string(length - 5 - rest.size(), 'a') + rest;
}

const std::vector<EnvelopeCase> &envelope_cases() {
    static const std::vector<EnvelopeCase> table = {
        {"From a@example.org Mon Jan  1 10:00:00 2024", true},
        {"From a@example.org Mon Jan 1 10:00 2024", true}, // HH:MM, one blank
        {"From Mon Jan  1 10:00:00 2024", true},           // no sender
        {"From a@example.org Mon Jan  1 10:00:00 +0100 2024", true},
        {"From a@example.org Mon Jan  1 10:00:00 CET DST 2024", true},
        {"From a at example.org Mon Jan  1 10:00:00 2024", true},
        {"From \"a b\"@example.org Mon Jan  1 10:00:00 2024", true},
        {"From a@example.org\tmon jan  1 10:00:00 2024", true}, // names in any case
        {"From a@example.org Mon Jan  1 10:00:00 2024\r", true},
        {long_sender_line(tool::kLongestEnvelope), true},
        {long_sender_line(tool::kLongestEnvelope + 1), false},
        {"From the start, it was odd.", false},
        {"From a@example.org Mon Jan  1 2024", false},     // no time
        {"From a@example.org Mon Jan  1 10:00:00", false}, // no year
        {"From a@example.org Day Jan  1 10:00:00 2024", false},
        {"From a@example.org Mon Month  1 10:00:00 2024", false},
        {"From \"a b@example.org Mon Jan  1 10:00:00 2024", false}, // quote left open
        {"from a@example.org Mon Jan  1 10:00:00 2024", false},
        {"From ", false},
    };
    return table;
}

TEST(MboxRules, EnvelopeLineForms) {
    for (const EnvelopeCase &row : envelope_cases()) {
        std::string text = row.line + "\nSubject: s\n";
        EXPECT_EQ(tool::envelope_line_at(text.c_str(), 0, text.size()), row.envelope) << row.line;
    }
}

// Each form as the second envelope line of a mailbox: it begins a message
// in every splitter exactly when it is an envelope line.
TEST(MboxRules, EnvelopeLineFormsSplitAlike) {
    for (const EnvelopeCase &row : envelope_cases()) {
        const std::string first = kFromA + "Subject: one\n\nbody\n";
        const std::string second = row.line + "\nSubject: two\n\nb\n";
        std::vector<std::string> expected = {first, second};
        if (!row.envelope) expected = {first + "\n" + second};
        Case named = {row.line.c_str(), first + "\n" + second, expected};
        expect_split(named, named.mbox, named.messages);
    }
}

} // namespace
