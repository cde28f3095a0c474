// Reading messages from what the command is given: a single message file,
// an mbox file, a Maildir folder or standard input.
#ifndef MAILVIEW_TOOL_MAILBOX_H
#define MAILVIEW_TOOL_MAILBOX_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tool {

// One message as stored, or the reason why it could not be read.
struct StoredMessage {
    std::string source;         // file name, "-" for standard input
    long number = 0;            // 1, 2, ... within its mailbox
    bool in_mailbox = false;    // from an mbox file with envelope lines or a Maildir
    const char *text = nullptr; // the message as stored
    size_t size = 0;
    bool lasting = false; // text stays valid until the mailbox is done, else
                          // only during the visit
    bool quoted = false;  // from an mbox file, and ">From " quoting may be in it
                          // (not when the reader saw every "From " of it)
    bool unread = false;  // a Maildir file not read yet (bytes 0): read_message_file reads it
    std::string own;      // the text, when the message holds its own copy
    std::string error;    // not empty: the message was not read
    uint64_t bytes = 0;   // bytes of the mailbox this message took
};

using MessageVisitor = std::function<void(StoredMessage &)>;

class MboxParts;
// Splits a large mbox file part by part on threads of its own and hands its
// messages on (see parts.h).
using PartsReader = std::function<void(MboxParts &)>;

// Bytes that reading the mailbox at path will go through (0 for standard
// input or what cannot be measured), and the number of messages when that is
// known without reading (Maildir), else -1.
void mailbox_size(const std::string &path, uint64_t &bytes, long &messages);

// Hands every message of the mailbox at path ("-": standard input) to visit,
// in order.  Messages over max_size come with an error instead of a text;
// a single message over it is not read further.  Returns the empty text, or
// the reason why the mailbox itself could not be read (after the messages
// that could be).
// done, when given, is called after the last message of each file, while
// the texts that lasted are still valid.  threads: how many decode the
// messages; above 1, a Maildir's files come unread, and a large mbox file
// goes to in_parts, when given, instead of its messages to visit (they are
// the same messages).
std::string read_mailbox(const std::string &path, uint64_t max_size, const MessageVisitor &visit,
                         const std::function<void()> &done = nullptr, unsigned threads = 1,
                         const PartsReader &in_parts = nullptr);

// Hands the one message of the file at path to visit, as read_mailbox does
// for a file of a Maildir (source and number are the caller's to set).
// Returns the empty text, or why the file could not be read (after its
// message, when some of it could).
std::string read_message_file(const std::string &path, uint64_t max_size,
                              const MessageVisitor &visit);

// Gives back the memory pages that lie wholly inside text[0..size), a text
// that lasts (it lies in a mapped file, only read), once it is done with:
// a page read again comes back from the file as it was.
void give_back_text(const char *text, size_t size);

// The error text of a message over the size limit: size is its size when
// known, else 0 (more than the limit was read and the rest left).
std::string size_error(uint64_t size, uint64_t limit);

} // namespace tool

#endif
