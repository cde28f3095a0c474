// The body of a stored message copied for the library: a writable
// allocator block with CR LF line ends and the mbox quoting left out.
#ifndef MAILVIEW_TOOL_BODY_COPY_H
#define MAILVIEW_TOOL_BODY_COPY_H

#include <cstddef>

namespace tool {

// The body text[0..size) as a new allocator block (freed with the
// platform allocator, module "mailview"), each bare LF turned into CR LF
// and, with unquote, the mbox quoting left out of each line (the body
// begins a line); block_length is its length, before its NUL.  Null when
// memory runs out.
char *body_block(const char *text, size_t size, bool unquote, size_t &block_length);

// Where the byte at block_offset of body_block's copy of a body without mbox
// quoting, text[0..size), stands in the body: before each bare LF the copy
// has one byte more.  size for an offset at or past the copy's end.
size_t body_offset_of_block(const char *text, size_t size, size_t block_offset);

} // namespace tool

#endif
