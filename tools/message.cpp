// Splits a stored message into header lines and body and hands both to the
// library in the forms it expects: each physical header line without its line
// end (the library unfolds continuation lines itself), and the body as a
// writable allocator block with CRLF line ends.  Of the header, only the
// fields that what is written is made of reach the library, unless the header
// itself is written or matched; of the body, only a multipart body when a
// list line is made (its walk sets the attachment mark).
#include "message.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <strings.h>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "mime.h"
#include "safe_text.h"

namespace tool {
namespace {

constexpr const char *kModule = "mailview";

struct HeaderFree {
    void operator()(mailhdr *header) const noexcept { mailhdr_free(header); }
};
using HeaderPtr = std::unique_ptr<mailhdr, HeaderFree>;

bool starts_with(const char *text, size_t size, const char *prefix) {
    size_t length = std::strlen(prefix);
    return size >= length && std::memcmp(text, prefix, length) == 0;
}

bool starts_with_nocase(const std::string &text, const char *prefix) {
    return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The length of the name of a field line (the bytes before its colon): a
// name of visible ASCII bytes other than ":", blanks or tabs allowed before
// the colon as the library allows them.  0 when the line is no field line.
size_t field_name_length(const char *line, size_t size) {
    size_t i = 0;
    while (i < size && line[i] > ' ' && line[i] < 0x7F && line[i] != ':') ++i;
    if (i == 0) return 0;
    while (i < size && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < size && line[i] == ':' ? i : 0;
}

// The fields that what the command writes is made of, unless it writes or
// matches the header itself: the summary fields (To and Cc only where they
// are shown), Date and Received, which give the message date, and the two
// the body is decoded by.  The library stores and decodes every field on
// its own, so leaving the others out changes none of these.  Names compare
// as the library's field catalogue compares them.
constexpr std::string_view kShownFields[] = {
    "From", "Subject", "Date", "Content-Type", "Content-Transfer-Encoding",
};
constexpr std::string_view kRecipientFields[] = {"To", "Cc"};
constexpr std::string_view kReceived = "Received";

bool is_named(const char *name, size_t length, std::string_view field) {
    return field.size() == length && strncasecmp(field.data(), name, length) == 0;
}

// Which field lines reach the parser.
class FieldChoice {
  public:
    FieldChoice(bool every, bool recipients) : every_(every), recipients_(recipients) {}

    // Whether the field line whose name is name[0..length) is parsed.
    bool wanted(const char *name, size_t length) {
        if (every_) return true;
        // Only the first Received field gives the date; each is an entry
        // of its own.
        if (is_named(name, length, kReceived)) return !std::exchange(received_, true);
        for (std::string_view shown : kShownFields)
            if (is_named(name, length, shown)) return true;
        if (recipients_)
            for (std::string_view shown : kRecipientFields)
                if (is_named(name, length, shown)) return true;
        return false;
    }

  private:
    bool every_, recipients_;
    bool received_ = false;
};

// The length of the empty line (LF, CR LF, or a CR that ends the text) at
// the start of text[0..size), or 0 when the line there is not empty.
size_t empty_line_length(const char *text, size_t size) {
    if (text[0] == '\n') return 1;
    if (text[0] != '\r') return 0;
    if (size == 1) return 1;
    return text[1] == '\n' ? 2 : 0;
}

// The bytes of mbox quoting to leave out of the line that begins at
// text[0..size), whose line before it ends there: one ">" of a run of ">"
// followed by "From ", when unquote is set (the mboxrd way), else none.
size_t quote_to_skip(const char *text, size_t size, bool unquote) {
    if (!unquote || size == 0 || text[0] != '>') return 0;
    size_t run = 1;
    while (run < size && text[run] == '>') ++run;
    return size - run >= 5 && std::memcmp(text + run, "From ", 5) == 0 ? 1 : 0;
}

// Hands one header line text[start..end) to the parser, copied into line
// (the parser writes into its line for a moment; the text is only read).
int parse_line(mailhdr *header, const char *text, size_t start, size_t end, std::string &line) {
    line.assign(text + start, end - start);
    return mailhdr_parseline(header, &line[0]);
}

// Parses the header lines, or of them those that choice wants.  The header
// ends at the first empty line (the body follows it) or at the first line
// that is neither a field line nor a continuation line (the body begins
// with it).  Returns the offset of the body, or npos when the text holds no
// header field at all.  unquote: mbox quoting is left out of every line
// but the first (a quoted line is never empty, nor a continuation line).
size_t parse_header(const char *text, size_t size, bool unquote, mailhdr *header,
                    FieldChoice choice, bool &out_of_memory) {
    size_t pos = 0, fields = 0;
    bool wanted = false; // the last field line was parsed, and so are its continuations
    std::string line;
    out_of_memory = false;
    while (pos < size) {
        // The kind of line is told by its first bytes, before its end is
        // looked for: a text that is no header is not read through.
        size_t empty = empty_line_length(text + pos, size - pos);
        if (empty > 0) return fields == 0 ? std::string::npos : pos + empty;
        bool envelope = pos == 0 && starts_with(text, size, "From "); // an mbox envelope
        bool continuation = text[pos] == ' ' || text[pos] == '\t';
        size_t start = pos + (pos > 0 ? quote_to_skip(text + pos, size - pos, unquote) : 0);
        size_t name = envelope || continuation ? 0 : field_name_length(text + start, size - start);
        if (!envelope && !continuation && name == 0) return fields == 0 ? std::string::npos : pos;
        const char *lf = static_cast<const char *>(std::memchr(text + pos, '\n', size - pos));
        size_t end = lf ? static_cast<size_t>(lf - text) : size;
        size_t next = lf ? end + 1 : size;
        if (end > pos && text[end - 1] == '\r') --end;
        if (name > 0) wanted = choice.wanted(text + start, name);
        // A continuation line before any field is refused by the parser;
        // it is left out here so that no parse error text is written.  A
        // field line left out counts as one the parser took.
        if (name > 0 && !wanted) {
            ++fields;
        } else if (!envelope && !(continuation && fields == 0) && wanted) {
            int result = parse_line(header, text, start, end, line);
            if (result == 0) ++fields;
            if (result == -3) out_of_memory = true;
        }
        pos = next;
    }
    return fields == 0 ? std::string::npos : size;
}

struct BlockFree {
    void operator()(char *block) const noexcept { slab_cbcontext_free(block, kModule, __LINE__); }
};
using BlockPtr = std::unique_ptr<char, BlockFree>;

// Room first given to the copy of a body of size bytes: a CR for every 32
// bytes, which mail of text lines does not exceed; a body of shorter lines
// has its block grown.  Counting its line feeds first would cost a pass
// over the body as long as the copy itself.
size_t first_room(size_t size) {
    return size + size / 32 + 3; // a CR LF and the NUL past the last run
}

// Makes room in block for needed bytes in all, growing it by half at least.
bool make_room(BlockPtr &block, size_t &room, size_t needed) {
    if (needed <= room) return true;
    if (room > SIZE_MAX / 3) return false;
    size_t grown = std::max(needed, room + room / 2);
    char *moved = static_cast<char *>(slab_drealloc(block.get(), grown, kModule, __LINE__));
    if (!moved) return false;
    block.release();
    block.reset(moved);
    room = grown;
    return true;
}

// Bytes looked at together when the body is copied: the line feeds of a
// run of this many are found at once, as bits.
constexpr size_t kRun = 16;

// The line feeds and the CRs of text[0..kRun), bit i for text[i].
struct LineEnds {
    unsigned lf, cr;
};

LineEnds line_ends(const char *text) {
#ifdef __SSE2__
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text));
    return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')))),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'))))};
