/**
 * @defgroup mailview_mailhdr mailhdr: header store and dates
 * @brief Header objects, header lines, matching, encoded words and mail dates.
 *
 * A header object keeps the header of one mail message: for each field number
 * the chain of that field's stored occurrences (field entries).  Lines are
 * parsed into it one by one, fields are read, set, deleted, copied and
 * matched, and the header is written back as header text.  Mail dates become
 * mail times (seconds since 2006-01-01 00:00:00 UTC, 0 for none) and short
 * German display texts.
 *
 * Start: call mailhdr_init() once before any header object is built or used.
 *
 * Arguments: a pointer argument may be null only where its function says
 * so; everywhere else a non-null pointer is the caller's duty and a null one
 * is not checked (the call crashes).  Field numbers are checked only where
 * the function says so.
 *
 * Ownership: the caller owns a header object from mailhdr_alloc() or
 * mailhdr_copy() until mailhdr_free(); the header owns its entries, and each
 * entry its name, value lines and parsed value.  Entries and value lines
 * handed out by the reading functions are borrowed from the header: they stay
 * valid until the entry is released or, for value lines, replaced.  Texts
 * returned as new are allocator blocks that the caller releases with
 * slab_cbcontext_free(); catalogue names, parse error texts and date texts
 * belong to the library and are never released by callers.
 *
 * Threads: after mailhdr_init() every function may run on several threads at
 * once, except where its own Threads note says otherwise (mailhdr_init()
 * itself and the three that make German display texts).  A header object is
 * used by one thread at a time.  Several functions write a temporary NUL into
 * a caller's text and restore it before they return, so such texts must be
 * writable.
 * @{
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

/** @name Library version
 * The version of these headers; mailview_version() tells that of the library
 * a program runs with.
 * @{ */
#define MAILVIEW_VERSION_MAJOR 1 /**< changes with an incompatible interface (and the soname) */
#define MAILVIEW_VERSION_MINOR 1 /**< changes with additions to the interface */
#define MAILVIEW_VERSION_PATCH 0 /**< changes with fixes that keep the interface */
/** The version as "MAJOR.MINOR.PATCH". */
#define MAILVIEW_VERSION "1.1.0"
/** @} */

