// One message as the readers of mailboxes deliver it to the command.
#ifndef MAILVIEW_TOOL_STORED_MESSAGE_H
#define MAILVIEW_TOOL_STORED_MESSAGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tool {

class MappingGuard;

// One message as stored, or the reason why it could not be read.
struct StoredMessage {
    std::string source;         // file name, "-" for standard input
    long number = 0;            // 1, 2, ... within its mailbox
    bool in_mailbox = false;    // from an mbox file with envelope lines or a Maildir
    const char *text = nullptr; // the message as stored
    size_t size = 0;
    // text is valid until its mailbox is done with, else only during the
    // visit.
    bool valid_until_done = false;
    // From an mbox file, and ">From " quoting may be in it (not when the
    // reader saw every "From " of it).
    bool quoted = false;
    // A Maildir file not read yet (bytes 0), which read_maildir_file reads:
    // the descriptor of its folder, valid until its mailbox is done with, and
    // where its name begins in source.
    bool unread = false;
    int folder = -1;
    size_t name = 0;
    std::string own;     // the text, when the message holds its own copy
    std::string error;   // not empty: the message was not read
    uint64_t bytes = 0;  // bytes of the mailbox this message took
    // The watch over the mapped file that text lies in, or null: after the
    // text is read, it tells whether the file changed under it.
    const MappingGuard *guard = nullptr;
};

using MessageVisitor = std::function<void(StoredMessage &)>;

// The error text of a message over the size limit: size is its size when
// known, else 0 (more than the limit was read and the rest left).
std::string size_error(uint64_t size, uint64_t limit);

} // namespace tool

#endif
