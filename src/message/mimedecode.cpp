// Header-wide decoding: the encoded words of every field value are replaced
// by UTF-8 text, valid throughout, in which every decoded CR and LF is a
// blank, so that a header written back has exactly the fields it had.  An
// entry whose value cannot be decoded (or joined, or split again for want of
// memory) keeps its lines as they were.
#define MV_MODULE "mailhdr"

#include <cstring>

#include "common/slab.h"
#include "mailhdr/header_store.h"
#include "mime/decoders.h"

namespace {

// Lines of a decoded multi-line value as folded header lines.
constexpr int kFoldWidth = MAILHDR_FOLD_WIDTH;

// A block reused from value to value, so that decoding a value costs no
// allocation when its text fits where the last one was.
struct Block {
    char *block = nullptr;
    uint32_t capacity = 0;
    Block() = default;
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    ~Block() { MV_FREE(block); }
};

// The blocks of a whole header's decoding: the decoded texts, and the joined
// lines of multi-line values.
struct Scratch {
    Block decoded, joined;
};

// Decodes a value (length bytes) into the decoded block: true when it gives
// a text, whose length is then in *decoded_length.  Every CR and LF that a
// word decodes to becomes a blank, as white space outside words does, so
// that the value stays one field when the header is written back.
bool decode_value(char *text, size_t length, Scratch &scratch, size_t *decoded_length) {
    return mime_decode_words_into(text, length, true, &scratch.decoded.block,
                                  &scratch.decoded.capacity, decoded_length) == 0;
}

// A single line keeps its node; only its text is replaced.  A decoded text
// no longer than the old one is written over it (its block holds at least
// that many bytes); a longer one gets a block of its own.  A text that
// decodes to itself is left alone, parsed value and all.
void decode_single_line(mailhdr_fld *entry, Scratch &scratch) {
    char *&text = entry->lines->text;
    size_t old_length = std::strlen(text);
    if (mime_words_unchanged(text, old_length)) return;
    size_t length;
    if (!decode_value(text, old_length, scratch, &length)) return;
    if (length <= old_length) {
        std::memcpy(text, scratch.decoded.block, length + 1);
    } else {
        char *copy = MV_STRNDUP(scratch.decoded.block, length);
        if (!copy) return;
        MV_FREE(text);
        text = copy;
    }
    mailhdr_fld_discard_parsed(entry);
}

// The lines of a decoded value: split at the fold width, or one empty line
// for an empty value; null when memory runs out.
stringlist *lines_of_decoded(const char *decoded) {
    stringlist *lines = nullptr;
    if (decoded[0] != '\0') return stringlist_fmt_keep_spaces(decoded, kFoldWidth);
    if (stringlist_append_string(&lines, "") < 0) return nullptr;
    return lines;
}

// Joins the lines (each continuation keeps its leading white space at the
// fold) into the block: true when it could hold them, with the joined
// text's length in *length.
bool join_lines(const stringlist *lines, Block &joined, size_t *length) {
    size_t n = 0;
    for (const stringlist *line = lines; line; line = line->next) n += std::strlen(line->text);
    if (n >= UINT32_MAX) return false;
    if (n + 1 > joined.capacity) {
        void *grown = MV_REALLOC(joined.block, n + 1); // as a first allocation when null
        if (!grown) return false;
        joined.block = static_cast<char *>(grown);
        joined.capacity = static_cast<uint32_t>(n + 1);
    }
    char *to = joined.block;
    for (const stringlist *line = lines; line; line = line->next) to = stpcpy(to, line->text);
    *length = n;
    return true;
}

// Several lines are joined, decoded, and split into lines again; a joined
// text that decodes to itself is split as it is.
void decode_multi_line(mailhdr_fld *entry, Scratch &scratch) {
    size_t joined_length, length;
    if (!join_lines(entry->lines, scratch.joined, &joined_length)) return;
    const char *decoded = scratch.joined.block;
    if (!mime_words_unchanged(decoded, joined_length)) {
        if (!decode_value(scratch.joined.block, joined_length, scratch, &length)) return;
        decoded = scratch.decoded.block;
    }
    stringlist *lines = lines_of_decoded(decoded);
    if (lines) mailhdr_fld_replace_lines(entry, lines);
}

int decode_entry(void *scratch, mailhdr_fld *entry) {
    if (!entry->lines) return 0;
    if (entry->lines->next)
        decode_multi_line(entry, *static_cast<Scratch *>(scratch));
    else
        decode_single_line(entry, *static_cast<Scratch *>(scratch));
    return 0;
}

} // namespace

extern "C" void mailhdr_mimedecode(mailhdr *header) noexcept {
    Scratch scratch;
    mailhdr_fld_visit(header, &scratch, decode_entry);
}
