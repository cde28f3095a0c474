// The HTML converter written the plain way, for the unit tests and the fuzz
// targets.
#ifndef MAILVIEW_TESTS_HTML_MODEL_H
#define MAILVIEW_TESTS_HTML_MODEL_H

#include <cstring>
#include <string>
#include <strings.h>

#include "html/html.h"

// The converter written the plain way, one recursive call per open element,
// as a model for the one with the explicit stack: both must agree on every
// text that nests less deeply than the bound.
namespace model {

// Turns HTML into text by alternating between copying a run of text and handling the tag after it.
// convert calls text_run up to the next '<', then skips the tag, writes a separator, returns to
// its caller, or calls itself for a new element. All levels share the read position and the output
// position by reference, so a nested call's progress carries over to its caller, and a null read
// position ends every level. No terminator is written; the caller has the length in pos.
inline bool space(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}
inline const char *skip(const char *p) {
    while (space(*p)) ++p;
    return p;
}
inline bool limit(int pos) {
    return pos >= HTML_OUTPUT_LIMIT;
}
inline void separate(char *out, int &pos, char ch) {
    // Nothing is written at the start of the output or after the same character, so adjacent tags
    // leave one separator.
    if (pos > 0 && out[pos - 1] != ch && !limit(pos)) out[pos++] = ch;
}

inline const char *text_run(char *out, const char *r, int &pos) {
    while (!limit(pos) && *r && *r != '<') {
        if (*r == '&' && r[1]) {
            int consumed;
            unsigned char cell[3];
            // Zero means the reference was read. Up to three bytes follow a single limit check, so
            // pos can pass the limit by two and out needs that much room.
            if (html_read_reference(r + 1, &consumed, cell) == 0) {
                out[pos++] = static_cast<char>(cell[0]);
                if (cell[1]) out[pos++] = static_cast<char>(cell[1]);
                if (cell[2]) out[pos++] = static_cast<char>(cell[2]);
                r += 1 + consumed;
            } else if (const char *semi = html_semicolon_within(r + 2, 10)) {
                // An unreadable reference with a semicolon close by becomes one star; without a
                // semicolon only the ampersand is dropped.
                out[pos++] = '*';
                r = semi + 1;
            } else {
                r += 1;
            }
            continue;
        }
        char b = *r++;
        out[pos++] = b;
        // The first white space character of a run is kept and the rest skipped.
        if (space(b)) r = skip(r);
    }
    return r;
}

// The deepest level of open elements that a conversion reached; the
// converter opens no more than HTML_MAX_OPEN_ELEMENTS, the model any number.
inline int deepest = 0;

inline void convert(char *out, const char *&in, const char *awaited, const char *enclosing,
                    int &pos, int depth = 0) {
    deepest = depth > deepest ? depth : deepest;
    const char *previous = nullptr;
    for (;;) {
        // At the end of the text a pass moves nothing, and this comparison then ends the loop.
        if (!in || in == previous || limit(pos)) return;
        previous = in;
        in = text_run(out, in, pos);
        if (limit(pos)) return;
        if (!*in) continue;
        const char *lt = in, *gt = std::strchr(lt + 1, '>');
        if (!gt) {
            in = nullptr;
            return;
        }
        std::string text(lt + 1, gt), name;
        const char *end = gt + 1;
        bool named = false;
        if (text[0] == '!') {
            // For "<!-- a > b -->" the first '>' lies inside the comment, so the real end is
            // searched for.
            if (text.compare(0, 3, "!--") == 0 && !(gt[-1] == '-' && gt[-2] == '-')) {
                const char *close = std::strstr(end, "-->");
                if (!close) {
                    in = nullptr;
                    return;
                }
                end = close + 3;
            }
        } else if (!(text.size() >= 2 && text.back() == '/' && space(text[text.size() - 2]) &&
                     strncasecmp(text.c_str(), "br ", 3) != 0)) {
            // Tags such as "<hr />" never get here and stay unnamed, hence ignored; "<br />" is
            // let through.
            size_t cut = 0;
            while (cut < text.size() && !space(text[cut])) ++cut;
            name = text.substr(0, cut);
            named = true;
        }
        in = skip(end);
        if (!named) continue;
        if (!name.empty() && name[0] == '/') {
            if (!awaited) continue;
            separate(out, pos, ' ');
            if (name == "/") continue;
            if (strcasecmp(name.c_str() + 1, awaited) == 0) return;
            // In "<b><i></b>" the inner level gives the tag back by rewinding to it, so that the
            // outer level reads it again and closes.
            if (enclosing && strcasecmp(name.c_str() + 1, enclosing) == 0) {
                in = lt;
                return;
            }
            continue;
        }
        const char *rows[] = {"BR", "IMG", "META", "LINK"};
        const char outputs[] = {'\n', 0, 0, 0};
        int row = 0;
        while (row < 4 && strncasecmp(name.c_str(), rows[row], std::strlen(rows[row])) != 0) ++row;
        if (row < 4) {
            if (outputs[row]) separate(out, pos, outputs[row]);
            continue;
        }
        // Without a closing tag the element is opened like any other and its content comes out as
        // text.
        if (strcasecmp(name.c_str(), "STYLE") == 0 && strcasestr(in, "</STYLE>")) {
            in = strcasestr(in, "</STYLE>") + 8;
            continue;
        }
        if (strcasecmp(name.c_str(), "SCRIPT") == 0 && strcasestr(in, "</SCRIPT>")) {
            in = strcasestr(in, "</SCRIPT>") + 9;
            continue;
        }
        separate(out, pos, ' ');
        // The name awaited here becomes the nested call's enclosing name, so a closing tag can end
        // at most the level directly above.
        convert(out, in, name.c_str(), awaited, pos, depth + 1);
    }
}

} // namespace model

#endif
