/* Compiles the public headers as C99 and pins the records that callers read
 * directly.  Runs as a test: parses a line and reads the record members. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <mailview/mailhdr.h>
#include <mailview/mime.h>

#define CHECK(cond) PIN_AT(cond, __LINE__)
#define PIN_AT(cond, line) PIN_AT2(cond, line)
#define PIN_AT2(cond, line) typedef char pinned_##line[(cond) ? 1 : -1]

CHECK(offsetof(stringlist, next) == 0);
CHECK(offsetof(stringlist, text) == sizeof(void *));
CHECK(offsetof(mailhdr_fld, next) == 0);
CHECK(offsetof(mailhdr_fld, number) == sizeof(void *));
CHECK(offsetof(mailhdr_fld, name) == 2 * sizeof(void *));
CHECK(offsetof(mailhdr_fld, lines) == 3 * sizeof(void *));
CHECK(offsetof(mailhdr_fld, parsed) == 4 * sizeof(void *));
CHECK(offsetof(mailhdr, message_time) == 0);
CHECK(offsetof(mailhdr, current) == sizeof(void *));
CHECK(offsetof(mailhdr, chains) == 2 * sizeof(void *));
CHECK(sizeof(((mailhdr *)0)->chains) / sizeof(mailhdr_fld *) == MAILHDR_NFIELDS);
/* Callers embed the message record in records of their own. */
CHECK(offsetof(mime_message, header) == 0);
CHECK(offsetof(mime_message, body) == sizeof(void *));
CHECK(offsetof(mime_message, user) == 2 * sizeof(void *));
CHECK(sizeof(((mime_message *)0)->user) == MIME_MESSAGE_USER_SLOTS * sizeof(void *));
CHECK(offsetof(mime_message, attachment) == (2 + MIME_MESSAGE_USER_SLOTS) * sizeof(void *));
CHECK(sizeof(mime_message) >= offsetof(mime_message, attachment) + sizeof(int));
/* The outcome record is read member by member. */
CHECK(offsetof(mime_body_outcome, result) == 0);
CHECK(offsetof(mime_body_outcome, reason) == sizeof(int));
CHECK(offsetof(mime_body_outcome, part) == 2 * sizeof(int));
CHECK(offsetof(mime_body_outcome, offset) == offsetof(mime_body_outcome, part) + sizeof(size_t));
CHECK(offsetof(mime_body_outcome, length) ==
      offsetof(mime_body_outcome, part) + 2 * sizeof(size_t));
CHECK(offsetof(mime_body_outcome, charset) ==
      offsetof(mime_body_outcome, part) + 3 * sizeof(size_t));
CHECK(offsetof(mime_body_outcome, encoding) == offsetof(mime_body_outcome, charset) + sizeof(int));
CHECK(offsetof(mime_body_outcome, kind) == offsetof(mime_body_outcome, charset) + 2 * sizeof(int));
CHECK(offsetof(mime_body_outcome, detail) ==
      offsetof(mime_body_outcome, charset) + 3 * sizeof(int));
CHECK(sizeof(((mime_body_outcome *)0)->detail) == MIME_DETAIL_SIZE);
/* Named results and limits keep their values. */
CHECK(MAILHDR_PARSE_NO_FIELD == -1 && MAILHDR_PARSE_NO_COLON == -2 &&
      MAILHDR_PARSE_NO_MEMORY == -3);
CHECK(MIME_PLAIN_TEXT_LIMIT == 4087 && MIME_HTML_TEXT_LIMIT == 4089);
CHECK(MAILHDR_NAME_PREFIX_LIMIT == 2047 && MAILHDR_FOLD_WIDTH == 76);
CHECK(MAILHDR_FLD_SUBJECT == 4 && MAILHDR_FLD_CONTENT_TYPE == 32);
CHECK(MAILHDR_FLD_CONTENT_TRANSFER_ENCODING == 47 && MAILHDR_FLD_X_MESSAGEGUID == 52);
CHECK(CHARSET_UTF8 == 1 && CHARSET_WINDOWS_1257 == 16);
CHECK(MIME_ENC_PLAIN == 0 && MIME_ENC_OTHER == 3 && MIME_TEXT_PLAIN == 1 && MIME_TEXT_HTML == 2);

/* A plain UTF-8 body through a record as a C caller fills it. */
static int decodes_plain_body(mailhdr *header) {
    char type[] = "Content-Type: text/plain; charset=utf-8";
    mime_message record;
    int shown;
    memset(&record, 0, sizeof record);
    if (mailhdr_parseline(header, type) != 0) return 0;
    record.header = header;
    record.body = slab_dstrdup("Hallo", "test", __LINE__);
    record.user[0] = &record;
    mime_decode_body(&record, 0, "");
    shown = record.body && strcmp(record.body, "Hallo") == 0 && record.user[0] == &record &&
            record.attachment == MIME_ATTACH_NONE;
    mime_free_buffer(&record.body);
    return shown && record.body == NULL;
}

/* A Latin-1 body through the outcome call: decoded, and where it lay. */
static int tells_outcome(mailhdr *header) {
    mime_message record;
    mime_body_outcome outcome;
    int told;
    memset(&record, 0, sizeof record);
    record.header = header;
    record.body = slab_dstrdup("Gr\xFC\xDF", "test", __LINE__);
    told = mime_decode_body_outcome(&record, 1, NULL, &outcome) == MIME_BODY_DECODED &&
           outcome.result == MIME_BODY_DECODED && outcome.reason == MIME_REASON_NONE &&
           outcome.part == 0 && outcome.offset == 0 && outcome.length == 4 &&
           outcome.charset == CHARSET_ISO_8859_1 && outcome.encoding == MIME_ENC_PLAIN &&
           outcome.kind == MIME_TEXT_PLAIN && outcome.detail[0] == '\0' && record.body &&
           strcmp(record.body, "Gr\xC3\xBC\xC3\x9F") == 0 &&
           strcmp(mime_body_reason_text(MIME_REASON_NO_CHARSET), "no charset parameter") == 0;
    mime_free_buffer(&record.body);
    return told;
}

int main(void) {
    char line[] = "Subject: Hello";
    mailhdr *header;
    mailhdr_init();
    char latin1[] = "Content-Type: text/plain; charset=iso-8859-1";
    char no_colon[] = "Subject Hello";
    mailhdr *latin1_header;
    if (strcmp(mailview_version(), MAILVIEW_VERSION) != 0) return 1;
    header = mailhdr_alloc();
    if (!header || mailhdr_parseline(header, line) != 0) return 1;
    if (mailhdr_parseline(header, no_colon) != MAILHDR_PARSE_NO_COLON) return 1;
    if (header->message_time != 0 || header->current != header->chains[MAILHDR_FLD_SUBJECT])
        return 1;
    if (strcmp(header->chains[MAILHDR_FLD_SUBJECT]->lines->text, "Hello") != 0) return 1;
    if (!decodes_plain_body(header)) return 1;
    mailhdr_free(header);
    latin1_header = mailhdr_alloc();
    if (!latin1_header || mailhdr_parseline(latin1_header, latin1) != 0) return 1;
    if (!tells_outcome(latin1_header)) return 1;
    mailhdr_free(latin1_header);
    puts("C interface ok");
    return 0;
}
