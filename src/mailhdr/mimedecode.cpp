// Header-wide decoding: the encoded words of every field value are replaced
// by UTF-8 text.  An entry whose value cannot be decoded (or joined, or split
// again for want of memory) keeps its lines as they were.
#define MV_MODULE "mailhdr"

#include "common/slab.h"
#include "mailhdr/mailhdr.h"
#include "mime/mime.h"

namespace {

// Lines of a decoded multi-line value as folded header lines.
constexpr int kFoldWidth = 76;

// A single line keeps its node; only its text is replaced.  A text that decodes to itself is left
// alone, parsed value and all.
void decode_single_line(mailhdr_fld *entry) {
    if (mime_words_unchanged(entry->lines->text)) return;
    char *decoded = mime_decode_words(entry->lines->text);
    if (!decoded) return;
    MV_FREE(entry->lines->text);
    entry->lines->text = decoded;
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
void decode_multi_line(mailhdr_fld *entry) {
    auto joined = MV_HOLD(char, stringlist_join(entry->lines, ""));
    if (!joined) return;
    auto decoded = MV_HOLD(char, mime_decode_words(joined.get()));
    if (!decoded) return;
    stringlist *lines = lines_of_decoded(decoded.get());
    if (lines) mailhdr_fld_replace_lines(entry, lines);
}

int decode_entry(void *, mailhdr_fld *entry) {
    if (!entry->lines) return 0;
    if (entry->lines->next)
        decode_multi_line(entry);
    else
        decode_single_line(entry);
    return 0;
}

} // namespace

extern "C" void mailhdr_mimedecode(mailhdr *header) noexcept {
    mailhdr_fld_visit(header, nullptr, decode_entry);
}
