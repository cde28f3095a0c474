// The whole pipeline of real messages through the library: header lines parsed,
// encoded words decoded, the message date computed, the body decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include "host_controls.h"
#include "mailhdr/header_store.h"
#include "mailview/mime.h"
#include "support/corpus.h"
#include "support/utf8_check.h"

namespace fs = std::filesystem;

namespace {

const std::string kNotice = "Diese E-Mail ist nicht anzeigbar.";

using support::Message;

struct Pipeline {
    std::optional<std::string> shown; // null body
    int attachment = 0;
    std::string content_type; // joined top-level Content-Type
    uint32_t message_time = 0;
};

// Every entry's value lines joined, in chain order.
std::vector<std::string> values_of(mailhdr *header) {
    std::vector<std::string> values;
    for (mailhdr_fld *chain : header->chains)
        for (mailhdr_fld *e = chain; e; e = e->next) {
            std::string value;
            for (stringlist *line = e->lines; line; line = line->next) value += line->text;
            values.push_back(value);
        }
    return values;
}

Pipeline run_pipeline(const Message &split) {
    Pipeline pipeline;
    mailhdr *header = mailhdr_alloc();
    EXPECT_NE(header, nullptr);
    for (std::string line : split.header_lines)
        EXPECT_NE(mailhdr_parseline(header, line.data()), -3) << "memory ran out: " << line;
    std::vector<std::string> raw_values = values_of(header);
    mailhdr_mimedecode(header);
    std::vector<std::string> decoded = values_of(header);
    for (size_t i = 0; i < decoded.size(); ++i) {
        if (decoded[i] == raw_values[i]) continue;
        EXPECT_TRUE(reference::is_utf8(decoded[i])) << "decoded value: " << decoded[i];
        EXPECT_EQ(decoded[i].find_first_of("\r\n"), std::string::npos) << decoded[i];
    }
    mailhdr_compute_date(header);
    pipeline.message_time = header->message_time;
    if (stringlist *lines = mailhdr_get_value(header, FLD_CONTENT_TYPE)) {
        char *joined = stringlist_join(lines, "");
        pipeline.content_type = joined;
        slab_cbcontext_free(joined, "test", __LINE__);
    }
    mime_message record{};
    record.header = header;
    record.body = slab_dstrdup(split.body.c_str(), "test", __LINE__);
    mime_decode_body(&record, 1, "");
    pipeline.attachment = record.attachment;
    if (record.body) pipeline.shown = record.body;
    mime_free_buffer(&record.body);
    mailhdr_free(header);
    return pipeline;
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
void check_attachment_state(const Message &split, const Pipeline &pipeline, const std::string &name) {
    const std::string &type = pipeline.content_type;
    bool multipart = begins_with_case(type, "multipart");
    bool mixed = multipart && (begins_with_case(type.substr(9), "/mixed") ||
                               begins_with_case(type.substr(9), "/related"));
    if (!multipart) {
        EXPECT_EQ(pipeline.attachment, MIME_ATTACH_NONE) << name << ": not multipart";
        return;
    }
    EXPECT_TRUE(pipeline.attachment != MIME_ATTACH_FOUND || names_attachment_type(split.body))
        << name << ": attachment without its type";
    bool opens_mixed = mixed || mentions_case(split.body, "multipart/mixed") ||
                       mentions_case(split.body, "multipart/related");
    EXPECT_TRUE(opens_mixed || pipeline.attachment == MIME_ATTACH_NONE) << name << ": never mixed";
    // Inside a nested multipart that is not mixed, a part of another type sets
    // the state back to 0; without nesting a mixed body stays at 1.
    bool flat = !mentions_case(split.body, "multipart/");
    EXPECT_TRUE(!mixed || !flat || names_attachment_type(split.body) ||
                pipeline.attachment == MIME_ATTACH_MIXED)
        << name << ": flat mixed body without attachment type, state " << pipeline.attachment;
}

struct Tally {
    int messages = 0, shown = 0, notices = 0, unchanged = 0, attachments = 0, dated = 0;
};

TEST(Corpus, WholePipeline) {
    if (!support::have_corpus()) GTEST_SKIP() << support::no_corpus();
    const fs::path dir = support::corpus_dir();
    mailhdr_init();
    long live_at_start = slab_test_live_blocks();
    Tally tally;
    for (const std::string &name : support::corpus_files()) {
        for (const std::string &message : support::messages_of(support::read_file(dir / name))) {
            Message split = support::split_message(message);
            Pipeline pipeline = run_pipeline(split);
            ++tally.messages;
            ASSERT_TRUE(pipeline.shown || pipeline.content_type.empty()) << name << ": body null";
            ASSERT_EQ(slab_test_live_blocks(), live_at_start) << name << ": blocks leaked";
            if (pipeline.message_time) ++tally.dated;
            if (pipeline.attachment == MIME_ATTACH_FOUND) ++tally.attachments;
            check_attachment_state(split, pipeline, name);
            // Left as it was (no Content-Type, an unknown transfer encoding),
            // or a decoded text that is the raw body itself: a short plain text.
            if (*pipeline.shown == split.body) {
                ++tally.unchanged;
                continue;
            }
            if (*pipeline.shown == kNotice)
                ++tally.notices;
            else
                ++tally.shown;
            EXPECT_TRUE(reference::is_utf8(*pipeline.shown)) << name << ": shown text";
            bool html = mentions_case(pipeline.content_type + split.body, "text/html");
            EXPECT_LE(pipeline.shown->size(), html ? 4089u : 4087u) << name;
        }
    }
    EXPECT_GT(tally.messages, 600);
    std::printf("%d messages: %d shown, %d notices, %d equal to the raw body, %d with attachments, "
                "%d dated\n",
                tally.messages, tally.shown, tally.notices, tally.unchanged, tally.attachments,
                tally.dated);
}

// ---- the pipeline on several threads at once ------------------------------------

// Every message of the corpus, split.
std::vector<Message> corpus_messages() {
    std::vector<Message> messages;
    for (const std::string &name : support::corpus_files())
        for (const std::string &message :
             support::messages_of(support::read_file(support::corpus_dir() + "/" + name)))
            messages.push_back(support::split_message(message));
    return messages;
}

// What a thread makes of one message: its pipeline and the parse error of a
// header that begins with a continuation line.  (Date display texts come
// from a process-wide ring and are made on one thread at a time.)
struct ThreadPipeline {
    std::optional<std::string> shown;
    int attachment = 0;
    uint32_t message_time = 0;
    std::string parse_error;
};

ThreadPipeline run_thread_pipeline(const Message &split) {
    ThreadPipeline result;
    Pipeline pipeline = run_pipeline(split);
    result.shown = pipeline.shown;
    result.attachment = pipeline.attachment;
    result.message_time = pipeline.message_time;
    mailhdr *header = mailhdr_alloc();
    char line[] = " continued";
    mailhdr_parseline(header, line);
    result.parse_error = mailhdr_parse_errorstr() ? mailhdr_parse_errorstr() : "";
    mailhdr_free(header);
    return result;
}

bool same_pipeline(const ThreadPipeline &a, const ThreadPipeline &b) {
    return a.shown == b.shown && a.attachment == b.attachment && a.message_time == b.message_time &&
           a.parse_error == b.parse_error;
}

// Eight threads run the whole pipeline (header lines, encoded words, message
// date, body) over the corpus at once, each starting at another message, and
// every result equals the one made on a single thread.
// Built with ThreadSanitizer (the tsan preset) this shows that the library
// and the host allocator share no unguarded state between threads.
// Without the corpus the example messages of the source tree serve, so that
// the check runs wherever the suite runs.
std::vector<Message> messages_for_threads() {
    if (support::have_corpus()) return corpus_messages();
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::path(MAILVIEW_SOURCE_DIR) / "examples"))
        if (entry.path().extension() == ".eml") names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    std::vector<Message> messages;
    for (const std::string &name : names)
        messages.push_back(support::split_message(support::read_file(name)));
    return messages;
}

TEST(Corpus, WholePipelineOnEightThreads) {
    mailhdr_init();
    std::vector<Message> messages = messages_for_threads();
    ASSERT_FALSE(messages.empty());
    std::vector<ThreadPipeline> expected;
    for (const Message &split : messages) expected.push_back(run_thread_pipeline(split));
    constexpr size_t kThreads = 8;
    std::vector<size_t> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < messages.size(); ++i) {
                size_t at = (i + t * messages.size() / kThreads) % messages.size();
                if (!same_pipeline(run_thread_pipeline(messages[at]), expected[at])) ++mismatches[t];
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
    if (!support::have_corpus()) GTEST_SKIP() << support::no_corpus();
    const fs::path dir = support::corpus_dir();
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
        fs::path path = dir / c.file;
        if (!fs::exists(path)) {
            ADD_FAILURE() << c.file << " missing from the corpus";
            continue;
        }
        Pipeline pipeline = run_pipeline(support::split_message(support::read_file(path)));
        ASSERT_TRUE(pipeline.shown) << c.file;
        EXPECT_EQ(*pipeline.shown, c.shown) << c.file;
        EXPECT_EQ(pipeline.attachment, c.attachment) << c.file;
    }
}

} // namespace
