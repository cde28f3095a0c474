// Header lines: parsing physical lines into a header object, writing it back
// as header text, measuring that text and stamping the receive time.
//
// Malformed lines are refused, never repaired: a continuation line with no
// field before it (-1), a line without a colon (-2, an empty line included).
// Neither changes the header.  A name is taken exactly as written, so a blank
// before the colon makes an unknown field whose name ends in a blank.
#define MV_MODULE "mailhdr"

#include <cstdio>
#include <cstring>

#include "common/ctype.h"
#include "common/slab.h"
#include "mailhdr/header_store.h"

namespace {

constexpr const char *kErrorContinuation = "first line is a concatination line";
constexpr const char *kErrorNoField = "no hdr fld found";
constexpr const char *kErrorNoMemory = "no memory";

// Each thread has its own last parse error.  Initial-exec: one pointer of
// the thread's static block, read without a call into the dynamic loader
// (so the library needs nothing but the C library and the platform's).
thread_local const char *last_parse_error __attribute__((tls_model("initial-exec"))) = nullptr;

int parse_failure(const char *error, int result) {
    last_parse_error = error;
    return result;
}

// The entry that a field line named `name` goes to: every line of a field
// outside the catalogue makes its own entry, the others follow the rules of
// their field type.
mailhdr_fld *entry_for_field_line(mailhdr *header, const char *name) {
    int number = mailhdr_getfldnumber(name);
    if (number != MAILHDR_FLD_OTHER) return mailhdr_fld_obtain(header, number);
    mailhdr_fld *entry = mailhdr_fld_create(name, MAILHDR_FLD_OTHER);
    if (entry) mailhdr_fld_link(header, entry);
    return entry;
}

int parse_continuation_line(mailhdr *header, const char *line) {
    if (!header->current) return parse_failure(kErrorContinuation, -1);
    if (mailhdr_fld_append_line(header->current, line) < 0)
        return parse_failure(kErrorNoMemory, -3);
    return 0;
}

int parse_field_line(mailhdr *header, char *line) {
    char *colon = std::strchr(line, ':');
    if (!colon) return parse_failure(kErrorNoField, -2);
    {
        mv::NulGuard name_end(colon);
        header->current = entry_for_field_line(header, line);
    }
    if (!header->current) return parse_failure(kErrorNoMemory, -3);
    if (mailhdr_fld_append_line(header->current, mv::skip_space(colon + 1)) < 0)
        return parse_failure(kErrorNoMemory, -3);
    return 0;
}

// Writes one entry; the results of the writes are summed untested.  An entry
// without value lines still ends its line, so that the next field does not
// run on in the same line.
int mailhdr_fld_cbuf_print(cbuf *buffer, const mailhdr_fld *entry) {
    int sum = cbuf_printf(buffer, "%s:", entry->name);
    if (!entry->lines) return sum + cbuf_printf(buffer, "\r\n");
    sum += cbuf_printf(buffer, " %s\r\n", entry->lines->text);
    for (const stringlist *line = entry->lines->next; line; line = line->next)
        sum += cbuf_printf(buffer, "   %s\r\n", line->text);
    return sum;
}

int print_entry(void *buffer, mailhdr_fld *entry) {
    return mailhdr_fld_cbuf_print(static_cast<cbuf *>(buffer), entry);
}

} // namespace

extern "C" {

int mailhdr_parseline(mailhdr *header, char *line) noexcept {
    if (mv::is_space(static_cast<unsigned char>(line[0])))
        return parse_continuation_line(header, line);
    return parse_field_line(header, line);
}

const char *mailhdr_parse_errorstr(void) noexcept {
    return last_parse_error;
}

int mailhdr_cbuf_write(mailhdr *header, cbuf *buffer) noexcept {
    return mailhdr_fld_visit(header, buffer, print_entry);
}

int mailhdr_get_headersize(mailhdr *header, void *target) noexcept {
    if (!header) return -1;
    cbuf *buffer = cbuf_alloc(0, target, -1, -1, 8192, 0);
    if (!buffer) return -2;
    cbuf_describe(buffer, "mailhdr_get_headersize");
    int size = mailhdr_cbuf_write(header, buffer);
    cbuf_close(buffer);
    cbuf_free(buffer);
    return size;
}

int mailhdr_add_rectime(mailhdr *header, int32_t time) noexcept {
    if (!header || time == 0) return -1;
    mailhdr_delete(header, FLD_X_ZOLRECTIME);
    // "%d" of a 32-bit value needs at most 11 bytes and the NUL.
    char text[64];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(time));
    if (mailhdr_set_string(header, FLD_X_ZOLRECTIME, text) == 0) return 0;
    // A failed store may leave an entry without a line, which would be
    // written as a bare name: the field is left absent instead.
    mailhdr_delete(header, FLD_X_ZOLRECTIME);
    return -1;
}

} // extern "C"
