/**
 * @defgroup mailview_mime mime: body decoding
 * @brief The text a device shows for the body of a message.
 *
 * mime_decode_body() turns the raw body of a message into the UTF-8 text the
 * device shows: at most MIME_PLAIN_TEXT_LIMIT (4087) bytes for a plain text
 * body, at most MIME_HTML_TEXT_LIMIT (4089) for an HTML body reduced to text,
 * or the notice "Diese E-Mail ist nicht anzeigbar." when it cannot be shown.
 * mime_decode_body_outcome() does the same and tells what it did.
 *
 * Arguments: a pointer may be null only where its function says so.
 *
 * Threads: bodies of different message records may be decoded on several
 * threads at once; the nesting depth of a multipart walk lives with the walk.
 * @{
 */
#ifndef MAILVIEW_MIME_H
#define MAILVIEW_MIME_H

#include <stddef.h>

#include "mailhdr.h"

#ifdef __cplusplus
extern "C" {
#endif

/** @name Shown text bounds
 * @{ */
/** The most bytes of a plain text body shown: longer texts are cut. */
#define MIME_PLAIN_TEXT_LIMIT 4087
/** The most bytes of the text an HTML body is reduced to: the reduction
 * stops writing after MIME_PLAIN_TEXT_LIMIT bytes, and the last character
 * begun before that limit is still written whole. */
#define MIME_HTML_TEXT_LIMIT 4089
/** @} */

/** @name Transfer encoding classes
 * What a Content-Transfer-Encoding value names (mime_body_outcome::encoding).
 * @{ */
/** No transfer encoding: the value "7bit", "8bit" or "binary", or no
 * Content-Transfer-Encoding. */
#define MIME_ENC_PLAIN 0
/** The value "base64". */
#define MIME_ENC_BASE64 1
/** The value "quoted-printable". */
#define MIME_ENC_QP 2
/** Any other value: the body is left as it is. */
#define MIME_ENC_OTHER 3
/** @} */

/** @name Text kinds
 * The kind of a displayable text (mime_body_outcome::kind).
 * @{ */
/** A type that begins with "text/plain". */
#define MIME_TEXT_PLAIN 1
/** A type that begins with "text/html". */
#define MIME_TEXT_HTML 2
/** @} */

/** @name Charset numbers
 * The character sets a body or an encoded word may be written in
 * (mime_body_outcome::charset); 0 stands for a name that is not recognised,
 * and for no name at all.  ISO-8859-10, ISO-8859-13, ISO-8859-14 and
 * windows-1257 are recognised but not converted.
 * @{ */
#define CHARSET_UTF8 1          /**< UTF-8, copied unchecked */
#define CHARSET_US_ASCII 2      /**< US-ASCII: bytes above 127 become "*" */
#define CHARSET_ISO_8859_1 3    /**< ISO-8859-1 */
#define CHARSET_ISO_8859_2 4    /**< ISO-8859-2 */
#define CHARSET_ISO_8859_3 5    /**< ISO-8859-3 */
#define CHARSET_ISO_8859_4 6    /**< ISO-8859-4 */
#define CHARSET_ISO_8859_9 7    /**< ISO-8859-9 */
#define CHARSET_ISO_8859_10 8   /**< ISO-8859-10, not converted */
#define CHARSET_ISO_8859_13 9   /**< ISO-8859-13, not converted */
#define CHARSET_ISO_8859_14 10  /**< ISO-8859-14, not converted */
#define CHARSET_ISO_8859_15 11  /**< ISO-8859-15 */
#define CHARSET_ISO_8859_16 12  /**< ISO-8859-16 */
#define CHARSET_WINDOWS_1250 13 /**< windows-1250 */
#define CHARSET_WINDOWS_1252 14 /**< windows-1252 */
#define CHARSET_WINDOWS_1254 15 /**< windows-1254 */
#define CHARSET_WINDOWS_1257 16 /**< windows-1257, not converted */
/** @} */

/** @name Attachment states
 * Values of mime_message::attachment, kept by the multipart walk.
 * @{ */
/** No attachment seen; the state of a new message. */
#define MIME_ATTACH_NONE 0
/** A multipart/mixed or multipart/related body was entered; the latest
 * other part, if any, was no attachment. */
#define MIME_ATTACH_MIXED 1
/** The latest part that is neither text nor multipart was an attachment. */
#define MIME_ATTACH_FOUND 2
/** @} */

/** Caller-owned slots between the body text and the attachment state. */
#define MIME_MESSAGE_USER_SLOTS 4

/** The caller's record of one message.  Callers embed it in a record of their
 * own (their members may stand before it) and keep further data of theirs in
 * `user`; the library reads `header`, replaces `body` and reads and writes
 * `attachment`, and touches nothing else.  The member order is part of the
 * interface. */
typedef struct mime_message {
    mailhdr *header; /**< parsed header, only read; the caller's */
    char *body;      /**< writable NUL-terminated allocator block, or null; replaced by
                        mime_decode_body() */
    void *user[MIME_MESSAGE_USER_SLOTS]; /**< the caller's, never touched */
    int attachment; /**< MIME_ATTACH_*, set to 0 by the caller for a new message; never reset */
} mime_message;

/**
 * @brief Writes the multipart delimiter of a Content-Type text: "--" and the
 * boundary parameter ("Boundary=" or else "boundary=", quoted or up to the
 * first white space), cut to size - 3 bytes.
 * @param text A NUL-terminated Content-Type value, borrowed and only read;
 *        may be null (-1, nothing written).
 * @param out A buffer of size bytes, the caller's; may be null (-1, nothing
 *        written).  Zero-filled from its third byte and NUL-terminated.
 * @param size The room of out; below 3 gives -1 and writes nothing.
 * @return 0 when a delimiter was written, and also when the text names no
 *         boundary (out then holds "--").
 * @retval -1 for a quoted boundary that is not closed (out holds "--") and
 *         for the refused arguments above.
 * @par Example
 * @code{.c}
 * #include <string.h>
 * #include <mailview/mime.h>
 *
 * int main(void)
 * {
 *     char delimiter[72];
 *     int status = mime_get_boundary("multipart/mixed; boundary=\"part-1\"",
 *                                    delimiter, sizeof delimiter);
 *     return status == 0 && strcmp(delimiter, "--part-1") == 0 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mime_get_boundary(const char *text, char *out, unsigned size) MAILVIEW_NOEXCEPT;

/**
 * @brief Replaces the body of a message record by its displayable text.
 *
 * The shown part is the whole body, or for a multipart body its first text
 * part with a known charset; it is transfer-decoded, converted to UTF-8, and
 * reduced to plain text (HTML) or tidied and cut to MIME_PLAIN_TEXT_LIMIT
 * bytes (plain text).
 * The old block is released with the allocator and record->body becomes a
 * new allocator block that the caller owns (release it with
 * mime_free_buffer()): the decoded text.  The header is not changed;
 * record->attachment changes only through the walk of a multipart body.
 * @param record The caller's record; may be null (nothing happens).  Its
 *        body text is written to for a while (NULs put in and taken out) and
 *        must be writable.
 * @param allow_html Non-zero to reduce HTML bodies to text; 0 gives them the
 *        notice.
 * @param delimiter A NUL-terminated text, only read: when not empty it is
 *        used, unchanged, as the multipart delimiter instead of the header's
 *        boundary.  Null is taken as empty.
 * @par Errors:
 * The body becomes the notice "Diese E-Mail ist nicht anzeigbar." when it
 * cannot be shown (no known charset, no displayable part, HTML while
 * allow_html is 0, exhausted memory), or null when even the notice cannot be
 * copied.  It is left unchanged when the record or its header is null, when
 * the header has no Content-Type field, and when the shown part's transfer
 * encoding is none of base64, quoted-printable, 7bit, 8bit and binary.
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <string.h>
 * #include <mailview/mime.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char type[] = "Content-Type: text/plain; charset=ISO-8859-1";
 *     char encoding[] = "Content-Transfer-Encoding: quoted-printable";
 *     if (header == NULL || mailhdr_parseline(header, type) != 0 ||
 *         mailhdr_parseline(header, encoding) != 0)
 *         return 1;
 *     // The body is an allocator block, with CR LF line ends.
 *     mime_message record = {.header = header, .attachment = MIME_ATTACH_NONE};
 *     record.body = slab_dstrdup("Gr=FC=DFe\r\n", "example", __LINE__);
 *     if (record.body == NULL)
 *         return 1;
 *     mime_decode_body(&record, 0, NULL);
 *     printf("%s\n", record.body ? record.body : "(no memory)");
 *     int shown = record.body != NULL &&
 *                 strncmp(record.body, "Gr\303\274\303\237e", 7) == 0;
 *     mime_free_buffer(&record.body);
 *     mailhdr_free(header);
 *     return shown ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API void mime_decode_body(mime_message *record, int allow_html,
                                   const char *delimiter) MAILVIEW_NOEXCEPT;

/** @name Body results
 * What mime_decode_body_outcome() did with a body (mime_body_outcome::result).
 * @{ */
/** The body is the text of the shown part, decoded. */
#define MIME_BODY_DECODED 1
/** The body is left as it is. */
#define MIME_BODY_UNCHANGED 2
/** The body is the notice "Diese E-Mail ist nicht anzeigbar." (or null
 * when even the notice could not be copied). */
#define MIME_BODY_NOTICE 3
/** @} */

/** @name Body reasons
 * Why a body was left as it is or got the notice (mime_body_outcome::reason);
 * mime_body_reason_text() words each in a short English phrase.
 * @{ */
/** Decoded: there is nothing to tell. */
#define MIME_REASON_NONE 0
/** Unchanged: no record, or the record has no header. */
#define MIME_REASON_NO_HEADER 1
/** Unchanged: the header has no Content-Type field. */
#define MIME_REASON_NO_CONTENT_TYPE 2
/** Unchanged: the shown part's transfer encoding is none of base64,
 * quoted-printable, 7bit, 8bit and binary (mime_body_outcome::detail holds
 * it). */
#define MIME_REASON_UNKNOWN_ENCODING 3
/** Notice: the Content-Type has no charset parameter: that of a body that
 * is not multipart, or of the first text part of a multipart body without a
 * displayable part (mime_body_outcome::part names it). */
#define MIME_REASON_NO_CHARSET 4
/** Notice: the charset parameter names no charset the library knows, in the
 * Content-Type of a body that is not multipart, or of the first text part of
 * a multipart body without a displayable part (mime_body_outcome::part names
 * it); mime_body_outcome::detail holds the name. */
#define MIME_REASON_UNKNOWN_CHARSET 5
/** Notice: the shown part's charset is known but not converted, such as
 * ISO-8859-10 (mime_body_outcome::detail holds the name). */
#define MIME_REASON_CHARSET_NOT_CONVERTED 6
/** Notice: a body that is not multipart and whose Content-Type holds neither
 * "text/plain" nor "text/html". */
#define MIME_REASON_NOT_TEXT 7
/** Notice: the shown part is HTML and allow_html was 0. */
#define MIME_REASON_HTML_REFUSED 8
/** Notice: a multipart body without a displayable part, and without a text
 * part that lacks a known charset: no plain text or HTML part at all, or
 * none with a blank line after its header. */
#define MIME_REASON_NO_DISPLAYABLE_PART 9
/** Notice: the boundary parameter of a multipart body opens a quotation that
 * is not closed. */
#define MIME_REASON_UNCLOSED_BOUNDARY 10
/** Notice: a body that is not multipart and a record without body text. */
#define MIME_REASON_NO_BODY 11
/** Notice: memory ran out (or the text is too large to convert). */
#define MIME_REASON_OUT_OF_MEMORY 12
/** @} */

/** Size of mime_body_outcome::detail: 39 bytes of text and a NUL. */
#define MIME_DETAIL_SIZE 40

/** What mime_decode_body_outcome() did with a body, and which text it
 * chose.  Filled by the library, read by the caller; the member order is part
 * of the interface. */
typedef struct mime_body_outcome {
    int result; /**< MIME_BODY_* */
    int reason; /**< MIME_REASON_*: MIME_REASON_NONE when decoded */
    /** Which part of a multipart body was chosen, or which text part a
     * notice for a missing charset is about: the count of parts the device's
     * walk had opened when it came to this one, that one included, nested
     * multiparts and their parts counted too.  For well-formed mail that is
     * the part's number in a depth-first count of the body's parts from 1 (a
     * nested multipart before its own parts), its position in the list of
     * the message's parts that starts with the message itself at 0.  0 for a
     * body that is not multipart, and when no part was chosen. */
    size_t part;
    /** Where the chosen text begins in the record's body text as it was
     * passed in: 0 for a body that is not multipart; for a part, two bytes
     * into the blank line that ends its header, so that it begins with the
     * CR LF that closes the header.  0 when nothing was chosen. */
    size_t offset;
    /** Bytes of the chosen text: up to the part's next delimiter, or up to
     * the end of the body text; 0 when nothing was chosen. */
    size_t length;
    int charset;  /**< CHARSET_* of the chosen text; 0 when none was found */
    int encoding; /**< MIME_ENC_* of the chosen text */
    int kind;     /**< MIME_TEXT_* of the chosen text or part; 0 when none was found */
    /** The text that the reason is about, as the message states it, cut to
     * MIME_DETAIL_SIZE - 1 bytes and NUL-terminated: the transfer encoding
     * value up to its line end (MIME_REASON_UNKNOWN_ENCODING), the charset
     * name (MIME_REASON_UNKNOWN_CHARSET, MIME_REASON_CHARSET_NOT_CONVERTED);
     * empty for every other reason. */
    char detail[MIME_DETAIL_SIZE];
} mime_body_outcome;

/**
 * @brief Replaces the body of a message record by its displayable text, as
 * mime_decode_body() does, and tells what it did.
 *
 * The record's body ends exactly as mime_decode_body() leaves it, byte for
 * byte; the outcome says which of its endings it was, why, and where the
 * chosen text lay in the body text.
 * @param record As for mime_decode_body(); may be null (MIME_BODY_UNCHANGED,
 *        MIME_REASON_NO_HEADER).
 * @param allow_html As for mime_decode_body().
 * @param delimiter As for mime_decode_body(); null is taken as empty.
 * @param outcome The caller's record, written whole (cleared first); may be
 *        null when only the result is wanted.
 * @return The result, MIME_BODY_DECODED, MIME_BODY_UNCHANGED or
 *         MIME_BODY_NOTICE, also stored in outcome->result.
 * @par Errors:
 * Exhausted memory gives MIME_BODY_NOTICE with MIME_REASON_OUT_OF_MEMORY
 * (the body is the notice, or null when even the notice cannot be copied).
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <mailview/mime.h>
 *
 * int main(void)
 * {
 *     mailhdr_init();
 *     mailhdr *header = mailhdr_alloc();
 *     char type[] = "Content-Type: multipart/mixed; boundary=b";
 *     if (header == NULL || mailhdr_parseline(header, type) != 0)
 *         return 1;
 *     // A PDF, then a text part in a charset that is known but not converted.
 *     const char *body = "--b\r\nContent-Type: application/pdf\r\n\r\n%PDF\r\n"
 *                        "--b\r\nContent-Type: text/plain; charset=iso-8859-10\r\n"
 *                        "\r\nHei\r\n--b--\r\n";
 *     mime_message record = {.header = header, .attachment = MIME_ATTACH_NONE};
 *     record.body = slab_dstrdup(body, "example", __LINE__);
 *     if (record.body == NULL)
 *         return 1;
 *     mime_body_outcome outcome;
 *     int result = mime_decode_body_outcome(&record, 1, NULL, &outcome);
 *     if (result == MIME_BODY_NOTICE)
 *         printf("notice: %s %s, part %zu at byte %zu\n",
 *                mime_body_reason_text(outcome.reason), outcome.detail,
 *                outcome.part, outcome.offset);
 *     int told = result == MIME_BODY_NOTICE && outcome.part == 2 &&
 *                outcome.reason == MIME_REASON_CHARSET_NOT_CONVERTED;
 *     mime_free_buffer(&record.body);
 *     mailhdr_free(header);
 *     return told ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API int mime_decode_body_outcome(mime_message *record, int allow_html,
                                          const char *delimiter,
                                          mime_body_outcome *outcome) MAILVIEW_NOEXCEPT;

/**
 * @brief A short English phrase for a body reason, such as "no charset
 * parameter", for tools that show why a body was not decoded.
 * @param reason Any value.
 * @return A constant text that belongs to the library and is never
 *         released: the phrase of a MIME_REASON_* value, "" for
 *         MIME_REASON_NONE, and "unknown reason" for any other value.
 * @par Example
 * @code{.c}
 * #include <stdio.h>
 * #include <string.h>
 * #include <mailview/mime.h>
 *
 * int main(void)
 * {
 *     for (int reason = MIME_REASON_NO_HEADER; reason <= MIME_REASON_OUT_OF_MEMORY;
 *          reason++)
 *         printf("%2d %s\n", reason, mime_body_reason_text(reason));
 *     return strcmp(mime_body_reason_text(MIME_REASON_NO_CHARSET),
 *                   "no charset parameter") == 0 ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API const char *mime_body_reason_text(int reason) MAILVIEW_NOEXCEPT;

/**
 * @brief Releases a text that the library handed out (such as
 * mime_message::body) and sets the pointer to null.
 * @param text Points to the text pointer; may be null, and the text pointer
 *        may be null: nothing happens then.
 * @par Example
 * @code{.c}
 * #include <mailview/mime.h>
 *
 * int main(void)
 * {
 *     char *text = slab_dstrdup("a text of the library's allocator", "example",
 *                               __LINE__);
 *     mime_free_buffer(&text);
 *     mime_free_buffer(&text); // a null text pointer: nothing happens
 *     return text == NULL ? 0 : 1;
 * }
 * @endcode
 */
MAILVIEW_API void mime_free_buffer(char **text) MAILVIEW_NOEXCEPT;

#ifdef __cplusplus
}
#endif

/** @} */

#endif