#else
    LineEnds ends = {0, 0};
    for (unsigned i = 0; i < kRun; ++i) {
        ends.lf |= static_cast<unsigned>(text[i] == '\n') << i;
        ends.cr |= static_cast<unsigned>(text[i] == '\r') << i;
    }
    return ends;
#endif
}

// The body as a new allocator block, each bare LF turned into CR LF and,
// with unquote, the mbox quoting left out of each line (the body begins a
// line); null when memory runs out.  The bytes are copied kRun at a time up
// to the next line end that needs a look: a call to find each line end and
// another to copy the line cost more than the line's bytes themselves.
// Kept out of its caller, whose other work would leave the loop's
// variables no registers.
__attribute__((noinline)) char *body_block(const char *text, size_t size, bool unquote,
                                           size_t &block_length) {
    if (size > SIZE_MAX / 2) return nullptr;
    size_t room = first_room(size), used = 0;
    BlockPtr block(static_cast<char *>(slab_dmalloc(room, kModule, __LINE__)));
    if (!block) return nullptr;
    size_t at = quote_to_skip(text, size, unquote);
    unsigned cr_before = 0; // 1 when text[at - 1] is a CR
    while (size - at >= kRun) {
        // A run and the CR LF that may end it, and the NUL.
        if (used + kRun + 3 > room && !make_room(block, room, used + kRun + 3)) return nullptr;
        LineEnds ends = line_ends(text + at);
        unsigned bare = ends.lf & ~(ends.cr << 1 | cr_before);
        // Quoting is looked for after every line end.
        unsigned stops = unquote ? ends.lf : bare;
        char *out = block.get() + used;
        std::memcpy(out, text + at, kRun);
        if (stops == 0) {
            at += kRun;
            used += kRun;
            cr_before = ends.cr >> (kRun - 1);
            continue;
        }
        auto before = static_cast<size_t>(__builtin_ctz(stops)); // the bytes before the LF
        size_t cr = bare >> before & 1;
        out[before] = '\r'; // a CR LF or the LF alone
        out[before + cr] = '\n';
        used += before + cr + 1;
        at += before + 1;
        cr_before = 0;
        at += quote_to_skip(text + at, size - at, unquote);
    }
    // The last bytes, fewer than a run, one at a time.
    for (; at < size; ++at) {
        if (!make_room(block, room, used + 3)) return nullptr; // CR, byte, NUL
        if (text[at] == '\n' && cr_before == 0) block.get()[used++] = '\r';
        cr_before = text[at] == '\r';
        block.get()[used++] = text[at];
        if (text[at] == '\n') at += quote_to_skip(text + at + 1, size - at - 1, unquote);
    }
    block.get()[used] = '\0';
    block_length = used;
    return block.release();
}

