/*
 * mailview header store and dates.
 *
 * A header object keeps the header of one mail message: for each field number
 * the chain of that field's stored occurrences.  Lines are parsed into it one
 * by one, fields are read, set, deleted, copied and matched, and the header is
 * written back as header text.  Mail dates become mail times (seconds since
 * 2006-01-01 00:00:00 UTC, 0 for none) and short German display texts.
 *
 * Ownership: the caller owns a header object from mailhdr_alloc or
 * mailhdr_copy until mailhdr_free; entries and value lines handed out by the
 * reading operations belong to the header.  Texts returned as new are
 * allocator blocks (release with slab_cbcontext_free); catalogue names, parse
 * error texts and date texts belong to the library.
 *
 * Threads: call mailhdr_init once before other threads use the library; it
 * fills process-wide tables (field names and types, the debug handle) that
 * everything else only reads.  After that every function may run on several
 * threads at once, except the three that make German display texts: their
 * ring of sixteen texts is process-wide and unguarded, so display texts are
 * made on one thread at a time.  The last parse error text is kept per
 * thread.  A header object is used by one thread at a time.  Several operations write
 * a temporary NUL into a caller's text and restore it before they return, so
 * such texts must be writable.
 */
#ifndef MAILVIEW_MAILHDR_H
#define MAILVIEW_MAILHDR_H

#include <stdint.h>

#include "quorcsock.h"

#if defined(__GNUC__)
#define MAILVIEW_API __attribute__((visibility("default")))
#else
#define MAILVIEW_API
#endif
/* No exception leaves the library. */
#ifdef __cplusplus
#define MAILVIEW_NOEXCEPT noexcept
#else
#define MAILVIEW_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Field types. */
#define FLDTYPE_TEXT 0      /* one entry; a repeated line adds a value line */
#define FLDTYPE_MULTITEXT 1 /* one entry per occurrence */
#define FLDTYPE_ADDR 2      /* one entry; a repeated line replaces its value */
#define FLDTYPE_ADDRLIST 3  /* one entry per occurrence */

/* Field number of every field outside the catalogue, and the count of field
 * numbers (never itself a field number). */
#define MAILHDR_FLD_OTHER 53
#define MAILHDR_NFIELDS 54

/* One stored occurrence of a field. */
typedef struct mailhdr_fld {
    struct mailhdr_fld *next; /* next entry of the same chain, or null */
    int number;               /* field number, 0 to 53 */
    char *name;               /* the entry's own copy of the field name */
    stringlist *lines;        /* the raw value, one node per line */
    void *parsed;             /* parsed value (text or mailaddr list), or null */
} mailhdr_fld;

/* A message header.  Callers read message_time directly. */
typedef struct mailhdr {
    uint32_t message_time;                  /* set by mailhdr_compute_date */
    mailhdr_fld *current;                   /* field the parser continues */
    mailhdr_fld *chains[MAILHDR_NFIELDS];   /* chain heads by field number */
} mailhdr;

/* Field catalogue.  mailhdr_init fills the field tables once per process and
 * always returns 0; mailhdr_exit does nothing. */
MAILVIEW_API int mailhdr_init(void) MAILVIEW_NOEXCEPT;
MAILVIEW_API void mailhdr_exit(void) MAILVIEW_NOEXCEPT;
/* Field type of a number 0 to 53; 0 for larger numbers and before init. */
MAILVIEW_API int mailhdr_getfldtype(unsigned number) MAILVIEW_NOEXCEPT;
/* Field number of a name (whole name, ASCII case ignored); 53 if unknown. */
MAILVIEW_API int mailhdr_getfldnumber(const char *name) MAILVIEW_NOEXCEPT;
/* Field number of a header line's name (up to its first ':'); 53 for null. */
MAILVIEW_API int mailhdr_getfldnumber_in_string(const char *text) MAILVIEW_NOEXCEPT;
/* Catalogue name of a number ("Other:" for 53), null for no such number. */
MAILVIEW_API const char *mailhdr_getfldname(int number) MAILVIEW_NOEXCEPT;

/* Header objects and field entries. */
MAILVIEW_API mailhdr *mailhdr_alloc(void) MAILVIEW_NOEXCEPT;
MAILVIEW_API void mailhdr_free(mailhdr *header) MAILVIEW_NOEXCEPT;
/* A deep copy with message time 0, no current field, no parsed values; null
 * when memory runs out (nothing stays allocated then). */
