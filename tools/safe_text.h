// Text from a mail on its way to a terminal, a pager or a script: valid
// UTF-8, no byte that could drive a terminal, LF line ends.
#ifndef MAILVIEW_TOOL_SAFE_TEXT_H
#define MAILVIEW_TOOL_SAFE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace tool {

// U+FFFD, which stands for every invalid UTF-8 sequence shown.
inline constexpr char kReplacement[] = "\xEF\xBF\xBD";

// What a text is, which decides what happens to TAB, CR and LF in it.
enum class TextKind {
    Lines, // a body or header: TAB and LF kept, CR LF and a lone CR become LF
    Field, // a value on one line: TAB, CR and LF become blanks
    Name,  // a file name: TAB, CR and LF shown as ^I, ^M and ^J like other controls
};

// The length of the valid UTF-8 sequence at text[0..size) with its code
// point, or 0 when none starts there; then *invalid is the number of bytes
// that make one U+FFFD (the longest start of a sequence, at least 1).
size_t utf8_sequence(const char *text, size_t size, uint32_t &code, size_t *invalid = nullptr);

// Appends text as it is safe to show: every invalid UTF-8 sequence becomes
// U+FFFD, every C0 control and DEL its caret form (^[ for ESC, ^? for DEL),
// every C1 control (U+0080 to U+009F) the form "M-" and the caret form of
// the code point less 0x80 (M-^[ for U+009B, the one-character CSI).
void append_safe(std::string &out, const char *text, size_t size, TextKind kind);
std::string safe_text(const std::string &text, TextKind kind);

// A name for a title or an error line, made safe (control characters in
// caret form, invalid UTF-8 as U+FFFD), so that it stays on its one line.
std::string shown_name(const std::string &name);

// "==> NAME <==" with a line end: the title of a mailbox or file.
std::string title_line(const std::string &name);

// The longest start of text[0..size) of at most limit bytes that ends on a
// whole UTF-8 sequence (a byte that belongs to no sequence counts alone).
size_t whole_characters(const char *text, size_t size, size_t limit);

// Terminal columns of a code point, as the C library's wcwidth(3) gives
// them under C.UTF-8 (1 where it knows none), from a table of the command's
// own: a device without locale data lays list lines out alike.
unsigned code_columns(uint32_t code);

} // namespace tool

#endif
