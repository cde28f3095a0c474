// Internal interface of the header store, shared by its files and by the
// modules that work on header objects.
#ifndef MAILVIEW_SRC_MAILHDR_H
#define MAILVIEW_SRC_MAILHDR_H

#include "mailview/mailhdr.h"

// Process-wide tables indexed by field number, filled by mailhdr_init.
namespace mailhdr_tables {
extern const char *field_names[MAILHDR_NFIELDS];
extern int field_types[MAILHDR_NFIELDS];
} // namespace mailhdr_tables

// Field type that governs a field number (0 to 53).
inline int mailhdr_fld_type(int number) {
    return mailhdr_tables::field_types[number];
}

// A new unlinked, zero-filled entry bearing the number and a copy of name
// (or of the catalogue name of the number when name is null); null when
// memory runs out, with nothing left allocated.
mailhdr_fld *mailhdr_fld_create(const char *name, int number);
// Releases an unlinked entry with its name, value lines and parsed value.
void mailhdr_fld_destroy(mailhdr_fld *entry);
// The entry that a new occurrence of field number (0 to 52) goes to, by the
// field's type; null when a needed new entry cannot be made.
mailhdr_fld *mailhdr_fld_obtain(mailhdr *header, int number);
// Links an unlinked entry at the end of its number's chain.
void mailhdr_fld_link(mailhdr *header, mailhdr_fld *entry);
// Appends a copy of text as the entry's last value line and discards its
// parsed value: 0, or -1 with the lines unchanged when memory runs out.
int mailhdr_fld_append_line(mailhdr_fld *entry, const char *text);
// Installs lines (now the entry's) as the entry's value lines, releasing
// the old ones, and discards the parsed value, which no longer matches.
void mailhdr_fld_replace_lines(mailhdr_fld *entry, stringlist *lines);
// mailhdr_mapflds for the library's own visitors, which never unlink an
// entry: the cached chain tails stay valid.
int mailhdr_fld_visit(mailhdr *header, void *context,
                      int (*callback)(void *context, mailhdr_fld *entry));
// Releases the entry's parsed value, if any; the next match makes it anew.
void mailhdr_fld_discard_parsed(mailhdr_fld *entry);
// Non-zero when the field of entry (the first one to test) matches pattern.
int mailhdr_fld_match(mailhdr_fld *entry, const char *pattern);

#endif
