// Helpers shared by the fuzz targets: checks that end the run with a message,
// a guard that the allocator holds no more blocks after an input than before,
// and splitting of inputs into lines and fields.
#ifndef MAILVIEW_FUZZ_SUPPORT_H
#define MAILVIEW_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_controls.h"
#include "mailview/mailhdr.h"
#include "support/header_text.h"

namespace fuzz {

// Ends the run (libFuzzer then saves the input) when an oracle fails.
#define FUZZ_CHECK(condition, message)                                                             \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: oracle failed: %s (%s)\n", __FILE__, __LINE__, message,   \
                         #condition);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// Checks on destruction that every allocator block obtained since
// construction has been released again.
class LiveBlocks {
  public:
    LiveBlocks() : at_start_(slab_test_live_blocks()) {}
    ~LiveBlocks() {
        if (slab_test_live_blocks() != at_start_) {
            slab_test_report_live();
            FUZZ_CHECK(false, "allocator blocks leaked by this input");
        }
    }
    LiveBlocks(const LiveBlocks &) = delete;
    LiveBlocks &operator=(const LiveBlocks &) = delete;

  private:
    long at_start_;
};

// The header store's tables, filled once per process.
inline void init_once() {
    static const bool ready = (mailhdr_init(), true);
    (void)ready;
}

// The input as text up to its first NUL (a C text cannot hold more).
inline std::string as_text(const uint8_t *data, size_t size) {
    const void *nul = std::memchr(data, 0, size);
    size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - data) : size;
    return std::string(reinterpret_cast<const char *>(data), n);
}

// The input split at LF and at NUL bytes; a CR before the LF stays part of
// its line, as the parser is handed whatever the caller's splitting leaves.
inline std::vector<std::string> split_lines(const uint8_t *data, size_t size) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' || data[i] == '\0') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The first `count` LF-separated fields of the input, the rest (NULs cut)
// last; missing fields are empty.
inline std::vector<std::string> split_fields(const uint8_t *data, size_t size, size_t count) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (fields.size() < count) {
        size_t start = i;
        while (i < size && data[i] != '\n') ++i;
        fields.push_back(as_text(data + start, i - start));
        if (i < size) ++i;
    }
    fields.push_back(as_text(data + i, size - i));
    return fields;
}

// Parses the lines into a new header, checking that every line is handed
// back unchanged; the results are stored in *results when it is not null.
inline mailhdr *parse_lines(const std::vector<std::string> &lines,
                            std::vector<int> *results = nullptr) {
    mailhdr *h = mailhdr_alloc();
    FUZZ_CHECK(h != nullptr, "mailhdr_alloc failed without a memory limit");
    for (const std::string &line : lines) {
        std::string copy = line;
        int result = mailhdr_parseline(h, copy.data());
        FUZZ_CHECK(copy == line, "mailhdr_parseline changed the caller's line");
        if (results) results->push_back(result);
    }
    return h;
}

// The value lines of a string list.
inline std::vector<std::string> lines_of(const stringlist *list) {
    std::vector<std::string> out;
    for (; list; list = list->next) out.emplace_back(list->text);
    return out;
}

inline std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &line : lines) out += line;
    return out;
}

// A header as plain data: every entry's number, name and lines, in chain
// order.
struct Entry {
    int number;
    std::string name;
    std::vector<std::string> lines;
    bool operator==(const Entry &o) const {
        return number == o.number && name == o.name && lines == o.lines;
    }
};

inline std::vector<Entry> entries_of(mailhdr *h) {
    std::vector<Entry> out;
    for (int n = 0; n < MAILHDR_NFIELDS; ++n)
        for (mailhdr_fld *e = h->chains[n]; e; e = e->next) {
            FUZZ_CHECK(e->number == n, "entry in the chain of another number");
            out.push_back({e->number, e->name, lines_of(e->lines)});
        }
    return out;
}

// The header text that the writer must produce for the entries.
inline std::string text_of(const std::vector<Entry> &entries) {
    std::string out;
    for (const Entry &e : entries) {
        out += e.name + ":";
        if (e.lines.empty()) out += "\r\n"; // an entry without lines still ends its line
        for (size_t i = 0; i < e.lines.size(); ++i) out += (i ? "   " : " ") + e.lines[i] + "\r\n";
    }
    return out;
}

} // namespace fuzz

#endif
