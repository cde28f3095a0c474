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

int main(void) {
    char line[] = "Subject: Hello";
    mailhdr *header;
    mailhdr_init();
    header = mailhdr_alloc();
    if (!header || mailhdr_parseline(header, line) != 0) return 1;
    if (header->message_time != 0 || header->current != header->chains[4]) return 1;
    if (strcmp(header->chains[4]->lines->text, "Hello") != 0) return 1;
    if (!decodes_plain_body(header)) return 1;
    mailhdr_free(header);
    puts("C interface ok");
    return 0;
}
