// Internal interface of the header store, shared by its files and by the
// modules that work on header objects.
#ifndef MAILVIEW_SRC_HEADER_STORE_H
#define MAILVIEW_SRC_HEADER_STORE_H

#include "mailview/mailhdr.h"

// The field numbers of the catalogue (0 to 52) and of every field outside it
// (53).  The catalogue's rows carry these names; it proves at compile time
// that each number has exactly one row.
enum mailhdr_field_number : int {
    FLD_RETURN_PATH = 0,
    FLD_RECEIVED = 1,
    FLD_DATE = 2,
    FLD_FROM = 3,
    FLD_SUBJECT = 4,
    FLD_SENDER = 5,
    FLD_TO = 6,
    FLD_CC = 7,
    FLD_REPLY_TO = 8,
    FLD_RESENT_REPLY_TO = 9,
    FLD_RESENT_SENDER = 10,
    FLD_RESENT_FROM = 11,
    FLD_RESENT_DATE = 12,
    FLD_RESENT_TO = 13,
    FLD_RESENT_CC = 14,
    FLD_BCC = 15,
    FLD_RESENT_BCC = 16,
    FLD_MESSAGE_ID = 17,
    FLD_RESENT_MESSAGE_ID = 18,
    FLD_IN_REPLY_TO = 19,
    FLD_REFERENCES = 20,
    FLD_KEYWORDS = 21,
    FLD_COMMENT = 22,
    FLD_ENCRYPTED = 23,
    FLD_APPARENTLY_TO = 24,
    FLD_APPARENTLY_FROM = 25,
    FLD_EXPIRES = 26,
    FLD_MAIL_REPLY_TO = 27,
    FLD_MAIL_FOLLOWUP_TO = 28,
    FLD_SUPERSEDES = 29,
    FLD_PRECEDENCE = 30,
    FLD_MIME_VERSION = 31,
    FLD_CONTENT_TYPE = 32,
    FLD_X_ENVELOPE_FROM = 33,
    FLD_X_ENVELOPE_TO = 34,
    FLD_X_ZOLRECTIME = 35,
    FLD_X_ZOLCTRL = 36,
    FLD_X_ZOLID = 37,
    FLD_X_ZOLLOCALGEN = 38,
    FLD_X_ZOLONTOUR = 39,
    FLD_X_ZOLRELAYED = 40,
    FLD_X_ZOLANTISPAM = 41,
    FLD_X_ZOLLOCALASSING = 42,
    FLD_X_ZOLLIMIT = 43,
    FLD_X_ZOLEXPURGATE = 44,
    FLD_X_PRIORITY = 45,
    FLD_X_ANTIVIR4ZOL = 46,
    FLD_CONTENT_TRANSFER_ENCODING = 47,
    FLD_CONTENT_DISPOSITION = 48,
    FLD_CONTENT_LOCATION = 49,
    FLD_X_MESSAGECLASS = 50,
    FLD_X_HASMAPIATTACHMENTS = 51,
    FLD_X_MESSAGEGUID = 52,
    FLD_OTHER = 53,
};
static_assert(FLD_OTHER == MAILHDR_FLD_OTHER && FLD_OTHER + 1 == MAILHDR_NFIELDS);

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
