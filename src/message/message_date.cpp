// The message date of a header: the time stamp of the first Received field,
// or else the Date field.
#define MV_MODULE "mailhdr"
#include <cstring>

#include "common/ctype.h"
#include "common/slab.h"
#include "mailhdr/header_store.h"

namespace {

// The text of a field's value lines: a single line's own text (borrowed), or
// the lines joined with nothing between them (new, held by joined).  Null
// when there is no text or joining fails.
const char *value_text(stringlist *lines, mv::SlabPtr<char> &joined) {
    if (!lines->next) return lines->text;
    joined = MV_HOLD(char, stringlist_join(lines, ""));
    return joined.get();
}

// Received: the date follows the first ';'.  False when the field gives no
// text or has no ';', so that Date decides; otherwise the message time is
// what that date reads as, 0 included.
bool take_received_date(mailhdr *header) {
    stringlist *lines = mailhdr_get_value(header, FLD_RECEIVED);
    if (!lines) return false;
    mv::SlabPtr<char> joined(nullptr, mv::SlabFree{MV_MODULE, __LINE__});
    const char *text = value_text(lines, joined);
    if (!text) return false;
    const char *semicolon = std::strchr(text, ';');
    if (!semicolon) return false;
    header->message_time = date_to_time(mv::skip_space(semicolon + 1));
    return true;
}

// Date: the message time is what the field reads as; unchanged when the
// field is missing or its lines cannot be joined.  A line without text reads
// as no date.
void take_date_field(mailhdr *header) {
    stringlist *lines = mailhdr_get_value(header, FLD_DATE);
    if (!lines) return;
    if (!lines->next) {
        header->message_time = date_to_time(lines->text);
        return;
    }
    mv::SlabPtr<char> joined = MV_HOLD(char, stringlist_join(lines, ""));
    if (joined) header->message_time = date_to_time(joined.get());
}

} // namespace

extern "C" {

// header: not null.  Writes only the header's message time, or leaves it.
void mailhdr_compute_date(mailhdr *header) noexcept {
    if (!take_received_date(header)) take_date_field(header);
}

} // extern "C"
