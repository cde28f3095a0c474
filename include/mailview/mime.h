/*
 * mailview MIME functions: multipart boundaries and body decoding.
 *
 * mime_decode_body turns the raw body of a message into the UTF-8 text the
 * device shows: at most 4087 bytes for a plain text body, at most 4089 for
 * an HTML body reduced to text, or the notice "Diese E-Mail ist nicht
 * anzeigbar." when it cannot be shown.
 *
 * Threads: bodies of different message records may be decoded on several
 * threads at once; the nesting depth of a multipart walk lives with the walk.
 */
#ifndef MAILVIEW_MIME_H
#define MAILVIEW_MIME_H

#include "mailhdr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Attachment state of a message record. */
#define MIME_ATTACH_NONE 0  /* nothing seen yet */
#define MIME_ATTACH_MIXED 1 /* a multipart/mixed or related body was entered */
#define MIME_ATTACH_FOUND 2 /* a part that is not shown was found */

/* Caller-owned slots between the body text and the attachment state. */
#define MIME_MESSAGE_USER_SLOTS 4

/* The caller's record of one message.  Callers embed it in a record of their
 * own (their members may stand before it) and keep further data of theirs in
 * `user`; the library reads `header`, replaces `body` and reads and writes
 * `attachment`, and touches nothing else. */
typedef struct mime_message {
    mailhdr *header; /* parsed header, only read */
    char *body;      /* writable NUL-terminated allocator block, or null */
    void *user[MIME_MESSAGE_USER_SLOTS]; /* the caller's, never touched */
    int attachment; /* MIME_ATTACH_*, set to 0 by the caller for a new message */
} mime_message;

/* Writes the delimiter ("--" and the boundary parameter of a Content-Type
 * text, cut to size - 3 bytes) into out, a buffer of size bytes (at least 3),
 * NUL-terminated.  0 when it wrote a delimiter or the text names no boundary
 * (out then holds "--"), -1 for a quoted boundary that is not closed (out
 * holds "--").  text is only read. */
MAILVIEW_API int mime_get_boundary(const char *text, char *out, unsigned size) MAILVIEW_NOEXCEPT;

/* Replaces record->body (released with the allocator) by its displayable
 * text, a new allocator block; null only when even the notice could not be
 * copied.  allow_html: non-zero to reduce HTML bodies to text, otherwise they
 * get the notice.  delimiter: not null; when not empty it is used instead of
 * the header's boundary. */
MAILVIEW_API void mime_decode_body(mime_message *record, int allow_html, const char *delimiter) MAILVIEW_NOEXCEPT;

/* Releases *text (if any) and sets it to null; a null pointer is ignored. */
MAILVIEW_API void mime_free_buffer(char **text) MAILVIEW_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif
