/**
 * @defgroup mailview_mime mime: body decoding
 * @brief The text a device shows for the body of a message.
 *
 * mime_decode_body() turns the raw body of a message into the UTF-8 text the
 * device shows: at most 4087 bytes for a plain text body, at most 4089 for
 * an HTML body reduced to text, or the notice "Diese E-Mail ist nicht
 * anzeigbar." when it cannot be shown.
 *
 * Arguments: a pointer may be null only where its function says so.
 *
 * Threads: bodies of different message records may be decoded on several
 * threads at once; the nesting depth of a multipart walk lives with the walk.
 * @{
 */
#ifndef MAILVIEW_MIME_H
#define MAILVIEW_MIME_H

#include "mailhdr.h"

#ifdef __cplusplus
extern "C" {
#endif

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
 * reduced to plain text (HTML) or tidied and cut to 4087 bytes (plain text).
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
