// The text that mailhdr_cbuf_write writes for a header, through a memory
// stream, for the tests and the fuzz targets.
#ifndef MAILVIEW_TESTS_HEADER_TEXT_H
#define MAILVIEW_TESTS_HEADER_TEXT_H

#include <cstdio>
#include <cstdlib>
#include <string>

#include "mailview/mailhdr.h"

namespace support {

// The written header text; *total (when not null) gets the writer's result.
inline std::string header_text(mailhdr *h, int *total = nullptr) {
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);
    if (!stream) return "(no memory stream)";
    cbuf *buffer = cbuf_alloc(0, stream, -1, -1, 8192, 0);
    int written = buffer ? mailhdr_cbuf_write(h, buffer) : -1;
    if (buffer) {
        cbuf_close(buffer);
        cbuf_free(buffer);
    }
    std::fclose(stream);
    std::string out(text, size);
    std::free(text);
    if (total) *total = written;
    return out;
}

} // namespace support

#endif
