// Fuzz target: the whole pipeline of a message under exhausted memory.  The first
// byte chooses the failure (bit 0: only the one allocation fails, else every
// one from it on), whether HTML is shown (bit 1) and whether a delimiter
// argument is given (bit 2); the next two choose k, the allocation that
// fails; the rest is the message (header lines up to the first empty one,
// then the body).  The pipeline is run once without a limit and once with the
// failure at k: parse every line, decode the header, compute the message
// date, decode the body, copy the header, measure it and stamp the receive
// time.  Checked: every step ends with its result or its documented failure
// result (parse results 0, -1, -2, -3, and -1 and -2 change nothing; each
// entry keeps its lines or gets its decoded value, valid UTF-8 without line
// breaks; the message time is 0 or one the fields give; the body is left as
// it was, the notice, null or a valid UTF-8 text within its bound; a copy is
// whole or null; the size is the full one or negative; the stamp is stored
// or absent); a pipeline that never met the limit is the unlimited pipeline; and no
// block is left behind.
#include "fuzz_support.h"
#include "mailhdr/header_store.h"
#include "mailview/mime.h"
#include "mime/decoders.h"
#include "support/utf8_check.h"

namespace {

using fuzz::Entry;

const char notice[] = "Diese E-Mail ist nicht anzeigbar.";

struct Message {
    std::vector<std::string> header_lines;
    std::string body;
};

Message split_message(const uint8_t *data, size_t size) {
    Message m;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\n') ++end;
        std::string line = fuzz::as_text(data + at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        m.header_lines.push_back(line);
    }
    if (at < size) m.body = fuzz::as_text(data + at, size - at);
    return m;
}

// What a pipeline made, as plain data.
struct Pipeline {
    bool allocated = false;
    std::vector<int> results;
    std::vector<std::vector<Entry>> after_line; // entries after each line
    std::vector<Entry> parsed, decoded;         // before and after decoding
    uint32_t time = 0;
    bool has_body = false, body_in_place = false;
    std::string body;
    int attachment = 0;
    bool copied = false;
    std::vector<Entry> copy;
    int size = 0;
    int stamp_result = 0;
    std::vector<Entry> stamped;
    bool operator==(const Pipeline &o) const {
        return allocated == o.allocated && results == o.results && decoded == o.decoded &&
               time == o.time && has_body == o.has_body && body == o.body &&
               attachment == o.attachment && copied == o.copied && copy == o.copy &&
               size == o.size && stamp_result == o.stamp_result && stamped == o.stamped;
    }
};

struct Options {
    int allow_html;
    const char *delimiter;
};

// Runs the pipeline under whatever limit is set; the header stays for the
// checks, which release it.
mailhdr *run_pipeline(const Message &m, const Options &options, char *body, Pipeline &pipeline) {
    mailhdr *h = mailhdr_alloc();
    pipeline.allocated = h != nullptr;
    if (!h) {
        slab_cbcontext_free(body, "fuzz", __LINE__);
        return nullptr;
    }
    for (const std::string &line : m.header_lines) {
        std::string copy = line;
        pipeline.results.push_back(mailhdr_parseline(h, copy.data()));
        FUZZ_CHECK(copy == line, "mailhdr_parseline changed the caller's line");
        pipeline.after_line.push_back(fuzz::entries_of(h));
    }
    pipeline.parsed = fuzz::entries_of(h);
    mailhdr_mimedecode(h);
    pipeline.decoded = fuzz::entries_of(h);
    mailhdr_compute_date(h);
    pipeline.time = h->message_time;

    mime_message record{};
    record.header = h;
    record.body = body;
    mime_decode_body(&record, options.allow_html, options.delimiter);
    pipeline.has_body = record.body != nullptr;
    pipeline.body_in_place = record.body == body;
    if (record.body) pipeline.body = record.body;
    pipeline.attachment = record.attachment;
    mime_free_buffer(&record.body);

    if (mailhdr *copy = mailhdr_copy(h)) {
        pipeline.copied = true;
        pipeline.copy = fuzz::entries_of(copy);
        mailhdr_free(copy);
    }
    pipeline.size = mailhdr_get_headersize(h, nullptr);
    pipeline.stamp_result = mailhdr_add_rectime(h, 12345);
    pipeline.stamped = fuzz::entries_of(h);
    return h;
}

// The value that header-wide decoding stores for lines, or none.
bool decoded_value(const std::vector<std::string> &lines, std::string &value) {
    if (lines.empty()) return false;
    std::string joined = fuzz::joined(lines);
    char *out = mime_decode_words(joined.data());
    if (!out) return false;
    value = out;
    slab_cbcontext_free(out, "fuzz", __LINE__);
    for (char &c : value)
        if (c == '\r' || c == '\n') c = ' ';
    return true;
}

void check_parsing(const Pipeline &pipeline) {
    const std::vector<Entry> none;
    for (size_t i = 0; i < pipeline.results.size(); ++i) {
        int r = pipeline.results[i];
        FUZZ_CHECK(r == 0 || r == -1 || r == -2 || r == -3, "mailhdr_parseline result");
        if (r == -1 || r == -2)
            FUZZ_CHECK(pipeline.after_line[i] == (i ? pipeline.after_line[i - 1] : none),
                       "a refused line changed the header");
    }
}

// Each entry keeps its lines or holds its decoded value.
void check_decoding(const Pipeline &pipeline) {
    FUZZ_CHECK(pipeline.decoded.size() == pipeline.parsed.size(), "decoding changed the entries");
    for (size_t i = 0; i < pipeline.parsed.size(); ++i) {
        const Entry &before = pipeline.parsed[i], &after = pipeline.decoded[i];
        FUZZ_CHECK(after.number == before.number && after.name == before.name,
                   "decoding changed an entry's field");
        if (after.lines == before.lines) continue;
        std::string value;
        FUZZ_CHECK(decoded_value(before.lines, value), "an undecodable value was changed");
        FUZZ_CHECK(fuzz::joined(after.lines) == value, "a stored value is not the decoded one");
        FUZZ_CHECK(reference::is_utf8(value), "a decoded value is not UTF-8");
    }
}

uint32_t time_of(const std::vector<Entry> &entries, int number, bool after_semicolon) {
    for (const Entry &e : entries) {
        if (e.number != number || e.lines.empty()) continue;
        std::string text = fuzz::joined(e.lines);
        if (!after_semicolon) return date_to_time(text.c_str());
        size_t semicolon = text.find(';');
        if (semicolon == std::string::npos) return 0;
        size_t start = semicolon + 1;
        while (start < text.size() &&
               (text[start] == ' ' || (text[start] >= 9 && text[start] <= 13)))
            ++start;
        return date_to_time(text.c_str() + start);
    }
    return 0;
}

void check_time(const Pipeline &pipeline) {
    uint32_t received = time_of(pipeline.decoded, FLD_RECEIVED, true);
    uint32_t date = time_of(pipeline.decoded, FLD_DATE, false);
    FUZZ_CHECK(pipeline.time == 0 || pipeline.time == received || pipeline.time == date,
               "a message time that no field gives");
}

void check_body(const Pipeline &pipeline, const Message &m) {
    FUZZ_CHECK(pipeline.attachment >= MIME_ATTACH_NONE && pipeline.attachment <= MIME_ATTACH_FOUND,
               "attachment state out of range");
    if (!pipeline.has_body || pipeline.body == notice) return;
    if (pipeline.body_in_place) {
        FUZZ_CHECK(pipeline.body == m.body, "a body left in place was changed");
        return;
    }
    FUZZ_CHECK(pipeline.body.size() <= 4089, "decoded body too long");
    FUZZ_CHECK(reference::is_utf8(pipeline.body), "decoded body is not UTF-8");
}

void check_rest(const Pipeline &pipeline) {
    if (pipeline.copied) FUZZ_CHECK(pipeline.copy == pipeline.decoded, "a copy differs from its header");
    FUZZ_CHECK(pipeline.size < 0 ||
                   static_cast<size_t>(pipeline.size) == fuzz::text_of(pipeline.decoded).size(),
               "header size is neither the size nor negative");
    size_t stamps = 0;
    for (const Entry &e : pipeline.stamped)
        if (e.number == FLD_X_ZOLRECTIME) {
            ++stamps;
            FUZZ_CHECK(e.lines == std::vector<std::string>{"12345"}, "stamp text");
        }
    FUZZ_CHECK(pipeline.stamp_result == 0 ? stamps == 1 : pipeline.stamp_result == -1 && stamps == 0,
               "stamp neither stored nor absent");
}

// True when the allocator refuses requests now.
bool limit_reached() {
    void *probe = slab_dmalloc(1, "fuzz", __LINE__);
    if (!probe) return true;
    slab_cbcontext_free(probe, "fuzz", __LINE__);
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::init_once();
    if (size < 3) return 0;
    fuzz::LiveBlocks live;
    const bool only_one = data[0] & 1;
    const Options options{(data[0] >> 1) & 1, (data[0] & 4) ? "--b" : ""};
    const long k = (data[1] << 8 | data[2]) % 4096;
    const Message m = split_message(data + 3, size - 3);

    Pipeline full;
    mailhdr *h = run_pipeline(m, options, slab_dstrdup(m.body.c_str(), "fuzz", __LINE__), full);
    FUZZ_CHECK(h != nullptr, "mailhdr_alloc failed without a limit");
    mailhdr_free(h);

    Pipeline pipeline;
    char *body = slab_dstrdup(m.body.c_str(), "fuzz", __LINE__);
    FUZZ_CHECK(body != nullptr, "slab_dstrdup");
    if (only_one)
        slab_test_fail_one(k);
    else
        slab_test_fail_after(k);
    h = run_pipeline(m, options, body, pipeline);
    const bool reached = only_one ? false : limit_reached();
    slab_test_fail_one(-1);
    slab_test_fail_after(-1);
    if (h) mailhdr_free(h);

    if (!pipeline.allocated) return 0;
    check_parsing(pipeline);
    check_decoding(pipeline);
    check_time(pipeline);
    check_body(pipeline, m);
    check_rest(pipeline);
    // Whether a single failure came cannot be told; a limit never met left
    // the pipeline as it is without one.
    if (!reached && !only_one) FUZZ_CHECK(pipeline == full, "a pipeline within the limit differs");
    return 0;
}
