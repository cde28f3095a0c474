// Which messages of a mailbox are asked for: lists and ranges of message
// numbers, as mail programs take them.
#ifndef MAILVIEW_TOOL_SELECTION_H
#define MAILVIEW_TOOL_SELECTION_H

#include <string>
#include <vector>

namespace tool {

// A message number as written: 1 for the first message, -1 ("$") for the
// last, -2 for the one before it.
struct MessageRange {
    long first = 0, last = 0;
};

class MessageSelection {
  public:
    // Adds a list such as "3", "2-5,9", "$", "-1" or "-3-$": numbers and
    // ranges separated by commas, a number being N, "$" (the last message)
    // or -N (the Nth from the end).  Returns the empty text, or why the list
    // is not one.
    std::string add(const std::string &list);

    bool empty() const { return ranges_.empty(); }

    // Whether a number counts from the end, so that the messages must be
    // counted before any is known to be chosen.
    bool needs_count() const;

    // Whether message number (1, 2, ...) of a mailbox of count messages is
    // chosen; count is used only when needs_count().
    bool chosen(long number, long count) const;

    // The highest number chosen when !needs_count(): no later message is.
    long highest() const;

  private:
    std::vector<MessageRange> ranges_;
};

} // namespace tool

#endif
