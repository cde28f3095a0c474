// The multipart walk written down plainly, for the unit tests and the fuzz
// targets: every search looks through the rest of the text again.
#ifndef MAILVIEW_TESTS_PLAIN_WALK_H
#define MAILVIEW_TESTS_PLAIN_WALK_H

#include <cstring>
#include <strings.h>

#include "mailview/mime.h"
#include "mime/decoders.h"
#include "utf8/utf8.h"

namespace reference {

// The walk written down plainly: every search looks through the rest of the
// text again.  Counts its passes, so that bodies beyond the pass bound are
// told apart.
struct PlainWalk {
    char **body_start;
    int *length, *encoding, *kind, *charset;
    long limit; // passes after which it gives up
    // With exact set, the limit is kept as the library keeps it: from the
    // first pass asked for after 4096 the limit is known, and from then on a
    // walk that begins at the limit does nothing at all.
    bool exact = false;
    int depth = 0;
    long passes = 0;
    bool measured = false;
    long parts = 0;   // opened so far, at every depth
    long ordinal = 0; // parts opened when the reported one was, 0 before

    bool out_of_passes() {
        if (!exact) return ++passes > limit;
        if (passes >= 4096) measured = true;
        if (measured && passes >= limit) return true;
        ++passes;
        return false;
    }

    static char *content_type(char *p) {
        char *upper = std::strstr(p, "Content-Type: ");
        char *lower = std::strstr(p, "Content-type: ");
        if (!upper) return lower;
        if (!lower) return upper;
        return upper < lower ? upper : lower;
    }
    // The first transfer encoding that begins before end, or null.
    static const char *cte(const char *p, const char *end) {
        for (; p < end; ++p)
            if (strncasecmp(p, "Content-Transfer-Encoding: ", 27) == 0) return p;
        return nullptr;
    }

    char *run(char *text, const char *delimiter, int mixed, int *state) {
        if (*body_start && *state == 2) return nullptr;
        if (depth >= 21 || !delimiter || !*delimiter || !text) return nullptr;
        if (exact && measured && passes >= limit) return nullptr;
        if (mixed && *state == 0) *state = 1;
        char *position = text, *resume = nullptr;
        size_t dl = std::strlen(delimiter);
        for (;;) {
            if (out_of_passes()) return nullptr;
            char *found = std::strstr(position, delimiter);
            if (!found) return resume;
            char *part = found + dl;
            if (part[0] == '-' && part[1] == '-') return resume;
            ++parts;
            char *ct = content_type(part);
            if (!ct) {
                if (strnlen(part, 6) < 6) return nullptr;
                position = part + 6;
            } else if (strncasecmp(ct + 14, "text/plain", 10) == 0 ||
                       strncasecmp(ct + 14, "text/html", 9) == 0) {
                int k = strncasecmp(ct + 14, "text/plain", 10) == 0 ? 1 : 2;
                char *he = std::strstr(part, "\r\n\r\n");
                const char *c = he && he - part < 384 ? cte(part, he) : nullptr;
                int enc = c ? mime_get_encoding(c + 27) : 0;
                int cs = charset_from_content_type(ct);
                long len = 0;
                if (cs && he) {
                    char *s = he + 2;
                    char *next = std::strstr(s, delimiter);
                    len = next ? next - s : 0;
                    if (!*body_start) {
                        *body_start = s, *length = static_cast<int>(len), *encoding = enc;
                        *kind = k, *charset = cs, ordinal = parts;
                    }
                }
                if (*state == 2) return nullptr;
                position = part + len;
            } else if (strncasecmp(ct + 14, "multipart", 9) == 0) {
                char inner[130];
                if (mime_get_boundary(ct, inner, 130) != 0)
                    position = part;
                else {
                    ++depth;
                    char *r = run(found, inner, mime_is_mixed_or_related(ct + 23), state);
                    --depth;
                    position = r ? r : part;
                }
            } else {
                const char *type = ct + 14;
                if (*state == 1 || *state == 2) {
                    bool attachment = strncasecmp(type, "application", 11) == 0;
                    for (const char *t : {"image", "audio", "video", "model"})
                        attachment = attachment || strncasecmp(type, t, 5) == 0;
                    *state = attachment ? 2 : mixed ? 1 : 0;
                }
                char *he = std::strstr(part, "\r\n\r\n");
                if (!he) return nullptr;
                position = he + 4;
            }
            resume = position;
        }
    }
};

} // namespace reference

#endif