MAILVIEW_API mailhdr *mailhdr_copy(mailhdr *header) MAILVIEW_NOEXCEPT;
/* First entry of a chain (number 0 to 53, not checked), or null. */
MAILVIEW_API mailhdr_fld *mailhdr_get(mailhdr *header, int number) MAILVIEW_NOEXCEPT;
MAILVIEW_API mailhdr_fld *mailhdr_nameget(mailhdr *header, const char *name) MAILVIEW_NOEXCEPT;
/* Value lines of the first entry; null when absent or number >= 53. */
MAILVIEW_API stringlist *mailhdr_get_value(mailhdr *header, unsigned number) MAILVIEW_NOEXCEPT;
MAILVIEW_API stringlist *mailhdr_nameget_value(mailhdr *header, const char *name) MAILVIEW_NOEXCEPT;
/* Set a field's value (lines and text stay the caller's): 0 or -1.  Text and
 * address fields are replaced; multi-occurrence fields get a new entry. */
MAILVIEW_API int mailhdr_set_value(mailhdr *header, unsigned number, stringlist *lines) MAILVIEW_NOEXCEPT;
MAILVIEW_API int mailhdr_set_string(mailhdr *header, unsigned number, const char *text) MAILVIEW_NOEXCEPT;
/* Remove every entry of a chain (number 0 to 53) or of a name; return 0. */
MAILVIEW_API int mailhdr_delete(mailhdr *header, int number) MAILVIEW_NOEXCEPT;
MAILVIEW_API int mailhdr_namedelete(mailhdr *header, const char *name) MAILVIEW_NOEXCEPT;
/* Calls callback for every entry in field number order; a negative result
 * ends the visit and is returned, otherwise the sum of the results.  The
 * callback may unlink and release the entry it is given. */
MAILVIEW_API int mailhdr_mapflds(mailhdr *header, void *context,
                                 int (*callback)(void *context, mailhdr_fld *entry)) MAILVIEW_NOEXCEPT;

/* Header lines.  line is one physical line without its line end; it must be
 * writable and is unchanged afterwards.  Returns 0, -1 for a continuation
 * line with no field to continue, -2 for a line without ':', -3 for
 * exhausted memory. */
MAILVIEW_API int mailhdr_parseline(mailhdr *header, char *line) MAILVIEW_NOEXCEPT;
/* Text of the last parse failure on the calling thread, or null. */
MAILVIEW_API const char *mailhdr_parse_errorstr(void) MAILVIEW_NOEXCEPT;
/* Writes the header text ("Name: line\r\n", later lines after three
 * blanks); returns the byte total or the first negative entry total. */
MAILVIEW_API int mailhdr_cbuf_write(mailhdr *header, cbuf *buffer) MAILVIEW_NOEXCEPT;
/* Size of the written header text; -1 for a null header, -2 when no buffer
 * can be made.  target is handed to cbuf_alloc unchanged. */
MAILVIEW_API int mailhdr_get_headersize(mailhdr *header, void *target) MAILVIEW_NOEXCEPT;
/* Makes X-ZOLRecTime hold exactly the time in decimal: 0, or -1 for a null
 * header, a time of 0, or when the text cannot be stored. */
MAILVIEW_API int mailhdr_add_rectime(mailhdr *header, int32_t time) MAILVIEW_NOEXCEPT;

/* Field values and matching. */
/* Computes the entry's parsed value if missing: 0 when it has one after. */
MAILVIEW_API int mailhdr_parse_fld(mailhdr_fld *entry) MAILVIEW_NOEXCEPT;
/* Non-zero when the field matches: a shell pattern (case ignored) for text
 * fields, an address for address fields.  Parsed values are stored. */
MAILVIEW_API int mailhdr_fldnumber_match(mailhdr *header, unsigned number, const char *pattern) MAILVIEW_NOEXCEPT;
MAILVIEW_API int mailhdr_fldname_match(mailhdr *header, const char *name, const char *pattern) MAILVIEW_NOEXCEPT;

/* Replaces the encoded words of every field value by UTF-8 text. */
MAILVIEW_API void mailhdr_mimedecode(mailhdr *header) MAILVIEW_NOEXCEPT;

/* Dates. */
/* Mail time of a mail date text (years 2006 to 2100), 0 when unreadable. */
MAILVIEW_API uint32_t date_to_time(const char *text) MAILVIEW_NOEXCEPT;
/* Stores the time of the first Received field, or else of Date, as the
 * header's message time. */
MAILVIEW_API void mailhdr_compute_date(mailhdr *header) MAILVIEW_NOEXCEPT;
/* System time (seconds since 1970) of a mail time, modulo 2^32. */
MAILVIEW_API int64_t time_to_time_t(uint32_t mailtime) MAILVIEW_NOEXCEPT;
/* German display texts in local time ("Mo, 02.01.2006 03:04:05"), from a
 * ring of sixteen library buffers; empty when the time cannot be converted.
 * One thread at a time (see Threads above).
 * The two mail time forms give "Keine Angabe" for 0. */
MAILVIEW_API const char *time_t_to_german_time(int64_t time) MAILVIEW_NOEXCEPT;
MAILVIEW_API const char *time_to_german_date(uint32_t mailtime) MAILVIEW_NOEXCEPT;
MAILVIEW_API const char *time_to_german_datetime(uint32_t mailtime) MAILVIEW_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
