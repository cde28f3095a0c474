// Multipart walk and boundary reading.
//
// The walk looks through a raw multipart body with plain searches: for the
// delimiter, for "Content-Type: " or "Content-type: ", for the blank line
// "\r\n\r\n" that ends a part's header and for "Content-Transfer-Encoding: ".
// It never splits a header into lines.  Malformed input, as the walk treats
// it:
// - A part without a Content-Type header takes the next Content-Type found
//   further on, even one in a later part; when there is none at all, the
//   walk steps 6 bytes past the part's delimiter and goes on.
// - A part whose header has no blank line ends the walk of its multipart
//   (a text part without one is only never shown).
// - A transfer encoding counts only when the header ends within 384 bytes
//   of the delimiter and the header names it before that end; otherwise the
//   part is taken as not encoded.
// - A text part without a known charset is never shown.
// - A nested multipart whose quoted boundary is not closed is not walked;
//   nesting deeper than 20 levels is not walked.
// - A body whose walk would take more than kPassesPerByte passes for every
//   byte of the text, and more than kPassesUnmeasured (possible only when
//   nested walks end early and their parts are walked over and over), is
//   walked no further.
//
// Every search that may look through the whole rest of the text remembers
// where its last answer came from (NextMatch), so that the many parts of a
// hostile body do not rescan the text again and again: the cost of a walk
// grows with the size of the text, not with its square.  A nested walk
// that ends without reporting a part is remembered with what it did
// (NestedWalks), so that the same walk asked for again is answered without
// walking it: a body whose nested walks are walked over and over costs its
// distinct walks, not their repetitions.
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstring>
#include <strings.h>

#include "common/ctype.h"
#include "mailview/mime.h"
#include "mime/decoders.h"
#include "utf8/utf8.h"

namespace {

// A type that begins with one of these names makes an attachment.
struct TypeName {
    const char *name;
    size_t length;
    template <size_t N>
    constexpr TypeName(const char (&text)[N]) : name(text), length(mv::literal_length(text)) {}
};
static constexpr TypeName attachment_types[] = {"application", "image", "audio", "video", "model"};

constexpr char kContentPrefix[] = "Content-"; // both Content-Type forms begin so
constexpr size_t kContentPrefixLength = sizeof kContentPrefix - 1;
constexpr char kTypeSuffix[] = "ype: "; // after the T or t of "Type"
constexpr size_t kContentTypeLength = mv::literal_length("Content-Type: ");
constexpr char kTransferEncoding[] = "Content-Transfer-Encoding: ";
constexpr size_t kTransferEncodingLength = sizeof kTransferEncoding - 1;
constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr size_t kHeaderEndLength = sizeof kHeaderEnd - 1;
constexpr size_t kBoundaryKeyLength = mv::literal_length("boundary="); // or "Boundary="
constexpr size_t kUntypedStep = 6; // step past a delimiter without Content-Type

static_assert(sizeof kTransferEncoding - 1 == 27 && kTransferEncoding[25] == ':',
              "the colon 25 bytes in, the value 27 bytes in");

// A transfer encoding counts only in a header that ends less than this many
// bytes after the part's delimiter.
constexpr ptrdiff_t kEncodingWindow = 384;

// A walk takes at most this many passes for every byte of its text (and
// kPassesUnmeasured).  A walk over well-formed or merely broken mail takes
// at most one pass per delimiter and nesting level, and a delimiter with the
// header of its part takes a dozen bytes and more, so it stays far below;
// only bodies built so that nested walks end early and have their parts
// walked again and again (whose number of passes grows exponentially with
// the nesting) reach it.
constexpr size_t kPassesPerByte = 1;

// Passes a walk may take before the text is measured for its bound: most
// bodies end long before, and are never measured.
constexpr size_t kPassesUnmeasured = 4096;

// Remembers the last answer of a forward search in one text: no occurrence
// begins in [from, found), and found is the first one from `from` on (null:
// none up to the end of the text).  A search from any position in that range
// is answered without looking at the text again, and one from before it
// looks only at the bytes up to it.  reach is the length of a match less one.
class NextMatch {
  public:
    explicit NextMatch(size_t reach) : reach_(reach) {}
    template <class Find> char *from_position(char *position, Find find) {
        if (from_ && position < from_) return from_earlier(position, find);
        if (!from_ || (found_ && position > found_)) {
            from_ = position;
            found_ = find(position);
        }
        return found_;
    }
    void forget(size_t reach) {
        from_ = found_ = nullptr;
        reach_ = reach;
    }