// Whether text (NUL-terminated) is still body_block's copy of the body.
bool same_as_block(const char *text, const char *body, size_t size, bool unquote,
                   size_t block_length) {
    if (std::strlen(text) != block_length) return false;
    size_t k = 0;
    for (size_t i = quote_to_skip(body, size, unquote); i < size; ++i) {
        if (body[i] == '\n' && (i == 0 || body[i - 1] != '\r') && text[k++] != '\r') return false;
        if (text[k++] != body[i]) return false;
        if (body[i] == '\n') i += quote_to_skip(body + i + 1, size - i - 1, unquote);
    }
    return true;
}

// Catalogue numbers of the fields the command reads, looked up once.
struct FieldNumbers {
    int from = mailhdr_getfldnumber("From");
    int to = mailhdr_getfldnumber("To");
    int cc = mailhdr_getfldnumber("Cc");
    int subject = mailhdr_getfldnumber("Subject");
    int content_type = mailhdr_getfldnumber("Content-Type");
    int transfer_encoding = mailhdr_getfldnumber("Content-Transfer-Encoding");
};

const FieldNumbers &fields() {
    static const FieldNumbers numbers;
    return numbers;
}

// Every occurrence of a field, each value's lines joined as the library
// stores them (as stringlist_join with no separator would), occurrences
// separated by ", ".
std::optional<std::string> field_text(mailhdr *header, int number) {
    mailhdr_fld *entry = mailhdr_get(header, number);
    if (!entry) return std::nullopt;
    std::string text;
    for (; entry; entry = entry->next) {
        if (!text.empty()) text += ", ";
        for (const stringlist *line = entry->lines; line; line = line->next)
            if (line->text) text += line->text;
    }
    return text;
}

// The header as mailhdr_cbuf_write writes it, collected from the FILE that
// the counted output buffer writes to when it is closed.
bool written_header(mailhdr *header, std::string &out) {
    char *collected = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&collected, &length);
    if (!stream) return false;
    cbuf *buffer = cbuf_alloc(0, stream, -1, -1, 8192, 0);
    int result = buffer ? mailhdr_cbuf_write(header, buffer) : -1;
    if (buffer) {
        cbuf_close(buffer);
        cbuf_free(buffer);
    }
    bool ok = std::fclose(stream) == 0 && result >= 0;
    if (ok) out.assign(collected, length);
    std::free(collected);
    return ok;
}

// The library's transfer encodings, by the beginnings it compares.
bool known_transfer_encoding(const std::string &value) {
    for (const char *name : {"base64", "quoted-printable", "7bit", "8bit", "binary"})
        if (starts_with_nocase(value, name)) return true;
    return false;
}

