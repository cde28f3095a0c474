/* Prints the subject, sender, date and displayable body of one mail message
 * with an installed mailview library:
 *
 *   message_summary FILE
 *
 * Built against the installed package, with pkg-config:
 *   cc -std=c99 message_summary.c $(pkg-config --cflags --libs mailview)
 * or with CMake: find_package(mailview) and the target mailview::mailview
 * (see CMakeLists.txt beside this file).
 */
#include <stdio.h>
#include <string.h>

#include <mailview/mailhdr.h>
#include <mailview/mime.h>

/* Longest header line read at once; longer lines are cut. */
#define LINE_BYTES 4096
/* Largest body read; the rest is left out. */
#define BODY_BYTES (1024 * 1024)

static void strip_line_end(char *line) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

/* Header lines up to the empty line, without their line ends. */
static void read_header(FILE *in, mailhdr *header) {
    char line[LINE_BYTES];
    while (fgets(line, sizeof line, in)) {
        strip_line_end(line);
        if (line[0] == '\0') break;
        mailhdr_parseline(header, line);
    }
}

/* The rest of the file as an allocator block with CRLF line ends. */
static char *read_body(FILE *in) {
    char *body = slab_dmalloc(2 * BODY_BYTES + 1, "example", __LINE__);
    size_t n = 0;
    int c, last = 0;
    if (!body) return NULL;
    while (n < 2 * BODY_BYTES - 1 && (c = getc(in)) != EOF) {
        if (c == '\n' && last != '\r') body[n++] = '\r';
        body[n++] = (char)c;
        last = c;
    }
    body[n] = '\0';
    return body;
}

static void print_field(mailhdr *header, const char *label, const char *name) {
    stringlist *lines = mailhdr_nameget_value(header, name);
    char *text = lines ? stringlist_join(lines, "") : NULL;
    printf("%s: %s\n", label, text ? text : "");
    slab_cbcontext_free(text, "example", __LINE__);
}

int main(int argc, char **argv) {
    FILE *in;
    mailhdr *header;
    mime_message record;

    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    if (!(in = fopen(argv[1], "rb"))) {
        perror(argv[1]);
        return 1;
    }
    mailhdr_init();
    header = mailhdr_alloc();
    if (!header) return 1;
    read_header(in, header);
    mailhdr_mimedecode(header);
    mailhdr_compute_date(header);
    print_field(header, "Subject", "Subject");
    print_field(header, "From", "From");
    printf("Date: %s\n", time_to_german_datetime(header->message_time));

    memset(&record, 0, sizeof record);
    record.header = header;
    record.body = read_body(in);
    mime_decode_body(&record, 1, "");
    printf("Attachments: %s\n\n%s\n", record.attachment == MIME_ATTACH_FOUND ? "yes" : "no",
           record.body ? record.body : "");
    mime_free_buffer(&record.body);
    mailhdr_free(header);
    fclose(in);
    return 0;
}
