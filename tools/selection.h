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

    // Whether one message number is given, and nothing else.
    bool single() const { return ranges_.size() == 1 && ranges_[0].first == ranges_[0].last; }

    // Whether a number counts from the end, so that the messages must be
    // counted before any is known to be chosen.
    bool needs_count() const;

    // Whether message number (1, 2, ...) of a mailbox of count messages is
    // chosen; count is used only when needs_count().
    bool chosen(long number, long count) const;

    // The numbers given alone (not in a range) that a mailbox of count
    // messages lacks.
    std::vector<long> missing(long count) const;

  private:
    std::vector<MessageRange> ranges_;
};

// A Message-ID as given or stored: blanks around it and its angle brackets
// left out.
std::string message_id_text(const char *text);

} // namespace tool

#endif
