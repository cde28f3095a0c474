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

#include "line_scan.h"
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

// Where the bytes that may make a field name (visible ASCII but ":") that
// begin line[0..size) end, sixteen at a time while there are as many.
size_t name_bytes_end(const char *line, size_t size) {
    size_t i = 0;
#ifdef __SSE2__
    for (; size - i >= 16; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(line + i));
        unsigned name = printable_mask(bytes) & ~(byte_mask(bytes, ' ') | byte_mask(bytes, ':'));
        if (name != 0xFFFF) return i + static_cast<size_t>(__builtin_ctz(~name));
    }
#endif
    auto is_name_byte = [](char c) { return c > ' ' && c < 0x7F && c != ':'; };
    while (i < size && is_name_byte(line[i])) ++i;
    return i;
}

// The length of the name of a field line (the bytes before its colon): a
// name of visible ASCII bytes other than ":", blanks or tabs allowed before
// the colon as the library allows them.  0 when the line is no field line.
size_t field_name_length(const char *line, size_t size) {
    size_t i = name_bytes_end(line, size);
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

// Most names are told apart by their length and first letter, without a call.
bool is_named(const char *name, size_t length, std::string_view field) {
    return field.size() == length && (name[0] | 0x20) == (field[0] | 0x20) &&
           strncasecmp(field.data(), name, length) == 0;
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
        size_t end = scan_line(text, pos, size).end;
        size_t next = end < size ? end + 1 : size;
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

// Bytes looked at together when the body is copied: the line ends of a run
// of this many are found at once, as the bits of a 64-bit mask.  Runs of
// 64 bytes hold about one line end of mail text.
constexpr size_t kRun = 64;
using RunMask = uint64_t;
static_assert(sizeof(RunMask) * 8 == kRun, "a bit for each byte of a run");

// The copy of one run writes this far past where it begins: the run, a CR
// for each of its bytes and the last run's bytes stored whole after them.
constexpr size_t kRunWritten = 3 * kRun;

// Room first given to the copy of a body of size bytes: a CR for every 32
// bytes, which mail of text lines does not exceed, and what the copy of the
// last run writes past its end; a body of shorter lines has its block
// grown.  Counting its line feeds first would cost a pass over the body as
// long as the copy itself.
size_t first_room(size_t size) {
    return size + size / 32 + kRunWritten + 1; // and the NUL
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

// The line feeds of text[0..kRun) and, with Quotes, its ">", bit i for
// text[i].
struct RunBytes {
    RunMask lf, quote;
};

template <bool Quotes> RunBytes run_bytes(const char *text) {
    RunBytes found = {0, 0};
#ifdef __SSE2__
    for (size_t i = 0; i < kRun; i += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        found.lf |= RunMask(byte_mask(bytes, '\n')) << i;
        if (Quotes) found.quote |= RunMask(byte_mask(bytes, '>')) << i;
    }
#else
    for (size_t i = 0; i < kRun; ++i) {
        found.lf |= static_cast<RunMask>(text[i] == '\n') << i;
        if (Quotes) found.quote |= static_cast<RunMask>(text[i] == '>') << i;
    }
#endif
    return found;
}

// Copies the run text[0..kRun) to out with a CR before each LF whose bit is
// set in lfs and that follows no CR (before: the byte before text[0]), and
// returns the number of CRs.  Each piece after a CR is stored as a whole
// run, so text[0..2 * kRun) is read and out[0..kRunWritten) written.  No
// load waits for the line ends of the run before it.  A CR before an LF is
// looked for at the LF: a mask of the CRs costs more than the look.
size_t copy_run(char *out, const char *text, RunMask lfs, char before) {
    std::memcpy(out, text, kRun);
    size_t added = 0;
    for (; lfs != 0; lfs &= lfs - 1) {
        auto at = static_cast<size_t>(__builtin_ctzll(lfs));
        if ((at > 0 ? text[at - 1] : before) == '\r') continue;
        out[at + added] = '\r';
        ++added;
        std::memcpy(out + at + added, text + at, kRun);
    }
    return added;
}

// The body as a new allocator block, each bare LF turned into CR LF and,
// with Unquote, the mbox quoting left out of each line (the body begins a
// line); null when memory runs out.  The bytes are copied a run at a time
// with every line end of the run; with Unquote, a run stops early at a line
// that begins with ">", for its quoting to be looked at.  Where fewer than
// two runs are left, the run is read from a copy of them padded with NULs
// (copy_run reads two runs; a NUL is no line end).  Kept out of its caller,
// whose other work would leave the loop's variables no registers.
template <bool Unquote>
__attribute__((noinline)) char *body_block(const char *text, size_t size, size_t &block_length) {
    if (size > SIZE_MAX / 2) return nullptr;
    size_t room = first_room(size), used = 0;
    BlockPtr block(static_cast<char *>(slab_dmalloc(room, kModule, __LINE__)));
    if (!block) return nullptr;
    size_t at = quote_to_skip(text, size, Unquote);
    char before = '\0';    // text[at - 1], a NUL at the start
    RunMask lf_before = 0; // 1 when text[at - 1] is an LF that ends a line of the body
    char padded[2 * kRun];
    while (at < size) {
        if (used + kRunWritten + 1 > room && !make_room(block, room, used + kRunWritten + 1))
            return nullptr;
        const char *run = text + at;
        size_t left = size - at, taken = kRun;
        if (left < 2 * kRun) {
            std::memset(padded, 0, sizeof padded);
            std::memcpy(padded, run, left);
            run = padded;
            taken = std::min(left, kRun);
        }
        RunBytes found = run_bytes<Unquote>(run);
        RunMask lfs = found.lf;
        // Lines that begin with ">" in the run.
        RunMask quoted = Unquote ? (found.lf << 1 | lf_before) & found.quote : 0;
        if (quoted != 0) {
            taken = static_cast<size_t>(__builtin_ctzll(quoted)); // the bytes before the line
            lfs &= (RunMask(1) << taken) - 1;
        }
        used += taken + copy_run(block.get() + used, run, lfs, before);
        at += taken;
        if (quoted != 0) {
            at += quote_to_skip(text + at, size - at, true);
            lf_before = 0;
        } else {
            lf_before = found.lf >> (taken - 1) & 1;
        }
        before = text[at - 1];
    }
    block.get()[used] = '\0';
    block_length = used;
    return block.release();
}

char *body_block(const char *text, size_t size, bool unquote, size_t &block_length) {
    return unquote ? body_block<true>(text, size, block_length)
                   : body_block<false>(text, size, block_length);
}

// Whether text (NUL-terminated) is still body_block's copy of the body,
// compared line by line.
bool same_as_block(const char *text, const char *body, size_t size, bool unquote,
                   size_t block_length) {
    if (std::strlen(text) != block_length) return false;
    size_t k = 0; // text[0..k) is the copy of body[0..i)
    for (size_t i = quote_to_skip(body, size, unquote); i < size;) {
        size_t end = scan_line(body, i, size).end;
        if (std::memcmp(text + k, body + i, end - i) != 0) return false;
        k += end - i;
        if (end == size) break;
        if ((end == 0 || body[end - 1] != '\r') && text[k++] != '\r') return false;
        if (text[k++] != '\n') return false;
        i = end + 1;
        i += quote_to_skip(body + i, size - i, unquote);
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
