/* Compiles the public headers as C99 and pins the records that callers read
 * directly.  Runs as a test: parses a line and reads the record members. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "mailhdr.h"
#include "mime.h"

#define PIN(cond) typedef char pin_##__LINE__[(cond) ? 1 : -1]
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

int main(void) {
    char line[] = "Subject: Hello";
    mailhdr *header;
    mailhdr_init();
    header = mailhdr_alloc();
    if (!header || mailhdr_parseline(header, line) != 0) return 1;
    if (header->message_time != 0 || header->current != header->chains[4]) return 1;
    if (strcmp(header->chains[4]->lines->text, "Hello") != 0) return 1;
    mailhdr_free(header);
    puts("C interface ok");
    return 0;
}
