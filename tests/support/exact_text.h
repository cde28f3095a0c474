// A copy of a text in a heap block of exactly its size and its NUL, so that
// AddressSanitizer reports any read past the NUL.
#ifndef MAILVIEW_TESTS_SUPPORT_EXACT_TEXT_H
#define MAILVIEW_TESTS_SUPPORT_EXACT_TEXT_H

#include <cstdlib>
#include <cstring>
#include <string>

namespace support {

class ExactText {
  public:
    explicit ExactText(const std::string &text)
        : block_(static_cast<char *>(std::malloc(text.size() + 1))) {
        std::memcpy(block_, text.c_str(), text.size() + 1);
    }
    ~ExactText() { std::free(block_); }
    ExactText(const ExactText &) = delete;
    ExactText &operator=(const ExactText &) = delete;

    // The copy, writable; its NUL is the block's last byte.
    char *get() const { return block_; }

  private:
    char *block_;
};

} // namespace support

#endif
