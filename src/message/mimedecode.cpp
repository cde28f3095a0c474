// Header-wide decoding: the encoded words of every field value are replaced
// by UTF-8 text, valid throughout, in which every decoded CR and LF is a
// blank, so that a header written back has exactly the fields it had.  An
// entry whose value cannot be decoded (or joined, or split again for want of
// memory) keeps its lines as they were.
#define MV_MODULE "mailhdr"

#include <cstring>

#include "common/slab.h"
#include "common/wordwise.h"
#include "mailhdr/header_store.h"
#include "mime/decoders.h"

namespace {

// Lines of a decoded multi-line value as folded header lines.
constexpr int kFoldWidth = MAILHDR_FOLD_WIDTH;

// One block for the decoded texts of a whole header, reused from value to
// value, so that decoding a value costs no allocation when its text fits
// where the old one was.
struct Scratch {
    char *block = nullptr;
    uint32_t capacity = 0;
    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() { MV_FREE(block); }
};

// Makes every CR and LF among the n bytes at text a blank.
void blank_line_breaks_in(char *text, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
}

// The same for the length bytes at text, eight at a time: a run is looked at
// byte by byte only when some byte in it is below 14 (CR and LF among them).
void blank_line_breaks(char *text, size_t length) {
    size_t i = 0;
    for (; length - i >= 8; i += 8)
        if (mv::has_byte_below(mv::load_word(text + i), 14)) blank_line_breaks_in(text + i, 8);
    blank_line_breaks_in(text + i, length - i);
}

// Decodes a value (length bytes) into the scratch block: true when it gives
// a text, whose length is then in *decoded_length.  Every CR and LF that a
// word decodes to becomes a blank, as white space outside words does, so
// that the value stays one field when the header is written back.
bool decode_value(char *text, size_t length, Scratch &scratch, size_t *decoded_length) {
    int result =
        mime_decode_words_into(text, length, &scratch.block, &scratch.capacity, decoded_length);
    if (result != 0) return false;
    blank_line_breaks(scratch.block, *decoded_length);
    return true;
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
        std::memcpy(text, scratch.block, length + 1);
    } else {
        char *copy = MV_STRNDUP(scratch.block, length);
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

// Several lines are joined (each continuation keeps its leading white space
// at the fold), decoded, and split into lines again.
void decode_multi_line(mailhdr_fld *entry, Scratch &scratch) {
    auto joined = MV_HOLD(char, stringlist_join(entry->lines, ""));
    if (!joined) return;
    size_t length;
    if (!decode_value(joined.get(), std::strlen(joined.get()), scratch, &length)) return;
    stringlist *lines = lines_of_decoded(scratch.block);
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
