#include "envelope.h"

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace tool {
namespace {

constexpr const char *kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static_assert(sizeof kDays / sizeof kDays[0] == 7, "seven weekdays");
static_assert(sizeof kMonths / sizeof kMonths[0] == 12, "twelve months");

// A cursor over the words of one line.
class Words {
  public:
    Words(const char *line, size_t size) : at_(line), end_(line + size) {}
    bool done() const { return at_ == end_; }
    char peek() const { return done() ? '\0' : *at_; }
    void skip_blanks() {
        while (!done() && is_blank(*at_)) ++at_;
    }
    // Moves past the current word and the blanks after it.
    void next_word() {
        while (!done() && !is_blank(*at_)) ++at_;
        skip_blanks();
    }
    // A word of three letters from the table, compared without case.
    template <size_t N> bool is_one_of(const char *const (&names)[N], bool whole) const {
        if (end_ - at_ < 3 || (whole && end_ - at_ > 3 && !is_blank(at_[3]))) return false;
        uint32_t word = lowered(at_);
        for (const char *name : names)
            if (lowered(name) == word) return true;
        return false;
    }
    // The sender: up to a blank outside quotes, a backslash taking the next
    // byte as it is.  False when a quote stays open or the line ends.
    bool skip_sender() {
        bool quoted = false;
        for (; !done() && (quoted || !is_blank(*at_)); ++at_) {
            if (*at_ == '\\' && ++at_ == end_) return false;
            if (*at_ == '"') quoted = !quoted;
        }
        if (quoted || done()) return false;
        // Archives write the sender as "name at example.org".
        if (end_ - at_ > 4 && strncasecmp(at_, " at ", 4) == 0) {
            at_ += 4;
            while (!done() && !is_blank(*at_)) ++at_;
            if (done()) return false;
        }
        skip_blanks();
        return !done();
    }
    // Digits, then as many ":" and digits as given; false if there are none.
    bool number(int colons) {
        for (int part = 0; part <= colons; ++part) {
            if (part > 0 && (done() || *at_ != ':')) return part > 1;
            if (part > 0) ++at_;
            const char *start = at_;
            while (!done() && *at_ >= '0' && *at_ <= '9') ++at_;
            if (at_ == start) return false;
        }
        return true;
    }

  private:
    static bool is_blank(char c) { return c == ' ' || c == '\t'; }
    // Three bytes with the lower case bit set, as one number: three letters
    // and any three bytes give the same number only when the bytes are those
    // letters in either case.
    static uint32_t lowered(const char *word) {
        auto low = [word](int i) {
            return static_cast<uint32_t>(static_cast<unsigned char>(word[i]) | 0x20);
        };
        return low(0) << 16 | low(1) << 8 | low(2);
    }
    const char *at_;
    const char *end_;
};

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

bool is_envelope_line(const char *line, size_t size) {
    if (size < 5 || size > kLongestEnvelope || std::memcmp(line, "From ", 5) != 0) return false;
    Words words(line + 5, size - 5);
    words.skip_blanks();
    if (words.done()) return false;
    if (!words.is_one_of(kDays, true) && (!words.skip_sender() || !words.is_one_of(kDays, true)))
        return false;
    words.next_word();
    if (words.is_one_of(kDays, true)) words.next_word(); // a sender named like a weekday
    if (!words.is_one_of(kMonths, false)) return false;
    words.next_word();
    if (!words.number(0)) return false; // the day
    words.next_word();
    if (!words.number(2)) return false; // HH:MM or HH:MM:SS
    words.next_word();
    if (is_letter(words.peek()) || words.peek() == '+' || words.peek() == '-') {
        words.next_word(); // a time zone, perhaps with a second word such as DST
        if (is_letter(words.peek())) words.next_word();
    }
    return words.number(0); // the year
}

} // namespace tool
