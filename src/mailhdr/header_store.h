// Internal interface of the header store, shared by its files and by the
// modules that work on header objects.
#ifndef MAILVIEW_SRC_HEADER_STORE_H
#define MAILVIEW_SRC_HEADER_STORE_H

#include "mailview/mailhdr.h"

// The field numbers of the catalogue (0 to 52) and of every field outside it
// (53), by the public numbers.  The catalogue's rows carry these names; it
// proves at compile time that each number has exactly one row.
enum mailhdr_field_number : int {
    FLD_RETURN_PATH = MAILHDR_FLD_RETURN_PATH,
    FLD_RECEIVED = MAILHDR_FLD_RECEIVED,
    FLD_DATE = MAILHDR_FLD_DATE,
    FLD_FROM = MAILHDR_FLD_FROM,
    FLD_SUBJECT = MAILHDR_FLD_SUBJECT,
    FLD_SENDER = MAILHDR_FLD_SENDER,
    FLD_TO = MAILHDR_FLD_TO,
    FLD_CC = MAILHDR_FLD_CC,
    FLD_REPLY_TO = MAILHDR_FLD_REPLY_TO,
    FLD_RESENT_REPLY_TO = MAILHDR_FLD_RESENT_REPLY_TO,
    FLD_RESENT_SENDER = MAILHDR_FLD_RESENT_SENDER,
    FLD_RESENT_FROM = MAILHDR_FLD_RESENT_FROM,
    FLD_RESENT_DATE = MAILHDR_FLD_RESENT_DATE,
    FLD_RESENT_TO = MAILHDR_FLD_RESENT_TO,
    FLD_RESENT_CC = MAILHDR_FLD_RESENT_CC,
    FLD_BCC = MAILHDR_FLD_BCC,
    FLD_RESENT_BCC = MAILHDR_FLD_RESENT_BCC,
    FLD_MESSAGE_ID = MAILHDR_FLD_MESSAGE_ID,
    FLD_RESENT_MESSAGE_ID = MAILHDR_FLD_RESENT_MESSAGE_ID,
    FLD_IN_REPLY_TO = MAILHDR_FLD_IN_REPLY_TO,
    FLD_REFERENCES = MAILHDR_FLD_REFERENCES,
    FLD_KEYWORDS = MAILHDR_FLD_KEYWORDS,
    FLD_COMMENT = MAILHDR_FLD_COMMENT,
    FLD_ENCRYPTED = MAILHDR_FLD_ENCRYPTED,
    FLD_APPARENTLY_TO = MAILHDR_FLD_APPARENTLY_TO,
    FLD_APPARENTLY_FROM = MAILHDR_FLD_APPARENTLY_FROM,
    FLD_EXPIRES = MAILHDR_FLD_EXPIRES,
    FLD_MAIL_REPLY_TO = MAILHDR_FLD_MAIL_REPLY_TO,
    FLD_MAIL_FOLLOWUP_TO = MAILHDR_FLD_MAIL_FOLLOWUP_TO,
    FLD_SUPERSEDES = MAILHDR_FLD_SUPERSEDES,
    FLD_PRECEDENCE = MAILHDR_FLD_PRECEDENCE,
    FLD_MIME_VERSION = MAILHDR_FLD_MIME_VERSION,
    FLD_CONTENT_TYPE = MAILHDR_FLD_CONTENT_TYPE,
    FLD_X_ENVELOPE_FROM = MAILHDR_FLD_X_ENVELOPE_FROM,
    FLD_X_ENVELOPE_TO = MAILHDR_FLD_X_ENVELOPE_TO,
    FLD_X_ZOLRECTIME = MAILHDR_FLD_X_ZOLRECTIME,
    FLD_X_ZOLCTRL = MAILHDR_FLD_X_ZOLCTRL,
    FLD_X_ZOLID = MAILHDR_FLD_X_ZOLID,
    FLD_X_ZOLLOCALGEN = MAILHDR_FLD_X_ZOLLOCALGEN,
    FLD_X_ZOLONTOUR = MAILHDR_FLD_X_ZOLONTOUR,
    FLD_X_ZOLRELAYED = MAILHDR_FLD_X_ZOLRELAYED,
    FLD_X_ZOLANTISPAM = MAILHDR_FLD_X_ZOLANTISPAM,
    FLD_X_ZOLLOCALASSING = MAILHDR_FLD_X_ZOLLOCALASSING,
    FLD_X_ZOLLIMIT = MAILHDR_FLD_X_ZOLLIMIT,
    FLD_X_ZOLEXPURGATE = MAILHDR_FLD_X_ZOLEXPURGATE,
    FLD_X_PRIORITY = MAILHDR_FLD_X_PRIORITY,
    FLD_X_ANTIVIR4ZOL = MAILHDR_FLD_X_ANTIVIR4ZOL,
    FLD_CONTENT_TRANSFER_ENCODING = MAILHDR_FLD_CONTENT_TRANSFER_ENCODING,
    FLD_CONTENT_DISPOSITION = MAILHDR_FLD_CONTENT_DISPOSITION,
    FLD_CONTENT_LOCATION = MAILHDR_FLD_CONTENT_LOCATION,
    FLD_X_MESSAGECLASS = MAILHDR_FLD_X_MESSAGECLASS,
    FLD_X_HASMAPIATTACHMENTS = MAILHDR_FLD_X_HASMAPIATTACHMENTS,
    FLD_X_MESSAGEGUID = MAILHDR_FLD_X_MESSAGEGUID,
    FLD_OTHER = MAILHDR_FLD_OTHER,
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
