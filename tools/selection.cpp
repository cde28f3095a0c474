/*
 * Turns the text of a list into signed ranges and tests message numbers against them. add keeps
 * numbers from the end negative, since the mailbox size is not known while parsing; chosen and
 * missing turn them into positions through resolved, once given a count. Ranges from several add
 * calls accumulate, and a message in any of them is chosen.
 */
#include "selection.h"

#include <algorithm>
#include <climits>

namespace tool {
namespace {

// Reads a number at list[at] ("N", "$" or "-N") into *value; false when
// there is none.
bool read_number(const std::string &list, size_t &at, long &value) {
    if (at < list.size() && list[at] == '$') {
        ++at;
        value = -1;
        return true;
    }
    bool from_end = at < list.size() && list[at] == '-';
    size_t start = from_end ? at + 1 : at;
    size_t end = start;
    long number = 0;
    for (; end < list.size() && list[end] >= '0' && list[end] <= '9'; ++end) {
        // Keeps number * 10 + 9 within LONG_MAX, so neither the next digit nor the negation can
        // overflow.
        if (number > (LONG_MAX - 9) / 10) return false;
        number = number * 10 + (list[end] - '0');
    }
    if (end == start || number == 0) return false;
    at = end;
    value = from_end ? -number : number;
    return true;
}

// A number of a mailbox of count messages counted from 1; 0 when a number
// from the end lies before the first message.
long resolved(long number, long count) {
    if (number > 0) return number;
    return count + number + 1 > 0 ? count + number + 1 : 0;
}

std::string not_a_list(const std::string &list) {
    return "\"" + list + "\" is no message number, range or list (such as 3, 2-5,9 or $)";
}

} // namespace

std::string MessageSelection::add(const std::string &list) {
    std::vector<MessageRange> added;
    // ++at steps over the comma, so a number must follow it: "3," and the empty list are refused.
    for (size_t at = 0;; ++at) {
        MessageRange range;
        if (!read_number(list, at, range.first)) return not_a_list(list);
        range.last = range.first;
        if (at < list.size() && list[at] == '-') {
            ++at;
            if (!read_number(list, at, range.last))
                return "\"" + list + "\": a range needs a number after its \"-\"";
        }
        // Only two numbers from the start are compared: the order of 5-$ depends on the count.
        if (range.first > 0 && range.last > 0 && range.first > range.last)
            return "\"" + list + "\": the range " + std::to_string(range.first) + "-" +
                   std::to_string(range.last) + " runs backwards";
        added.push_back(range);
        if (at == list.size()) break;
        if (list[at] != ',') return not_a_list(list);
    }
    // Reached only when the whole list parsed, so a refused list leaves ranges_ unchanged.
    ranges_.insert(ranges_.end(), added.begin(), added.end());
    return std::string();
}

bool MessageSelection::needs_count() const {
    return std::any_of(ranges_.begin(), ranges_.end(),
                       [](const MessageRange &range) { return range.first < 0 || range.last < 0; });
}

bool MessageSelection::chosen(long number, long count) const {
    for (const MessageRange &range : ranges_) {
        // With count 3, -5-$ resolves to 0 and 3 and covers 1 to 3, while -5 alone has last 0 and
        // chooses nothing.
        long first = resolved(range.first, count), last = resolved(range.last, count);
        if (first == 0) first = 1; // a range may begin before the first message
        if (last != 0 && number >= first && number <= last) return true;
    }
    return false;
}

// Numbers come back as written, -5 for a mailbox of 3 as -5; 3-3 counts as a number alone.
std::vector<long> MessageSelection::missing(long count) const {
    std::vector<long> numbers;
    for (const MessageRange &range : ranges_)
        if (range.first == range.last && (range.first > count || resolved(range.first, count) == 0))
            numbers.push_back(range.first);
    return numbers;
}

std::string message_id_text(const char *text) {
    std::string id = text;
    size_t start = id.find_first_not_of(" \t\r\n");
    size_t end = id.find_last_not_of(" \t\r\n");
    id = start == std::string::npos ? std::string() : id.substr(start, end - start + 1);
    // One pair of brackets goes; blanks inside it stay.
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
    return id;
}

} // namespace tool
