// The whole road of real messages through the library: header lines parsed,
// encoded words decoded, the message date computed, the body decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "mailview/mime.h"

namespace fs = std::filesystem;

namespace {

const std::string kNotice = "Diese E-Mail ist nicht anzeigbar.";

std::optional<fs::path> corpus_dir() {
    if (const char *env = std::getenv("MAILVIEW_CORPUS")) return fs::path(env);
#ifdef MAILVIEW_CORPUS_DIR
    return fs::path(MAILVIEW_CORPUS_DIR);
#else
    return std::nullopt;
#endif
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The messages of a file: one, or those of an mbox ("From " lines).
std::vector<std::string> messages_of(const std::string &file) {
    if (file.rfind("From ", 0) != 0) return {file};
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < file.size()) {
        size_t next = file.find("\nFrom ", start);
        size_t end = next == std::string::npos ? file.size() : next + 1;
        std::string message = file.substr(start, end - start);
        messages.push_back(message.substr(message.find('\n') + 1)); // drop the From line
        start = end;
    }
    return messages;
}

struct Split {
    std::vector<std::string> header_lines; // without line ends
    std::string body;                      // with CRLF line ends
};

Split split_message(const std::string &message) {
    Split split;
    size_t at = 0;
    while (at < message.size()) {
        size_t end = message.find('\n', at);
        size_t next = end == std::string::npos ? message.size() : end + 1;
        std::string line =
            message.substr(at, (end == std::string::npos ? message.size() : end) - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = next;
        if (line.empty()) break;
        split.header_lines.push_back(line);
    }
    for (size_t i = at; i < message.size(); ++i) {
        if (message[i] == '\n' && (i == at || message[i - 1] != '\r')) split.body += '\r';
        split.body += message[i];
    }
    return split;
}

struct Road {
    std::optional<std::string> shown; // null body
    int attachment = 0;
    std::string content_type; // joined top-level Content-Type
    uint32_t message_time = 0;
};

Road run_road(const Split &split) {
    Road road;
    mailhdr *header = mailhdr_alloc();
    EXPECT_NE(header, nullptr);
    for (std::string line : split.header_lines)
        EXPECT_NE(mailhdr_parseline(header, line.data()), -3) << "memory ran out: " << line;
    mailhdr_mimedecode(header);
    mailhdr_compute_date(header);
    road.message_time = header->message_time;
    if (stringlist *lines = mailhdr_get_value(header, FLD_CONTENT_TYPE)) {
        char *joined = stringlist_join(lines, "");
        road.content_type = joined;
        slab_cbcontext_free(joined, "test", __LINE__);
    }
    mime_message record{};
    record.header = header;
    record.body = slab_dstrdup(split.body.c_str(), "test", __LINE__);
    mime_decode_body(&record, 1, "");
    road.attachment = record.attachment;
    if (record.body) road.shown = record.body;
    mime_free_buffer(&record.body);
    mailhdr_free(header);
    return road;
}

bool begins_with_case(const std::string &text, const char *prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// Does the body name, with one of the two Content-Type forms the walk reads,
// a type that makes an attachment?
bool names_attachment_type(const std::string &body) {
    for (const char *form : {"Content-Type: ", "Content-type: "})
        for (size_t at = body.find(form); at != std::string::npos; at = body.find(form, at + 1)) {
            std::string type = body.substr(at + 14, 12);
            for (const char *name : {"application", "image", "audio", "video", "model"})
                if (begins_with_case(type, name)) return true;
        }
    return false;
}

bool mentions_case(const std::string &text, const char *needle) {
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(needle) != std::string::npos;
}

// What the message's structure says about the attachment state.
void check_attachment_state(const Split &split, const Road &road, const std::string &name) {
    const std::string &type = road.content_type;
    bool multipart = begins_with_case(type, "multipart");
    bool mixed = multipart && (begins_with_case(type.substr(9), "/mixed") ||
                               begins_with_case(type.substr(9), "/related"));
    if (!multipart) {
        EXPECT_EQ(road.attachment, MIME_ATTACH_NONE) << name << ": not multipart";
        return;
    }
    EXPECT_TRUE(road.attachment != MIME_ATTACH_FOUND || names_attachment_type(split.body))
        << name << ": attachment without its type";
    bool opens_mixed = mixed || mentions_case(split.body, "multipart/mixed") ||
                       mentions_case(split.body, "multipart/related");
    EXPECT_TRUE(opens_mixed || road.attachment == MIME_ATTACH_NONE) << name << ": never mixed";
    // Inside a nested multipart that is not mixed, a part of another type sets
    // the state back to 0; without nesting a mixed body stays at 1.
    bool flat = !mentions_case(split.body, "multipart/");
    EXPECT_TRUE(!mixed || !flat || names_attachment_type(split.body) ||
                road.attachment == MIME_ATTACH_MIXED)
        << name << ": flat mixed body without attachment type, state " << road.attachment;
}

struct Tally {
    int messages = 0, shown = 0, notices = 0, unchanged = 0, attachments = 0, dated = 0;
};

TEST(Corpus, WholeRoad) {
    std::optional<fs::path> dir = corpus_dir();
    if (!dir || !fs::is_directory(*dir)) GTEST_SKIP() << "no corpus";
    mailhdr_init();
    long live_at_start = slab_test_live_blocks();
    Tally tally;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(*dir)) {
        if (!entry.is_regular_file()) continue;
        std::string name = fs::relative(entry.path(), *dir).string();
        if (name.rfind("LICENSES", 0) == 0 || name == "README.md" || name == "INDEX.tsv" ||
            name == "index.py")
            continue;
        for (const std::string &message : messages_of(read_file(entry.path()))) {
            Split split = split_message(message);
            Road road = run_road(split);
            ++tally.messages;
            ASSERT_TRUE(road.shown || road.content_type.empty()) << name << ": body null";
            ASSERT_EQ(slab_test_live_blocks(), live_at_start) << name << ": blocks leaked";
            if (road.message_time) ++tally.dated;
            if (road.attachment == MIME_ATTACH_FOUND) ++tally.attachments;
            check_attachment_state(split, road, name);
            // Left as it was (no Content-Type, an unknown transfer encoding),
            // or a decoded text that is the raw body itself: a short plain text.
            if (*road.shown == split.body) {
                ++tally.unchanged;
                continue;
            }
            if (*road.shown == kNotice)
                ++tally.notices;
            else
                ++tally.shown;
            bool html = mentions_case(road.content_type + split.body, "text/html");
            EXPECT_LE(road.shown->size(), html ? 4089u : 4087u) << name;
        }
    }
    EXPECT_GT(tally.messages, 600);
    std::printf("%d messages: %d shown, %d notices, %d equal to the raw body, %d with attachments, "
                "%d dated\n",
                tally.messages, tally.shown, tally.notices, tally.unchanged, tally.attachments,
                tally.dated);
}

// ---- the road on several threads at once ------------------------------------

// Every message of the corpus, split.
std::vector<Split> corpus_messages(const fs::path &dir) {
    std::vector<Split> messages;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        if (!entry.is_regular_file() || name.rfind("LICENSES", 0) == 0 || name == "README.md" ||
            name == "INDEX.tsv" || name == "index.py")
            continue;
        for (const std::string &message : messages_of(read_file(entry.path())))
            messages.push_back(split_message(message));
    }
    return messages;
}

// What a thread makes of one message: its road and the parse error of a
// header that begins with a continuation line.  (Date display texts come
// from a process-wide ring and are made on one thread at a time.)
struct ThreadRoad {
    std::optional<std::string> shown;
    int attachment = 0;
    uint32_t message_time = 0;
    std::string parse_error;
};

ThreadRoad run_thread_road(const Split &split) {
    ThreadRoad result;
    Road road = run_road(split);
    result.shown = road.shown;
    result.attachment = road.attachment;
    result.message_time = road.message_time;
    mailhdr *header = mailhdr_alloc();
    char line[] = " continued";
    mailhdr_parseline(header, line);
    result.parse_error = mailhdr_parse_errorstr() ? mailhdr_parse_errorstr() : "";
    mailhdr_free(header);
    return result;
}

bool same_road(const ThreadRoad &a, const ThreadRoad &b) {
    return a.shown == b.shown && a.attachment == b.attachment && a.message_time == b.message_time &&
           a.parse_error == b.parse_error;
}

// Eight threads run the whole road (header lines, encoded words, message
// date, body) over the corpus at once, each starting at another message, and
// every result equals the one made on a single thread.
// Built with ThreadSanitizer (the tsan preset) this shows that the library
// and the host allocator share no unguarded state between threads.
TEST(Corpus, WholeRoadOnEightThreads) {
    std::optional<fs::path> dir = corpus_dir();
    if (!dir || !fs::is_directory(*dir)) GTEST_SKIP() << "no corpus";
    mailhdr_init();
    std::vector<Split> messages = corpus_messages(*dir);
    std::vector<ThreadRoad> expected;
    for (const Split &split : messages) expected.push_back(run_thread_road(split));
    constexpr size_t kThreads = 8;
    std::vector<size_t> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < messages.size(); ++i) {
                size_t at = (i + t * messages.size() / kThreads) % messages.size();
                if (!same_road(run_thread_road(messages[at]), expected[at])) ++mismatches[t];
            }
        });
    for (std::thread &thread : threads) thread.join();
    for (size_t t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

// ---- a handful of messages checked in full ----------------------------------

struct Expected {
    const char *file;
    std::string shown;
    int attachment;
};

TEST(Corpus, ShownTexts) {
    std::optional<fs::path> dir = corpus_dir();
    if (!dir || !fs::is_directory(*dir)) GTEST_SKIP() << "no corpus";
    mailhdr_init();
    const Expected cases[] = {
        {"flanker/text-only.eml", "Hello,\r\nI'm just testing message parsing\r\n\nBR,\r\nBob",
         MIME_ATTACH_NONE},
        {"ddeboer-imap/boolean_decoded_content.eml",
         "\r\nHere is the problem mail\r\n\nBody text\r\n", MIME_ATTACH_FOUND},
        {"ddeboer-imap/attachment_no_disposition.eml", kNotice, MIME_ATTACH_FOUND},
        {"ddeboer-imap/html_only.eml", "Hi ", MIME_ATTACH_NONE},
        {"ddeboer-imap/gbk_charset.eml", kNotice, MIME_ATTACH_NONE},
    };
    for (const Expected &c : cases) {
        fs::path path = *dir / c.file;
        if (!fs::exists(path)) {
            ADD_FAILURE() << c.file << " missing from the corpus";
            continue;
        }
        Road road = run_road(split_message(read_file(path)));
        ASSERT_TRUE(road.shown) << c.file;
        EXPECT_EQ(*road.shown, c.shown) << c.file;
        EXPECT_EQ(road.attachment, c.attachment) << c.file;
    }
}

} // namespace
