// The text that an HTML body shows, made from the chosen text a piece at a
// time.
#ifndef MAILVIEW_SRC_MESSAGE_HTML_BODY_H
#define MAILVIEW_SRC_MESSAGE_HTML_BODY_H

// Makes the text shown for the chosen HTML text: transfer decoding
// (encoding MIME_ENC_PLAIN, _BASE64 or _QP), conversion from charset to
// UTF-8, reduction to plain text by html_to_text.  text is NUL-terminated
// and writable (a byte is replaced by a NUL for a while and put back); only
// as much of it is read as the converter needs, and the result is the one
// that decoding it whole gives.  Returns 0 with *shown a new block (module
// "html", released with slab_cbcontext_free), or -1 when memory runs out or
// the charset has no conversion.
int html_text_shown(char *text, int encoding, int charset, char **shown);

// html_text_shown with pieces of piece_bytes bytes (at least 1) of the
// chosen text, a UTF-8 text without transfer encoding too, so that tests can
// cut a text at every position.
int html_text_shown_in_pieces(char *text, int encoding, int charset, unsigned long piece_bytes,
                              char **shown);

#endif
