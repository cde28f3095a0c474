/* Reads a mail message, parses its header lines into a header object and
 * writes the header back as the library writes it.
 *
 *   header_roundtrip [FILE]      (standard input without FILE)
 */
#include <stdio.h>
#include <string.h>

#include <mailview/mailhdr.h>

/* Longest physical header line read at once; longer lines are cut. */
#define LINE_MAX_BYTES 8192

static void strip_line_end(char *line) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

int main(int argc, char **argv) {
    char line[LINE_MAX_BYTES];
    FILE *in = stdin;
    mailhdr *header;
    cbuf *out;
    int status = 0;

    if (argc > 1 && !(in = fopen(argv[1], "rb"))) {
        perror(argv[1]);
        return 1;
    }
    mailhdr_init();
    header = mailhdr_alloc();
    if (!header) return 1;
    while (fgets(line, sizeof line, in)) {
        strip_line_end(line);
        if (line[0] == '\0') break; /* the empty line ends the header */
        if (mailhdr_parseline(header, line) < 0)
            fprintf(stderr, "skipped line (%s): %s\n", mailhdr_parse_errorstr(), line);
    }
    out = cbuf_alloc(0, stdout, -1, -1, 8192, 0);
    if (!out || mailhdr_cbuf_write(header, out) < 0) status = 1;
    if (out) {
        cbuf_close(out);
        cbuf_free(out);
    }
    printf("(%d bytes of header)\n", mailhdr_get_headersize(header, NULL));
    mailhdr_free(header);
    if (in != stdin) fclose(in);
    return status;
}