#ifdef __cplusplus
extern "C" {
#endif

/**
 * @brief The version of the library that the program runs with.
 * @return The text "MAJOR.MINOR.PATCH", which belongs to the library and is
 *         never released; it equals MAILVIEW_VERSION when the program was
 *         built against the headers of the same release.  Works before
 *         mailhdr_init().
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     printf("built with %s, running with %s\n", MAILVIEW_VERSION,
 *            mailview_version());
 *     return strcmp(MAILVIEW_VERSION, mailview_version()) == 0 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API const char *mailview_version(void) MAILVIEW_NOEXCEPT;

/** @name Field types
 * How repeated occurrences of a field are stored and how a value is parsed
 * and matched (mailhdr_getfldtype()).
 * @{ */
/** One entry; a repeated field line adds its text as a further value line. */
#define FLDTYPE_TEXT 0
/** One entry per occurrence. */
#define FLDTYPE_MULTITEXT 1
/** One entry; a repeated field line replaces its value lines. */
#define FLDTYPE_ADDR 2
/** One entry per occurrence, parsed as an address list. */
#define FLDTYPE_ADDRLIST 3
/** @} */

/** @name Field numbers
 * The catalogue's field numbers, by the catalogue name of their field (the
 * names mailhdr_getfldnumber() looks up, ASCII case ignored).
 * @{ */
#define MAILHDR_FLD_RETURN_PATH 0                /**< field "Return-Path" */
#define MAILHDR_FLD_RECEIVED 1                   /**< field "Received" */
#define MAILHDR_FLD_DATE 2                       /**< field "Date" */
#define MAILHDR_FLD_FROM 3                       /**< field "From" */
#define MAILHDR_FLD_SUBJECT 4                    /**< field "Subject" */
#define MAILHDR_FLD_SENDER 5                     /**< field "Sender" */
#define MAILHDR_FLD_TO 6                         /**< field "To" */
#define MAILHDR_FLD_CC 7                         /**< field "Cc" */
#define MAILHDR_FLD_REPLY_TO 8                   /**< field "Reply-To" */
#define MAILHDR_FLD_RESENT_REPLY_TO 9            /**< field "Resent-Reply-To" */
#define MAILHDR_FLD_RESENT_SENDER 10             /**< field "Resent-Sender" */
#define MAILHDR_FLD_RESENT_FROM 11               /**< field "Resent-From" */
#define MAILHDR_FLD_RESENT_DATE 12               /**< field "Resent-Date" */
#define MAILHDR_FLD_RESENT_TO 13                 /**< field "Resent-To" */
#define MAILHDR_FLD_RESENT_CC 14                 /**< field "Resent-Cc" */
#define MAILHDR_FLD_BCC 15                       /**< field "Bcc" */
#define MAILHDR_FLD_RESENT_BCC 16                /**< field "Resent-Bcc" */
#define MAILHDR_FLD_MESSAGE_ID 17                /**< field "Message-Id" */
#define MAILHDR_FLD_RESENT_MESSAGE_ID 18         /**< field "Resent-Message-Id" */
#define MAILHDR_FLD_IN_REPLY_TO 19               /**< field "In-Reply-To" */
#define MAILHDR_FLD_REFERENCES 20                /**< field "References" */
#define MAILHDR_FLD_KEYWORDS 21                  /**< field "Keywords" */
#define MAILHDR_FLD_COMMENT 22                   /**< field "Comment" */
#define MAILHDR_FLD_ENCRYPTED 23                 /**< field "Encrypted" */
#define MAILHDR_FLD_APPARENTLY_TO 24             /**< field "Apparently-To" */
#define MAILHDR_FLD_APPARENTLY_FROM 25           /**< field "Apparently-From" */
#define MAILHDR_FLD_EXPIRES 26                   /**< field "Expires" */
#define MAILHDR_FLD_MAIL_REPLY_TO 27             /**< field "Mail-Reply-To" */
#define MAILHDR_FLD_MAIL_FOLLOWUP_TO 28          /**< field "Mail-Followup-To" */
#define MAILHDR_FLD_SUPERSEDES 29                /**< field "Supersedes" */
#define MAILHDR_FLD_PRECEDENCE 30                /**< field "Precedence" */
#define MAILHDR_FLD_MIME_VERSION 31              /**< field "Mime-Version" */
#define MAILHDR_FLD_CONTENT_TYPE 32              /**< field "Content-Type" */
#define MAILHDR_FLD_X_ENVELOPE_FROM 33           /**< field "X-Envelope-From" */
#define MAILHDR_FLD_X_ENVELOPE_TO 34             /**< field "X-Envelope-To" */
#define MAILHDR_FLD_X_ZOLRECTIME 35              /**< field "X-ZOLRecTime" */
#define MAILHDR_FLD_X_ZOLCTRL 36                 /**< field "X-ZOLCtrl" */
#define MAILHDR_FLD_X_ZOLID 37                   /**< field "X-ZOLId" */
#define MAILHDR_FLD_X_ZOLLOCALGEN 38             /**< field "X-ZOLLocalGen" */
#define MAILHDR_FLD_X_ZOLONTOUR 39               /**< field "X-ZOLOnTour" */
#define MAILHDR_FLD_X_ZOLRELAYED 40              /**< field "X-ZOLRelayed" */
#define MAILHDR_FLD_X_ZOLANTISPAM 41             /**< field "X-ZOLAntiSpam" */
#define MAILHDR_FLD_X_ZOLLOCALASSING 42          /**< field "X-ZOLLocalAssing" */
#define MAILHDR_FLD_X_ZOLLIMIT 43                /**< field "X-ZOLLimit" */
#define MAILHDR_FLD_X_ZOLEXPURGATE 44            /**< field "X-ZOLExpurgate" */
#define MAILHDR_FLD_X_PRIORITY 45                /**< field "X-Priority" */
#define MAILHDR_FLD_X_ANTIVIR4ZOL 46             /**< field "X-AntiVir4Zol" */
#define MAILHDR_FLD_CONTENT_TRANSFER_ENCODING 47 /**< field "Content-Transfer-Encoding" */
#define MAILHDR_FLD_CONTENT_DISPOSITION 48       /**< field "Content-Disposition" */
#define MAILHDR_FLD_CONTENT_LOCATION 49          /**< field "Content-Location" */
#define MAILHDR_FLD_X_MESSAGECLASS 50            /**< field "X-MessageClass" */
#define MAILHDR_FLD_X_HASMAPIATTACHMENTS 51      /**< field "X-HasMapiAttachments" */
#define MAILHDR_FLD_X_MESSAGEGUID 52             /**< field "X-MessageGuid" */
/** @} */

/** Field number of every field outside the catalogue (chain 53). */
#define MAILHDR_FLD_OTHER 53
/** The count of field numbers, 0 to 53; never itself a field number. */
#define MAILHDR_NFIELDS 54

/** One stored occurrence of a field.  Owned by its header object. */
typedef struct mailhdr_fld {
    struct mailhdr_fld *next; /**< next entry of the same chain, or null */
    int number;               /**< field number, 0 to 53: the chain it is in */
    char *name;               /**< the entry's own copy of the field name (catalogue form) */
    stringlist *lines;        /**< the raw value, one node per physical line, or null */
    void *parsed; /**< parsed value (text, or mailaddr list for address types), or null */
} mailhdr_fld;

/** A message header.  Callers read message_time directly; the member order is
 * part of the interface. */
typedef struct mailhdr {
    uint32_t message_time; /**< mail time set by mailhdr_compute_date(), 0 in a new header */
    mailhdr_fld *current;  /**< the entry that a continuation line continues, or null */
    mailhdr_fld *chains[MAILHDR_NFIELDS]; /**< chain heads by field number, null or first entry */
} mailhdr;

/** @name Field catalogue
 * @{ */

/**
 * @brief Fills the process-wide field name and type tables from the catalogue
 * and obtains the debug handle if none is held yet.
 *
 * Must have run once before any header object is built or used; running it
 * again writes the same values and asks for no second handle.
 * @return Always 0.
 * @par Threads:
 * Call it once before other threads use the library: it fills process-wide
 * tables (field names and types, the debug handle) that everything else only
 * reads.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     // Once, before any header object is made and before other threads
 *     // use the library.
 *     if (mailhdr_init() != 0)
 *         return 1;
 *     int to = mailhdr_getfldnumber("To");
 *     return mailhdr_getfldtype(to) == FLDTYPE_ADDRLIST ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_init(void) MAILVIEW_NOEXCEPT;

/**
 * @brief Does nothing: the tables stay filled and the debug handle is kept.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     // ... header objects are made, used and released ...
 *     mailhdr_exit();
 *     // The tables stay filled.
 *     int subject = mailhdr_getfldnumber("Subject");
 *     return mailhdr_getfldtype(subject) == FLDTYPE_TEXT ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API void mailhdr_exit(void) MAILVIEW_NOEXCEPT;

/**
 * @brief The field type of a field number.
 * @param number Any value.
 * @return The type (FLDTYPE_TEXT to FLDTYPE_ADDRLIST) of a number 0 to 53; 0
 *         for a larger number, and for every number before mailhdr_init().
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     // Every Received line is an entry of its own.
 *     int received = mailhdr_getfldtype(mailhdr_getfldnumber("Received"));
 *     return received == FLDTYPE_MULTITEXT && mailhdr_getfldtype(1000) == 0
 *                ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_getfldtype(unsigned number) MAILVIEW_NOEXCEPT;

/**
 * @brief The field number of a field name.
 * @param name Not null (the caller's duty): a NUL-terminated name, borrowed
 *        and only read.  The whole name is compared, ignoring ASCII case;
 *        nothing is trimmed.
 * @return The field number of the first catalogue row of that name, or
 *         MAILHDR_FLD_OTHER (53) when no row has it.  Works before
 *         mailhdr_init().
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     // Case is ignored; the catalogue keeps its own spelling.
 *     int number = mailhdr_getfldnumber("content-type");
 *     if (strcmp(mailhdr_getfldname(number), "Content-Type") != 0)
 *         return 1;
 *     return mailhdr_getfldnumber("X-Mailer") == MAILHDR_FLD_OTHER ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_getfldnumber(const char *name) MAILVIEW_NOEXCEPT;

/**
 * @brief The field number of a header line's name: the text up to its first
 * ":" (of at most its first MAILHDR_NAME_PREFIX_LIMIT, 2047, bytes), looked up
 * as by mailhdr_getfldnumber().
 * @param text A NUL-terminated header line or name, borrowed and only read;
 *        may be null.
 * @return The field number, or MAILHDR_FLD_OTHER (53) for null and for names
 *         outside the catalogue.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     int number = mailhdr_getfldnumber_in_string("Subject: Hello");
 *     return number == mailhdr_getfldnumber("Subject") &&
 *                    mailhdr_getfldnumber_in_string(NULL) == MAILHDR_FLD_OTHER
 *                ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_getfldnumber_in_string(const char *text) MAILVIEW_NOEXCEPT;

/**
 * @brief The catalogue name of a field number.
 * @param number Any value.
 * @return The catalogue's constant name ("Other:" for 53), which belongs to
 *         the library and is never released.  Works before mailhdr_init().
 * @retval NULL for a number no row has.
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     for (int number = 0; number < MAILHDR_NFIELDS; number++)
 *         printf("%2d %s\n", number, mailhdr_getfldname(number));
 *     return mailhdr_getfldname(MAILHDR_NFIELDS) == NULL ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API const char *mailhdr_getfldname(int number) MAILVIEW_NOEXCEPT;

/** @} */

/** @name Header objects and field entries
 * @{ */

/**
 * @brief Creates an empty header object: message time 0, no current field,
 * every chain empty.
 * @return A new header object that the caller owns and releases with
 *         mailhdr_free().
 * @retval NULL when memory runs out.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     if (header == NULL)
 *         return 1; // out of memory
 *     int empty = header->message_time == 0 && mailhdr_get(header, 0) == NULL;
 *     mailhdr_free(header);
 *     return empty ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API mailhdr *mailhdr_alloc(void) MAILVIEW_NOEXCEPT;

/**
 * @brief Releases a header object with every entry, name, value line and
 * parsed value in it.  Entries and value lines obtained from it become
 * invalid.
 * @param header Not null (the caller's duty; null is not checked): a header
 *        from mailhdr_alloc() or mailhdr_copy(), owned by the caller.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = "Subject: Hello";
 *     if (header == NULL)
 *         return 1;
 *     int status = mailhdr_parseline(header, line);
 *     // Releases the Subject entry with its name and value line too.
 *     mailhdr_free(header);
 *     return status == 0 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API void mailhdr_free(mailhdr *header) MAILVIEW_NOEXCEPT;

/**
 * @brief A deep copy of a header: the same entries with the same names and
 * value lines in the same order (an entry without value lines is copied as
 * such), message time 0, no current field, no parsed values.
 * @param header Not null (the caller's duty): the source, only read.
 * @return A new header object owned by the caller (mailhdr_free()).
 * @retval NULL when memory runs out, with nothing left allocated.
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = "Subject: Hello";
 *     if (header == NULL || mailhdr_parseline(header, line) != 0)
 *         return 1;
 *     mailhdr *copy = mailhdr_copy(header);
 *     mailhdr_free(header); // the copy has lines of its own
 *     if (copy == NULL)
 *         return 1;
 *     stringlist *value = mailhdr_nameget_value(copy, "Subject");
 *     int same = value != NULL && strcmp(value->text, "Hello") == 0;
 *     mailhdr_free(copy);
 *     return same ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API mailhdr *mailhdr_copy(mailhdr *header) MAILVIEW_NOEXCEPT;

/**
 * @brief The first entry of a chain.
 * @param header Not null (the caller's duty).
 * @param number 0 to 53 (the caller's duty: not checked).  53 gives the first
 *        field outside the catalogue, whatever its name.
 * @return The entry, borrowed from the header (further entries of the chain
 *         through mailhdr_fld::next), or null for an empty chain.
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char first[] = "Received: from b by c; Mon, 2 Jan 2006 12:00:05 +0000";
 *     char second[] = "Received: from a by b; Mon, 2 Jan 2006 12:00:00 +0000";
 *     if (header == NULL || mailhdr_parseline(header, first) != 0 ||
 *         mailhdr_parseline(header, second) != 0)
 *         return 1;
 *     int count = 0;
 *     for (mailhdr_fld *entry = mailhdr_get(header, mailhdr_getfldnumber("Received"));
 *          entry != NULL; entry = entry->next)
 *         printf("%d: %s\n", ++count, entry->lines->text);
 *     mailhdr_free(header);
 *     return count == 2 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API mailhdr_fld *mailhdr_get(mailhdr *header, int number) MAILVIEW_NOEXCEPT;

/**
 * @brief The first entry of a field name.
 * @param header Not null (the caller's duty).
 * @param name Not null (the caller's duty), NUL-terminated, only read.  A
 *        catalogue name gives the first entry of its chain; any other name the
 *        first field outside the catalogue bearing it, ASCII case ignored.
 * @return The entry, borrowed from the header, or null when there is none.
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = "X-Mailer: example 1.0";
 *     if (header == NULL || mailhdr_parseline(header, line) != 0)
 *         return 1;
 *     // A field outside the catalogue, found by its name in any case.
 *     mailhdr_fld *entry = mailhdr_nameget(header, "x-mailer");
 *     int found = entry != NULL && entry->number == MAILHDR_FLD_OTHER &&
 *                 strcmp(entry->lines->text, "example 1.0") == 0;
 *     mailhdr_free(header);
 *     return found ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API mailhdr_fld *mailhdr_nameget(mailhdr *header, const char *name) MAILVIEW_NOEXCEPT;

/**
 * @brief The value lines of the first entry of a field number.
 * @param header Not null (the caller's duty).
 * @param number Any value; 53 and above give null.
 * @return The entry's value lines, borrowed from the header (valid until the
 *         entry is released or its lines replaced); null when the field is
 *         absent, has no lines, or the number is 53 or more.
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = "Subject: Hello";
 *     if (header == NULL || mailhdr_parseline(header, line) != 0)
 *         return 1;
 *     stringlist *value = mailhdr_get_value(header, mailhdr_getfldnumber("Subject"));
 *     int found = value != NULL && strcmp(value->text, "Hello") == 0 &&
 *                 mailhdr_get_value(header, mailhdr_getfldnumber("Date")) == NULL;
 *     mailhdr_free(header);
 *     return found ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API stringlist *mailhdr_get_value(mailhdr *header, unsigned number) MAILVIEW_NOEXCEPT;

/**
 * @brief The value lines of the first entry of a field name, found as by
 * mailhdr_nameget().
 * @param header Not null (the caller's duty).
 * @param name Not null (the caller's duty), NUL-terminated, only read.
 * @return The value lines, borrowed from the header; null when there is no
 *         such entry or it has no lines.
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char first[] = "Subject: Hello";
 *     char second[] = " world"; // a continuation line
 *     if (header == NULL || mailhdr_parseline(header, first) != 0 ||
 *         mailhdr_parseline(header, second) != 0)
 *         return 1;
 *     // The value lines joined into one text, released by the caller.
 *     char *text = stringlist_join(mailhdr_nameget_value(header, "Subject"), "");
 *     int joined = text != NULL && strcmp(text, "Hello world") == 0;
 *     slab_cbcontext_free(text, "example", __LINE__);
 *     mailhdr_free(header);
 *     return joined ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API stringlist *mailhdr_nameget_value(mailhdr *header, const char *name) MAILVIEW_NOEXCEPT;

/**
 * @brief Sets a field's value to a copy of a list of lines.
 *
 * By the field type: a FLDTYPE_TEXT or FLDTYPE_ADDR field present gets its
 * lines replaced; a FLDTYPE_MULTITEXT or FLDTYPE_ADDRLIST field gets a new
 * entry at the end of its chain.  The entry's parsed value is discarded, and
 * value lines obtained from it before become invalid.
 * @param header Not null (the caller's duty).
 * @param number 0 to 52; 53 and above are refused.
 * @param lines The new lines, borrowed: copied, stay the caller's.  Null
 *        leaves the entry without value lines.
 * @return 0 when the value is set.
 * @retval -1 for a number of 53 or more (nothing changes), or when memory
 *         runs out: then a FLDTYPE_TEXT field keeps its old lines, a
 *         FLDTYPE_ADDR field that was present is left without lines and a
 *         new entry of the other types stays in its chain without lines.
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     stringlist *lines = NULL;
 *     if (header == NULL || stringlist_append_string(&lines, "a@example.org,") < 0 ||
 *         stringlist_append_string(&lines, " b@example.org") < 0)
 *         return 1;
 *     int status = mailhdr_set_value(header, mailhdr_getfldnumber("To"), lines);
 *     stringlist_free(&lines); // the header keeps a copy
 *     int set = status == 0 &&
 *               mailhdr_fldname_match(header, "To", "b@example.org");
 *     mailhdr_free(header);
 *     return set ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_set_value(mailhdr *header, unsigned number,
                                   stringlist *lines) MAILVIEW_NOEXCEPT;

/**
 * @brief Sets a field's value to one line holding a copy of a text, by the
 * same rules as mailhdr_set_value().
 * @param header Not null (the caller's duty).
 * @param number 0 to 52; 53 and above are refused.
 * @param text Not null (the caller's duty), NUL-terminated, borrowed: copied.
 * @return 0 when the value is set.
 * @retval -1 for a number of 53 or more (nothing changes) or when memory
 *         runs out (the entry is left as mailhdr_set_value() leaves it).
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = "Subject: Hello";
 *     if (header == NULL || mailhdr_parseline(header, line) != 0)
 *         return 1;
 *     // A text field present gets its lines replaced.
 *     unsigned subject = (unsigned)mailhdr_getfldnumber("Subject");
 *     if (mailhdr_set_string(header, subject, "Goodbye") != 0)
 *         return 1;
 *     stringlist *value = mailhdr_get_value(header, subject);
 *     int replaced = strcmp(value->text, "Goodbye") == 0 && value->next == NULL;
 *     mailhdr_free(header);
 *     return replaced ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_set_string(mailhdr *header, unsigned number,
                                    const char *text) MAILVIEW_NOEXCEPT;

/**
 * @brief Removes and releases every entry of a chain.  When the current field
 * goes, it is cleared (a following continuation line is refused with -1).
 * @param header Not null (the caller's duty).
 * @param number 0 to 53 (the caller's duty: not checked).
 * @return Always 0.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char first[] = "Received: from b by c";
 *     char second[] = "Received: from a by b";
 *     if (header == NULL || mailhdr_parseline(header, first) != 0 ||
 *         mailhdr_parseline(header, second) != 0)
 *         return 1;
 *     int received = mailhdr_getfldnumber("Received");
 *     mailhdr_delete(header, received); // both entries go
 *     int gone = mailhdr_get(header, received) == NULL;
 *     mailhdr_free(header);
 *     return gone ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_delete(mailhdr *header, int number) MAILVIEW_NOEXCEPT;

/**
 * @brief Removes and releases the entries of a field name: the whole chain of
 * a catalogue name, or every field outside the catalogue bearing the name
 * (ASCII case ignored).  The current field is cleared when it goes.
 * @param header Not null (the caller's duty).
 * @param name Not null (the caller's duty), NUL-terminated, only read.
 * @return Always 0.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char mailer[] = "X-Mailer: example 1.0";
 *     char other[] = "X-Other: kept";
 *     if (header == NULL || mailhdr_parseline(header, mailer) != 0 ||
 *         mailhdr_parseline(header, other) != 0)
 *         return 1;
 *     mailhdr_namedelete(header, "X-Mailer");
 *     int gone = mailhdr_nameget(header, "X-Mailer") == NULL &&
 *                mailhdr_nameget(header, "X-Other") != NULL;
 *     mailhdr_free(header);
 *     return gone ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_namedelete(mailhdr *header, const char *name) MAILVIEW_NOEXCEPT;

/**
 * @brief Calls a callback for every entry, in field number order 0 to 53 and
 * chain order.
 *
 * The callback may read and change the entry it is given (replace its value
 * lines by another list of allocator blocks, releasing the old one) and may
 * unlink that entry from its chain and release it (name and parsed text with
 * slab_cbcontext_free(), lines with stringlist_free(), a parsed address list
 * with mailaddr_free(), then the entry with slab_cbcontext_free()); if it is
 * the current field, the current field is cleared.  It must not unlink or
 * release any other entry, nor add or remove entries through this interface,
 * during the visit.
 * @param header Not null (the caller's duty).
 * @param context Passed to the callback unchanged; may be null.
 * @param callback May be null: nothing is visited and the result is 0.
 * @return 0 for a header without entries; the first negative callback
 *         result, which ends the visit; otherwise the sum of the results.
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <mailview/mailhdr.h>
 *
 * // Prints the name of an entry and counts it.
 * static int print_name(void *context, mailhdr_fld *entry)
 * {
 *     FILE *out = context;
 *     fprintf(out, "%s\n", entry->name);
 *     return 1;
 * }
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char from[] = "From: a@example.org";
 *     char subject[] = "Subject: Hello";
 *     if (header == NULL || mailhdr_parseline(header, subject) != 0 ||
 *         mailhdr_parseline(header, from) != 0)
 *         return 1;
 *     // From (field 3) comes before Subject (field 4).
 *     int count = mailhdr_mapflds(header, stdout, print_name);
 *     mailhdr_free(header);
 *     return count == 2 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_mapflds(mailhdr *header, void *context,
                                 int (*callback)(void *context,
                                                 mailhdr_fld *entry)) MAILVIEW_NOEXCEPT;

/** @} */

/** @name Header lines
 * @{ */

/** mailhdr_parseline(): a continuation line while there is no current field. */
#define MAILHDR_PARSE_NO_FIELD (-1)
/** mailhdr_parseline(): a line without ":", an empty line included. */
#define MAILHDR_PARSE_NO_COLON (-2)
/** mailhdr_parseline(): memory ran out. */
#define MAILHDR_PARSE_NO_MEMORY (-3)
/** The most bytes of a header line that mailhdr_getfldnumber_in_string()
 * looks at for the end of its name. */
#define MAILHDR_NAME_PREFIX_LIMIT 2047
/** The most bytes of each value line that mailhdr_mimedecode() makes when
 * it folds a decoded value of several lines. */
#define MAILHDR_FOLD_WIDTH 76

/**
 * @brief Adds one physical header line to a header object.
 *
 * A line that begins with white space continues the current field: it is
 * appended, white space included, as a further value line.  Any other line is
 * a field line: the name is the text before its first ":" exactly as written;
 * the value, white space after the colon skipped, becomes a value line of the
 * entry that the field type selects (see FLDTYPE_TEXT), or of a new entry for
 * a field outside the catalogue; that entry becomes the current field.  The
 * entry's parsed value is discarded.  A failure sets the text that
 * mailhdr_parse_errorstr() returns.
 * @param header Not null (the caller's duty).
 * @param line Not null (the caller's duty): one physical line without its
 *        line end, NUL-terminated and writable (its colon is replaced by a NUL
 *        for a while); unchanged on return, borrowed.
 * @return 0 when the line is stored.
 * @retval MAILHDR_PARSE_NO_FIELD (-1) for a continuation line while there is
 *         no current field.
 * @retval MAILHDR_PARSE_NO_COLON (-2) for a line without ":" (an empty line
 *         too; nothing changes and the current field stays).
 * @retval MAILHDR_PARSE_NO_MEMORY (-3) when memory runs out (a new entry that
 *         could not be made leaves no current field; a line that could not be
 *         appended leaves the entry in its chain as the current field).
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     if (header == NULL)
 *         return 1;
 *     // Lines without their line ends, writable.
 *     char lines[][40] = {"From: a@example.org", "Subject: Hello",
 *                         "\tworld", "no colon"};
 *     int results[4];
 *     for (int i = 0; i < 4; i++)
 *         results[i] = mailhdr_parseline(header, lines[i]);
 *     if (results[3] == MAILHDR_PARSE_NO_COLON)
 *         printf("refused: %s\n", mailhdr_parse_errorstr());
 *     mailhdr_free(header);
 *     return results[0] == 0 && results[1] == 0 && results[2] == 0 &&
 *                    results[3] == MAILHDR_PARSE_NO_COLON
 *                ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_parseline(mailhdr *header, char *line) MAILVIEW_NOEXCEPT;

/**
 * @brief The text of the last failure of mailhdr_parseline() on the calling
 * thread, on any header.
 * @return One of the constant texts "first line is a concatination line",
 *         "no hdr fld found" and "no memory", which belong to the library
 *         and are never released; null before the first failure.
 * @par Threads:
 * The text is kept per thread: a thread sees the failures of its own calls
 * only.
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = " continues nothing";
 *     if (header == NULL)
 *         return 1;
 *     int status = mailhdr_parseline(header, line);
 *     const char *why = mailhdr_parse_errorstr(); // the library's text
 *     mailhdr_free(header);
 *     return status == -1 &&
 *                    strcmp(why, "first line is a concatination line") == 0
 *                ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API const char *mailhdr_parse_errorstr(void) MAILVIEW_NOEXCEPT;

/**
 * @brief Writes the header text into a counted output buffer: for each entry
 * in mailhdr_mapflds() order, its name and ":", then for the first value line
 * a blank, the line, CR and LF, and for each later line three blanks, the
 * line, CR and LF; an entry without lines ends after the colon with CR and
 * LF.  No empty line ends the header.
 * @param header Not null (the caller's duty); only read.
 * @param buffer Not null (the caller's duty): a buffer from cbuf_alloc(),
 *        still the caller's.
 * @return The total of bytes that cbuf_printf() reported.
 * @retval <0 the first negative total of one entry, which ends the writing.
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = "Subject: Hello";
 *     if (header == NULL || mailhdr_parseline(header, line) != 0)
 *         return 1;
 *     // On the host the buffer writes its text to a FILE * when closed.
 *     cbuf *buffer = cbuf_alloc(0, stdout, -1, -1, 256, 0);
 *     if (buffer == NULL)
 *         return 1;
 *     int written = mailhdr_cbuf_write(header, buffer);
 *     cbuf_close(buffer);
 *     cbuf_free(buffer);
 *     mailhdr_free(header);
 *     return written == (int)sizeof "Subject: Hello\r\n" - 1 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_cbuf_write(mailhdr *header, cbuf *buffer) MAILVIEW_NOEXCEPT;

/**
 * @brief The size of the header text that mailhdr_cbuf_write() writes, taken
 * through a counted output buffer of its own.
 * @param header The header, only read; may be null.
 * @param target Handed to cbuf_alloc() unchanged (on the host: a FILE * that
 *        receives the text, or null to count only).
 * @return The size in bytes (0 for a header without entries).
 * @retval <0 a negative entry total as from mailhdr_cbuf_write().
 * @retval -1 for a null header.
 * @retval -2 when no buffer can be made.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = "Subject: Hello";
 *     if (header == NULL || mailhdr_parseline(header, line) != 0)
 *         return 1;
 *     int size = mailhdr_get_headersize(header, NULL); // count only
 *     mailhdr_free(header);
 *     return size == (int)sizeof "Subject: Hello\r\n" - 1 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_get_headersize(mailhdr *header, void *target) MAILVIEW_NOEXCEPT;

/**
 * @brief Makes field 35, "X-ZOLRecTime", hold exactly one entry with one line,
 * the time in signed decimal ("%d").
 * @param header The header; may be null.
 * @param time A time stamp of the caller's choosing; 0 is refused.
 * @return 0 when the field is set.
 * @retval -1 for a null header or a time of 0 (nothing changes), or when the
 *         text cannot be stored for want of memory (the field is then
 *         absent).
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     if (header == NULL || mailhdr_add_rectime(header, 129600) != 0)
 *         return 1;
 *     stringlist *value = mailhdr_nameget_value(header, "X-ZOLRecTime");
 *     int stored = value != NULL && strcmp(value->text, "129600") == 0 &&
 *                  mailhdr_add_rectime(header, 0) == -1;
 *     mailhdr_free(header);
 *     return stored ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_add_rectime(mailhdr *header, int32_t time) MAILVIEW_NOEXCEPT;

/** @} */

/** @name Field values and matching
 * @{ */

/**
 * @brief Computes an entry's parsed value if it has none: the value lines
 * joined with nothing between them (text types), or joined with "," and
 * parsed by mailaddr_parse() (address types).  The value is stored in
 * mailhdr_fld::parsed and belongs to the entry.
 * @param entry Not null (the caller's duty): an entry of a header, as
 *        mailhdr_get() or mailhdr_nameget() give it.
 * @return 0 when the entry has a parsed value afterwards.
 * @retval -1 when it has none (a number outside 0 to 53, memory exhausted, an
 *         empty or unparsable address value); a later call tries again.
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char first[] = "Subject: Hello";
 *     char second[] = " world";
 *     if (header == NULL || mailhdr_parseline(header, first) != 0 ||
 *         mailhdr_parseline(header, second) != 0)
 *         return 1;
 *     mailhdr_fld *entry = mailhdr_nameget(header, "Subject");
 *     // A text field's parsed value is its lines joined; the entry owns it.
 *     int parsed = mailhdr_parse_fld(entry) == 0 &&
 *                  strcmp(entry->parsed, "Hello world") == 0;
 *     mailhdr_free(header);
 *     return parsed ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_parse_fld(mailhdr_fld *entry) MAILVIEW_NOEXCEPT;

/**
 * @brief Matches a field of a catalogue number against a pattern: a
 * shell-style pattern, ASCII case ignored, for text fields; a mail address
 * for address fields.  Multi-occurrence fields match when any occurrence
 * does.  Parsed values are computed and stored as a side effect.
 * @param header Not null (the caller's duty).
 * @param number Any value; 53 and above never match.
 * @param pattern Not null (the caller's duty), NUL-terminated, only read.
 * @return Non-zero on a match; 0 for no match, an absent field, a number of
 *         53 or more, or a value or address pattern that cannot be parsed.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char from[] = "From: Anna <anna@example.org>";
 *     char subject[] = "Subject: Invoice 2006-01";
 *     if (header == NULL || mailhdr_parseline(header, from) != 0 ||
 *         mailhdr_parseline(header, subject) != 0)
 *         return 1;
 *     unsigned from_number = (unsigned)mailhdr_getfldnumber("From");
 *     unsigned subject_number = (unsigned)mailhdr_getfldnumber("Subject");
 *     // An address for address fields, a pattern for text fields.
 *     int matched = mailhdr_fldnumber_match(header, from_number, "ANNA@example.org") &&
 *                   mailhdr_fldnumber_match(header, subject_number, "invoice *") &&
 *                   !mailhdr_fldnumber_match(header, subject_number, "offer*");
 *     mailhdr_free(header);
 *     return matched ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_fldnumber_match(mailhdr *header, unsigned number,
                                         const char *pattern) MAILVIEW_NOEXCEPT;

/**
 * @brief Matches the field of a name, found as by mailhdr_nameget(), against a
 * pattern as mailhdr_fldnumber_match() does; for a name outside the catalogue
 * every field bearing that name (ASCII case ignored) takes part.
 * @param header Not null (the caller's duty).
 * @param name Not null (the caller's duty), NUL-terminated, only read.
 * @param pattern Not null (the caller's duty), NUL-terminated, only read.
 * @return Non-zero on a match; 0 for no match or no such field.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char mailer[] = "X-Mailer: example 1.0";
 *     if (header == NULL || mailhdr_parseline(header, mailer) != 0)
 *         return 1;
 *     int matched = mailhdr_fldname_match(header, "x-mailer", "example*") &&
 *                   !mailhdr_fldname_match(header, "X-Absent", "*");
 *     mailhdr_free(header);
 *     return matched ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mailhdr_fldname_match(mailhdr *header, const char *name,
                                       const char *pattern) MAILVIEW_NOEXCEPT;

/** @} */

/** @name Header-wide decoding
 * @{ */

/**
 * @brief Replaces the encoded words of every field value, of every entry and
 * field type, by UTF-8 text.
 *
 * A value of several lines is joined, decoded and split again into lines of
 * at most MAILHDR_FOLD_WIDTH (76) bytes; the old lines are released.  A single line keeps its node,
 * and its text is rewritten in place or replaced by a new block (the old one
 * released).  Value lines and line texts obtained before the call must
 * therefore not be used after it.  A decoded value's parsed value is
 * discarded.  Names, chains, the current field and the message time stay.
 * @par Errors:
 * An entry whose value cannot be decoded, or not joined or split for want of
 * memory, keeps its lines as they were; the other entries are still decoded.
 * @param header Not null (the caller's duty).
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=";
 *     if (header == NULL || mailhdr_parseline(header, line) != 0)
 *         return 1;
 *     mailhdr_mimedecode(header);
 *     // Value lines are read anew after the call.
 *     stringlist *value = mailhdr_nameget_value(header, "Subject");
 *     int decoded = strcmp(value->text, "Gr\303\274\303\237e") == 0; // UTF-8
 *     mailhdr_free(header);
 *     return decoded ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API void mailhdr_mimedecode(mailhdr *header) MAILVIEW_NOEXCEPT;

/** @} */

/** @name Dates
 * @{ */

/**
 * @brief The mail time of a mail date text such as
 * "Tue, 15 Nov 2016 08:12:31 +0100".
 * @param text A NUL-terminated text, borrowed and only read; may be null.
 * @return The mail time (seconds since 2006-01-01 00:00:00 UTC, modulo
 *         2^32).
 * @retval 0 for null, for a text that cannot be read, and for a year outside
 *         2006 to 2100.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     // One day and twelve hours after 2006-01-01 00:00:00 UTC.
 *     uint32_t mailtime = date_to_time("Mon, 2 Jan 2006 13:00:00 +0100");
 *     return mailtime == 129600 && date_to_time("yesterday") == 0 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API uint32_t date_to_time(const char *text) MAILVIEW_NOEXCEPT;

/**
 * @brief Stores the message time of a header in mailhdr::message_time: the
 * time after the first ";" of the first Received field when it has one
 * (whatever it gives, 0 included), or else the time of the Date field.
 * Without either, the message time is left as it was.  Nothing else changes.
 * @param header Not null (the caller's duty).
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char line[] = "Date: Mon, 2 Jan 2006 12:00:00 +0000";
 *     if (header == NULL || mailhdr_parseline(header, line) != 0)
 *         return 1;
 *     mailhdr_compute_date(header);
 *     int dated = header->message_time == 129600;
 *     mailhdr_free(header);
 *     return dated ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API void mailhdr_compute_date(mailhdr *header) MAILVIEW_NOEXCEPT;

/**
 * @brief The system time of a mail time.
 * @param mailtime Any mail time; 0 is converted like any other.
 * @return Seconds since 1970-01-01 00:00:00 UTC: mailtime + 1136073600 modulo
 *         2^32, so 0 to 2^32 - 1.
 * @par Example
 * @code{.c}
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     // 2006-01-02 12:00:00 UTC.
 *     int64_t seconds = time_to_time_t(129600);
 *     return seconds == 1136203200 && time_to_time_t(0) == 1136073600 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int64_t time_to_time_t(uint32_t mailtime) MAILVIEW_NOEXCEPT;

/**
 * @brief A German display text of a system time in local time, such as
 * "Mo, 02.01.2006 03:04:05".
 * @param time Seconds since 1970-01-01 00:00:00 UTC.
 * @return A text of the library's ring of sixteen buffers, valid until
 *         sixteen further ring texts have been made; never released or
 *         changed by the caller.
 * @retval "" (an empty ring text) when the time cannot be converted.
 * @par Threads:
 * Display texts are made on one thread at a time: the ring is process-wide
 * and unguarded.
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     // 2006-01-02 12:00:00 UTC: a Monday from UTC-12 to UTC+11.
 *     const char *text = time_t_to_german_time(1136203200);
 *     printf("%s\n", text);
 *     return strncmp(text, "Mo, 02.01.2006 ", 15) == 0 && strlen(text) == 23
 *                ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API const char *time_t_to_german_time(int64_t time) MAILVIEW_NOEXCEPT;

/**
 * @brief The German date of a mail time in local time, such as
 * "Mo, 02.01.2006".
 * @param mailtime A mail time; 0 means no date.
 * @return The constant text "Keine Angabe" for 0, without using the ring;
 *         otherwise a ring text as from time_t_to_german_time(), or an empty
 *         one.  Never released by the caller.
 * @par Threads:
 * Made on one thread at a time, as time_t_to_german_time() says.
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     // 2006-01-02 12:00:00 UTC: a Monday from UTC-12 to UTC+11.
 *     return strcmp(time_to_german_date(129600), "Mo, 02.01.2006") == 0 &&
 *                    strcmp(time_to_german_date(0), "Keine Angabe") == 0
 *                ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API const char *time_to_german_date(uint32_t mailtime) MAILVIEW_NOEXCEPT;

/**
 * @brief The German date with hours and minutes of a mail time in local time,
 * such as "Mo, 02.01.2006 03:04".
 * @param mailtime A mail time; 0 means no date.
 * @return The constant text "Keine Angabe" for 0, without using the ring;
 *         otherwise a ring text as from time_t_to_german_time(), or an empty
 *         one.  Never released by the caller.
 * @par Threads:
 * Made on one thread at a time, as time_t_to_german_time() says.
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <string.h>
 * #include <mailview/mailhdr.h>
 *
 * int main(void)
 * {
 *     // 2006-01-02 12:00:00 UTC; hours and minutes in local time.
 *     const char *text = time_to_german_datetime(129600);
 *     printf("%s\n", text);
 *     return strncmp(text, "Mo, 02.01.2006 ", 15) == 0 && strlen(text) == 20
 *                ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API const char *time_to_german_datetime(uint32_t mailtime) MAILVIEW_NOEXCEPT;

/** @} */

#ifdef __cplusplus
}
#endif

/** @} */

#endif
