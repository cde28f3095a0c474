// Reading messages from what the command is given: a single message file,
// an mbox file, a Maildir folder or standard input.
#ifndef MAILVIEW_TOOL_MAILBOX_H
#define MAILVIEW_TOOL_MAILBOX_H

#include <cstdint>
#include <functional>
#include <string>

#include "stored_message.h"

namespace tool {

class MboxParts;
// Splits a large mbox file part by part on threads of its own and delivers
// its messages (see parts.h).
using PartsReader = std::function<void(MboxParts &)>;

// Bytes that reading the mailbox at path will go through (0 for standard
// input or what cannot be measured), and the number of messages when that is
// known without reading (Maildir), else -1.
void mailbox_size(const std::string &path, uint64_t &bytes, long &messages);

// Delivers every message of the mailbox at path ("-": standard input) to visit,
// in order.  Messages over max_size come with an error instead of a text;
// a single message over it is not read further.  Returns the empty text, or
// the reason why the mailbox itself could not be read (after the messages
// that could be).
// done, when given, is called after the last message of each file, while
// the texts valid until then still are; for a Maildir, once after its last
// file, while the folders its unread files are read through are open.
// threads: how many decode the messages; above 1, a Maildir's files come
// unread, to be read with read_maildir_file before done returns, and a
// large mbox file goes to in_parts, when given, instead of its messages to
// visit (they are the same messages).
std::string read_mailbox(const std::string &path, uint64_t max_size, const MessageVisitor &visit,
                         const std::function<void()> &done = nullptr, unsigned threads = 1,
                         const PartsReader &in_parts = nullptr);

// Reads the Maildir file that unread names (a message read_mailbox
// delivered unread) and delivers its message to visit, numbered as unread
// is.  Returns the empty text, or why the file could not be read (after its
// message, when some of it could).
std::string read_maildir_file(const StoredMessage &unread, uint64_t max_size,
                              const MessageVisitor &visit);

} // namespace tool

#endif
