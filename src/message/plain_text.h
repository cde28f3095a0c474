// The text that a plain body shows, made from the chosen text a piece at a
// time: body decoding's pipeline for plain text.
#ifndef MAILVIEW_SRC_MESSAGE_PLAIN_TEXT_H
#define MAILVIEW_SRC_MESSAGE_PLAIN_TEXT_H

#include "mailview/mime.h"

// A plain text is cut to this many bytes.
constexpr unsigned long kPlainTextLimit = MIME_PLAIN_TEXT_LIMIT;

// Makes the text shown for the chosen plain text: transfer decoding
// (encoding MIME_ENC_PLAIN, _BASE64 or _QP), conversion from charset to
// UTF-8, character references replaced, lines tidied, cut to
// kPlainTextLimit bytes on a whole character.  text is NUL-terminated and
// writable (a byte is replaced by a NUL for a while and put back); only as
// much of it is read as the shown text needs, and the result is the one that
// decoding it whole gives.  Returns 0 with *shown a new block (module
// "mime", released with slab_cbcontext_free), or -1 when memory runs out or
// the charset has no conversion.
int plain_text_shown(char *text, int encoding, int charset, char **shown);

// plain_text_shown with pieces of piece_bytes bytes (at least 1) of the
// chosen text instead of the pipeline's own size, so that tests can cut a text
// at every position.
int plain_text_shown_in_pieces(char *text, int encoding, int charset, unsigned long piece_bytes,
                               char **shown);

#endif