  private:
    // A match that begins before from_ ends before from_ + reach_, where a
    // NUL ends the text for the time of the search (unless it ends sooner).
    template <class Find> char *from_earlier(char *position, Find find) {
        char *limit = from_ + strnlen(from_, reach_);
        char saved = *limit;
        *limit = '\0';
        char *match = find(position);
        *limit = saved;
        from_ = position;
        if (match) found_ = match;
        return found_;
    }

    size_t reach_;
    char *from_ = nullptr;
    char *found_ = nullptr;
};

// The delimiter search of the walks at one nesting depth, kept while walks
// at that depth use the same delimiter (sibling multiparts often share one).
struct DelimiterSearch {
    // The delimiter searched, "" for none; read only once length is that of
    // a delimiter (never 0), so it needs no fill before.
    char key[MIME_DELIMITER_SIZE];
    size_t length = 0;
    NextMatch next{0};
};

// A nested walk that ended without reporting a part: the walk from found
// for the multipart whose Content-Type is at content_type (which gives its
// delimiter and its mixed flag), at a nesting depth, begun with an
// attachment state and with or without a reported part.  Walking it again
// in the same state does the same: it takes the same passes, leaves the
// same attachment state and returns the same resume position.
struct NestedWalk {
    const char *found;
    const char *content_type;
    char *resume;
    size_t passes;
    size_t parts; // opened by the walk
    int depth;
    int attachment_before;
    int attachment_after;
    bool reported;
};

// The nested walks remembered, one slot for each hash of their start and
// depth; a later walk takes the slot over.
class NestedWalks {
  public:
    // The walk remembered for this start and state, or null.
    const NestedWalk *find(const char *found, const char *content_type, int depth, int attachment,
                           bool reported) const {
        size_t at = slot_of(found, depth);
        const NestedWalk &slot = slots_[at];
        bool same = (used_ >> at & 1) && slot.found == found && slot.content_type == content_type &&
                    slot.depth == depth && slot.attachment_before == attachment &&
                    slot.reported == reported;
        return same ? &slot : nullptr;
    }
    // The slot for a walk from found at depth, to be filled in whole.
    NestedWalk &keep(const char *found, int depth) {
        size_t at = slot_of(found, depth);
        used_ |= uint64_t{1} << at;
        return slots_[at];
    }

  private:
    static size_t slot_of(const char *found, int depth) {
        auto at = reinterpret_cast<uintptr_t>(found);
        return (at ^ at >> 7 ^ static_cast<uintptr_t>(depth) * 0x9E37u) % kSlots;
    }
    // 64 slots (56 bytes each on 64-bit targets) on the walk's stack, one
    // bit of used_ each, so that a walk fills none it does not use: the
    // distinct nested walks of a hostile body are a few per part and depth,
    // and a slot taken over only means walking that walk again.
    static constexpr size_t kSlots = 64;
    static_assert(kSlots <= 64, "one bit of used_ per slot");
    uint64_t used_ = 0;
    NestedWalk slots_[kSlots];
};

// The charset ids of the last Content-Type texts asked for: untyped parts
// take the next Content-Type, and nested walks over the same parts ask for
// the same ones again.
class CharsetIds {
  public:
    int of(char *content_type) {
        for (size_t i = 0; i < used_; ++i)
            if (texts_[i] == content_type) return ids_[i];
        size_t at = next_++ % kEntries;
        if (used_ < kEntries) ++used_;
        texts_[at] = content_type;
        ids_[at] = charset_from_content_type(content_type);
        return ids_[at];
    }

  private:
    static constexpr size_t kEntries = 8;
    size_t used_ = 0, next_ = 0;
    char *texts_[kEntries];
    int ids_[kEntries];
};

// Everything one top-level walk and its nested walks share.
struct WalkShared {
    mime_part_report *report = nullptr;
    char *text = nullptr; // the top-level walk's text
    size_t passes = 0;    // taken so far by this walk and its nested walks
    size_t parts = 0;     // opened so far by this walk and its nested walks
    // Set by the first pass asked for once kPassesUnmeasured are taken:
    // from then on the walk runs up to pass_limit().
    bool measured = false;
    size_t limit = 0; // pass_limit(), 0 until it is worked out
    NestedWalks nested;
    NextMatch content_type{kContentTypeLength - 1};
    NextMatch header_end{kHeaderEndLength - 1};
    NextMatch upper_boundary{kBoundaryKeyLength - 1}; // "Boundary="
    NextMatch lower_boundary{kBoundaryKeyLength - 1}; // "boundary="
    NextMatch quote{0};
    // Nesting depth of the walk under way: the top-level walk is at 0.  It
    // lives with the walk, so walks on different threads never share it.
    int nesting_depth = 0;
    CharsetIds charsets;
    DelimiterSearch delimiters[MIME_MAX_NESTING];
};

// First "Content-Type: " or "Content-type: " from text on, in one pass.
char *find_content_type(char *text) {
    for (char *at = std::strstr(text, kContentPrefix); at;
         at = std::strstr(at + 1, kContentPrefix)) {
        const char *type = at + kContentPrefixLength; // may be the NUL
        if ((*type == 'T' || *type == 't') &&
            std::strncmp(type + 1, kTypeSuffix, sizeof kTypeSuffix - 1) == 0)
            return at;
    }
    return nullptr;
}

char *find_header_end(char *text) {
    return std::strstr(text, kHeaderEnd);
}
char *find_upper_boundary(char *text) {
    return std::strstr(text, "Boundary=");
}
char *find_lower_boundary(char *text) {
    return std::strstr(text, "boundary=");
}
char *find_quote(char *text) {
    return std::strchr(text, '"');
}

// Writes "--" and the boundary whose "Boundary=" or "boundary=" begins at
// key (null: none) into out, size bytes (at least 3), and a NUL behind them.
// closing_quote(p) finds the first '"' from p on.  0, or -1 when the
// boundary opens a quotation that is not closed (out then holds "--").
template <class FindQuote>
int write_delimiter(const char *key, char *out, unsigned size, FindQuote closing_quote) {
    out[0] = out[1] = '-';
    out[2] = '\0';
    if (!key) return 0;
    const char *value = key + kBoundaryKeyLength;
    size_t room = size - 3; // keeps the last byte for the NUL
    size_t length = 0;
    if (*value == '"') {
        const char *close = closing_quote(value + 1);
        if (!close) return -1;
        ++value;
        length = static_cast<size_t>(close - value);
        if (length > room) length = room;
    } else {
        // Only the bytes that are copied need be looked at.
        while (length < room && value[length] != '\0' &&
               !mv::is_space(static_cast<unsigned char>(value[length])))
            ++length;
    }
    // 2 + at most size - 3 bytes and the NUL: at most size bytes.
    std::memcpy(out + 2, value, length);
    out[2 + length] = '\0';
    assert(2 + length < size);
    return 0;
}

// The exported reading: out is zero-filled behind the delimiter.
int get_boundary(const char *text, char *out, unsigned size) {
    std::memset(out + 2, 0, size - 2);
    const char *key = std::strstr(text, "Boundary=");
    if (!key) key = std::strstr(text, "boundary=");
    return write_delimiter(key, out, size, [](const char *p) { return std::strchr(p, '"'); });
}

// The delimiter of the nested multipart whose Content-Type begins at
// content_type, read as get_boundary reads it, through the walk's searches.
int read_nested_delimiter(WalkShared &shared, char *content_type, char *out) {
    char *key = shared.upper_boundary.from_position(content_type, find_upper_boundary);
    if (!key) key = shared.lower_boundary.from_position(content_type, find_lower_boundary);
    return write_delimiter(key, out, MIME_DELIMITER_SIZE, [&shared](const char *p) {
        return shared.quote.from_position(const_cast<char *>(p), find_quote);
    });
}

// The delimiter search for a walk at the current depth.
NextMatch &delimiter_search(WalkShared &shared, const char *delimiter) {
    DelimiterSearch &search = shared.delimiters[shared.nesting_depth];
    size_t length = std::strlen(delimiter);
    if (length != search.length || std::strcmp(delimiter, search.key) != 0) {
        search.next.forget(length - 1);
        search.length = length;
        // A delimiter too long for the key is never taken for the next one.
        if (length < sizeof search.key)
            std::memcpy(search.key, delimiter, length + 1);
        else
            search.key[0] = '\0';
    }
    return search.next;
}

char *find_delimiter(NextMatch &next, char *position, const char *delimiter) {
    return next.from_position(position, [delimiter](char *p) { return std::strstr(p, delimiter); });
}

bool is_attachment_type(const char *type) {
    for (const TypeName &row : attachment_types)
        if (strncasecmp(type, row.name, row.length) == 0) return true;
    return false;
}

// Encoding class of a text part: its first "Content-Transfer-Encoding: "
// counts only when it begins before a header end that lies within the
// window; *value is then its value, else null.  Each candidate is found by
// its colon, kColonAt bytes in.
int part_encoding(const char *part, const char *header_end, const char **value) {
    *value = nullptr;
    if (!header_end || header_end - part >= kEncodingWindow) return MIME_ENC_PLAIN;
    constexpr size_t kColonAt = kTransferEncodingLength - 2;
    // A name that begins before the header end has its colon before
    // header_end + kColonAt, unless the text ends sooner.
    const char *to = header_end + strnlen(header_end, kColonAt);
    if (to - part <= static_cast<ptrdiff_t>(kColonAt)) return MIME_ENC_PLAIN;
    for (const char *colon = part + kColonAt; colon < to; ++colon) {
        colon = static_cast<const char *>(std::memchr(colon, ':', static_cast<size_t>(to - colon)));
        if (!colon) break;
        const char *name = colon - kColonAt;
        if (mv::begins_with_case(name, kTransferEncoding)) {
            *value = name + kTransferEncodingLength;
            return mime_get_encoding(*value);
        }
    }
    return MIME_ENC_PLAIN;
}

// A text part of the given kind: reports it when it is the first displayable
// one.  Returns where the next pass searches, or null to end the walk.
char *walk_text_part(WalkShared &shared, NextMatch &delimiters, const char *delimiter, char *part,
                     char *content_type, int kind, const int *attachment) {
    char *header_end = shared.header_end.from_position(part, find_header_end);
    const char *encoding_value = nullptr;
    int encoding = part_encoding(part, header_end, &encoding_value);
    int charset = shared.charsets.of(content_type);
    ptrdiff_t length = 0;
    mime_part_report &report = *shared.report;
    if (charset == 0 && !report.start && report.refused_ordinal == 0) {
        report.refused_ordinal = shared.parts;
        report.refused_kind = kind;
        report.refused_content_type = content_type;
    }
    if (charset != 0 && header_end) {
        char *start = header_end + 2;
        char *next = find_delimiter(delimiters, start, delimiter);
        if (next && next - start <= INT_MAX) length = next - start;
        if (!report.start) {
            report.start = start;
            report.length = static_cast<int>(length);
            report.encoding = encoding;
            report.kind = kind;
            report.charset = charset;
            report.ordinal = shared.parts;
            report.content_type = content_type;
            report.encoding_value = encoding_value;
        }
    }
    if (*attachment == MIME_ATTACH_FOUND) return nullptr;
    return part + length;
}

// A part that is neither text nor multipart: inside a mixed or related
// multipart it decides whether the message carries an attachment.
char *walk_other_part(WalkShared &shared, char *part, const char *type, int mixed,
                      int *attachment) {
    if (*attachment == MIME_ATTACH_MIXED || *attachment == MIME_ATTACH_FOUND) {
        if (is_attachment_type(type))
            *attachment = MIME_ATTACH_FOUND;
        else
            *attachment = mixed ? MIME_ATTACH_MIXED : MIME_ATTACH_NONE;
    }
    char *header_end = shared.header_end.from_position(part, find_header_end);
    return header_end ? header_end + kHeaderEndLength : nullptr;
}

// A part without any Content-Type from here on: step a few bytes on, unless
// that would leave the text.
char *walk_untyped_part(char *part) {
    return strnlen(part, kUntypedStep) < kUntypedStep ? nullptr : part + kUntypedStep;
}

// The passes a walk may take: kPassesPerByte for every byte of the text,
// and at least kPassesUnmeasured.
size_t pass_limit(WalkShared &shared) {
    if (shared.limit == 0) {
        size_t bound = kPassesPerByte * (std::strlen(shared.text) + 1);
        shared.limit = bound > kPassesUnmeasured ? bound : kPassesUnmeasured;
    }
    return shared.limit;
}

// The text is measured only for walks that take kPassesUnmeasured passes.
bool out_of_passes(WalkShared &shared) {
    if (!shared.measured && shared.passes >= kPassesUnmeasured) shared.measured = true;
    if (shared.measured && shared.passes >= pass_limit(shared)) return true;
    ++shared.passes;
    return false;
}

// True when passes more passes than taken so far stay below the limit, so
// that no pass or walk among them meets it.
bool below_limit(WalkShared &shared, size_t passes) {
    size_t total = shared.passes + passes;
    if (total < shared.passes) return false; // does not fit size_t
    return total < kPassesUnmeasured || total < pass_limit(shared);
}

// Takes the passes of a remembered walk as walking it would.
void take_passes(WalkShared &shared, size_t passes) {
    shared.passes += passes;
    if (shared.passes > kPassesUnmeasured) shared.measured = true;
}

char *walk_multipart(WalkShared &shared, char *text, const char *delimiter, int mixed,
                     int *attachment);

// The nested walk from found at the current depth, taken from the walks
// remembered when it was walked before in the same state and its passes
// stay below the limit; else walked, and remembered when it reported no
// part and met no limit.
char *walk_nested_once(WalkShared &shared, char *found, const char *content_type,
                       const char *delimiter, int mixed, int *attachment) {
    const int depth = shared.nesting_depth;
    const int attachment_before = *attachment;
    const bool reported = shared.report->start != nullptr;
    if (const NestedWalk *known =
            shared.nested.find(found, content_type, depth, attachment_before, reported)) {
        if (below_limit(shared, known->passes)) {
            take_passes(shared, known->passes);
            shared.parts += known->parts;
            *attachment = known->attachment_after;
            return known->resume;
        }
    }
    size_t passes_before = shared.passes;
    size_t parts_before = shared.parts;
    char *resume = walk_multipart(shared, found, delimiter, mixed, attachment);
    if ((shared.report->start != nullptr) == reported && below_limit(shared, 0)) {
        NestedWalk &kept = shared.nested.keep(found, depth);
        kept.found = found;
        kept.content_type = content_type;
        kept.resume = resume;
        kept.passes = shared.passes - passes_before;
        kept.parts = shared.parts - parts_before;
        kept.depth = depth;
        kept.attachment_before = attachment_before;
        kept.attachment_after = *attachment;
        kept.reported = reported;
    }
    return resume;
}

// A nested multipart, walked from its delimiter (found) with its own
// delimiter; the outer walk goes on behind the parts it saw.
char *walk_nested(WalkShared &shared, char *found, char *part, char *content_type, const char *type,
                  int *attachment) {
    char delimiter[MIME_DELIMITER_SIZE];
    if (read_nested_delimiter(shared, content_type, delimiter) != 0) return part;
    int nested_mixed = mime_is_mixed_or_related(type + 9);
    ++shared.nesting_depth;
    char *resume =
        walk_nested_once(shared, found, content_type, delimiter, nested_mixed, attachment);
    --shared.nesting_depth;
    return resume ? resume : part;
}

// One part, opened by the delimiter at found, its header beginning at part.
// Returns where the next pass searches, or null to end the walk.
char *walk_part(WalkShared &shared, NextMatch &delimiters, const char *delimiter, char *found,
                char *part, int mixed, int *attachment) {
    char *content_type = shared.content_type.from_position(part, find_content_type);
    if (!content_type) return walk_untyped_part(part);
    const char *type = content_type + kContentTypeLength;
    if (mv::begins_with_case(type, "text/plain"))
        return walk_text_part(shared, delimiters, delimiter, part, content_type, MIME_TEXT_PLAIN,
                              attachment);
    if (mv::begins_with_case(type, "text/html"))
        return walk_text_part(shared, delimiters, delimiter, part, content_type, MIME_TEXT_HTML,
                              attachment);
    if (mv::begins_with_case(type, "multipart"))
        return walk_nested(shared, found, part, content_type, type, attachment);
    return walk_other_part(shared, part, type, mixed, attachment);
}

char *walk_multipart(WalkShared &shared, char *text, const char *delimiter, int mixed,
                     int *attachment) {
    if (shared.report->start && *attachment == MIME_ATTACH_FOUND) return nullptr;
    // An empty delimiter would let a pass end where it began.
    if (shared.nesting_depth >= MIME_MAX_NESTING || !delimiter || !*delimiter || !text)
        return nullptr;
    if (shared.measured && shared.passes >= pass_limit(shared)) return nullptr;
    if (mixed && *attachment == MIME_ATTACH_NONE) *attachment = MIME_ATTACH_MIXED;

    NextMatch &delimiters = delimiter_search(shared, delimiter);
    size_t delimiter_length = std::strlen(delimiter);
    char *position = text;
    char *resume = nullptr;
    for (;;) {
        if (out_of_passes(shared)) return nullptr;
        char *found = find_delimiter(delimiters, position, delimiter);
        if (!found) return resume;
        char *part = found + delimiter_length;
        if (part[0] == '-' && part[1] == '-') return resume; // closing delimiter
        ++shared.parts;
        position = walk_part(shared, delimiters, delimiter, found, part, mixed, attachment);
        if (!position) return nullptr;
        resume = position;
    }
}

} // namespace

int mime_is_mixed_or_related(const char *text) {
    return mv::begins_with_case(text, "/mixed") || mv::begins_with_case(text, "/related");
}

char *mime_walk_parts_report(char *text, const char *delimiter, int mixed, mime_part_report *report,
                             int *attachment_state) {
    WalkShared shared;
    shared.report = report;
    shared.text = text;
    return walk_multipart(shared, text, delimiter, mixed, attachment_state);
}

char *mime_walk_parts(char **body_start, char *text, const char *delimiter, int *body_length,
                      int *encoding, int mixed, int *kind, int *charset, int *attachment_state) {
    mime_part_report report;
    report.start = *body_start;
    char *resume = mime_walk_parts_report(text, delimiter, mixed, &report, attachment_state);
    if (!*body_start && report.start) {
        *body_start = report.start;
        *body_length = report.length;
        *encoding = report.encoding;
        *kind = report.kind;
        *charset = report.charset;
    }
    return resume;
}

extern "C" {

int mime_get_boundary(const char *text, char *out, unsigned size) noexcept {
    // Without a text, an output or room for "--" and a NUL nothing can be
    // read or written.
    if (!text || !out || size < 3) return -1;
    return get_boundary(text, out, size);
}

} // extern "C"
