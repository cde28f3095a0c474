// The parts of a message as a standard MIME reading sees them (RFC 2045,
// 2046, 2231): the view of a user who lists or saves attachments, read
// apart from the library, which reads a body its own way to show it.
//
// A message is read line by line, as mail readers that follow the RFCs
// read it:
// - A header ends at its empty line.  A line that is neither a field (a
//   name of printable bytes and a colon), a folded continuation, nor an
//   envelope "From " line ends the header too and is the first line of the
//   body.  Of each field the first occurrence counts.
// - A multipart body is split at its delimiter lines: "--", the boundary,
//   and nothing after it but blanks and TABs ("--" after the boundary
//   closes the multipart).  The line end before a delimiter belongs to the
//   delimiter.  The lines before the first delimiter (the preamble) and
//   after the closing one (the epilogue) belong to no part; delimiter lines
//   that follow each other open one part.  A delimiter of any enclosing
//   multipart ends every part inside it.
// - A multipart whose first delimiter never comes, or whose Content-Type
//   names no boundary, is one part holding its whole body.
// - A message/* part (message/delivery-status aside, which holds header
//   blocks) holds one message, its parts read the same way.  Parts of a
//   multipart/digest without a Content-Type are message/rfc822.
// - A type that is not one word, a slash and another is text/plain.
//
// Hostile input is bounded: parts nested deeper than kMaxNesting are read
// as single parts, and the walk stops after kMaxParts parts, the rest of
// the message being left in the last one read.  Time is linear in the size
// of the message times the number of enclosing boundaries of a line that
// begins with "--".
#ifndef MAILVIEW_TOOL_MIME_TREE_H
#define MAILVIEW_TOOL_MIME_TREE_H

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

// Nesting of multiparts and messages in a message, the message itself
// counted as depth 0: well above what mail programs write (a forward of a
// forward seldom passes ten) and above the library's own limit of 21
// multipart levels, so that every part the library may show is found.
constexpr unsigned kMaxNesting = 64;

// Parts read of one message.  A part costs about 250 bytes here, so that a
// hostile message keeps to some 50 MB.
constexpr size_t kMaxParts = 200000;

enum class PartKind {
    Single,    // a part with content of its own
    Multipart, // a multipart whose parts follow
    Message,   // a message/* part whose message follows
};

// One part.  Offsets count bytes of the text read.
struct MimePart {
    size_t number = 0;  // 1 for the message itself, then in walk order
    unsigned depth = 0; // 0 for the message itself
    PartKind kind = PartKind::Single;
    std::string type;        // "type/subtype" in lower case
    std::string charset;     // the charset parameter in lower case; empty when none
    std::string encoding;    // the Content-Transfer-Encoding in lower case; empty when none
    std::string disposition; // the disposition type in lower case; empty when none
    std::string file_name;   // UTF-8, not yet made safe; see has_file_name
    bool has_file_name = false;
    size_t header_start = 0, body_start = 0, body_end = 0;
};

struct MimeTree {
    std::vector<MimePart> parts; // in walk order: each container before its parts
    bool cut = false;            // kMaxParts reached: the last part holds the rest
    bool too_deep = false;       // some container below kMaxNesting was read as one part
};

// Reads the parts of the message text[0..size), only read (LF or CR LF
// line ends).
MimeTree read_mime_tree(const char *text, size_t size);


} // namespace tool

#endif