// Why the library left a body as it is, or the empty text when the header
// shows that it may have decoded a text identical to the body.
std::string raw_reason(mailhdr *header) {
    std::optional<std::string> type = field_text(header, fields().content_type);
    if (!type) return "the message has no Content-Type field";
    if (starts_with_nocase(*type, "multipart"))
        return "a part's transfer encoding is none the library knows";
    std::optional<std::string> encoding = field_text(header, fields().transfer_encoding);
    if (encoding && !known_transfer_encoding(*encoding))
        return "the transfer encoding \"" + *encoding + "\" is none the library knows";
    return std::string(); // a text body with a known encoding is always decoded
}

// The shown part of a body that the library left as it is.
void show_raw(const char *text, size_t length, std::string reason, ShownMessage &shown) {
    size_t kept = whole_characters(text, length, kRawBodyShown);
    shown.raw = true;
    shown.raw_reason = std::move(reason);
    shown.raw_size = length;
    shown.raw_left_out = length - kept;
    shown.body.assign(text, kept);
}

// The body through mime_decode_body; false when it gave no text.
bool decode_body(mailhdr *header, const char *text, size_t size, bool unquote,
                 const DecodeChoices &choices, ShownMessage &shown) {
    size_t block_length = 0;
    char *block = body_block(text, size, unquote, block_length);
    if (!block) return false;
    mime_message record = {};
    record.header = header;
    record.body = block;
    record.attachment = MIME_ATTACH_NONE;
    mime_decode_body(&record, choices.allow_html ? 1 : 0, choices.delimiter.c_str());
    shown.attachments = record.attachment == MIME_ATTACH_FOUND;
    if (!record.body) return false;
    if (!choices.need_body) { // only the attachment mark is shown
        mime_free_buffer(&record.body);
        return true;
    }
    // The same block with the same text: left as it is, unless the header
    // allows a decoded text that happens to be the same (in a block that
    // took the old one's place).
    std::string reason;
    if (record.body == block && same_as_block(record.body, text, size, unquote, block_length))
        reason = raw_reason(header);
    if (reason.empty())
        shown.body = record.body;
    else
        show_raw(record.body, block_length, std::move(reason), shown);
    mime_free_buffer(&record.body);
    return true;
}

// Whether the body can change the attachment mark: only a multipart walk
// sets it.
bool is_multipart(mailhdr *header) {
    std::optional<std::string> type = field_text(header, fields().content_type);
    return type && starts_with_nocase(*type, "multipart");
}

bool matches(mailhdr *header, const std::vector<MatchRule> &rules) {
    for (const MatchRule &rule : rules)
        if (mailhdr_fldname_match(header, rule.field.c_str(), rule.pattern.c_str()) == 0)
            return false;
    return true;
}

} // namespace

std::string decode_message(const char *text, size_t size, bool mbox_quoted,
                           const DecodeChoices &choices, ShownMessage &shown) {
    HeaderPtr header(mailhdr_alloc());
    if (!header) return "out of memory";
    bool out_of_memory = false;
    // Writing or matching the header needs all of it.
    FieldChoice choice(choices.write_header || choices.stamp || !choices.rules.empty(),
                       choices.need_recipients);
    size_t body_offset = parse_header(text, size, mbox_quoted, header.get(), choice, out_of_memory);
    if (out_of_memory) return "out of memory while parsing the header";
    if (body_offset == std::string::npos) return "no mail header found";

    mailhdr_mimedecode(header.get());
    shown.matched = matches(header.get(), choices.rules);
    if (!shown.matched) return std::string();
    mailhdr_compute_date(header.get());
    shown.message_time = header->message_time;
    shown.from = field_text(header.get(), fields().from);
    shown.to = field_text(header.get(), fields().to);
    shown.cc = field_text(header.get(), fields().cc);
    shown.subject = field_text(header.get(), fields().subject);

    if (choices.stamp &&
        mailhdr_add_rectime(header.get(), static_cast<int32_t>(std::time(nullptr))) != 0)
        return "cannot add the receive time";
    if (choices.write_header && !written_header(header.get(), shown.header_text))
        return "cannot write the header";

    if (!choices.need_body && !is_multipart(header.get())) return std::string();
    if (!decode_body(header.get(), text + body_offset, size - body_offset, mbox_quoted, choices,
                     shown))
        return "the body could not be decoded";
    return std::string();
}

void format_date(ShownMessage &shown) {
    shown.date = time_to_german_datetime(shown.message_time);
}

} // namespace tool
