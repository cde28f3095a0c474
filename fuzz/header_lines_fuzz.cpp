// Fuzz target: header lines.  The input is split into lines, each is parsed
// into a header object, and the header is checked against a plain model of
// the parsing rules, matched, copied, written out, parsed again from its
// written text, measured, stamped and freed.
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "fuzz_support.h"
#include "mailhdr/header_store.h"

namespace {

using fuzz::Entry;

bool is_space(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// What the parser is expected to build: entries by chain, and the current
// field as (chain, index) or chain -1 for none.
struct Model {
    std::vector<Entry> chains[MAILHDR_NFIELDS];
    int current_chain = -1;
    size_t current_index = 0;

    Entry &entry_to_use(int number, const std::string &name) {
        std::vector<Entry> &chain = chains[number];
        int type = mailhdr_getfldtype(static_cast<unsigned>(number));
        bool single = number != MAILHDR_FLD_OTHER && (type == FLDTYPE_TEXT || type == FLDTYPE_ADDR);
        if (!single || chain.empty()) {
            const char *catalogue = mailhdr_getfldname(number);
            chain.push_back({number, number == MAILHDR_FLD_OTHER ? name : catalogue, {}});
        } else if (type == FLDTYPE_ADDR) {
            chain.front().lines.clear();
        }
        current_chain = number;
        current_index = single ? 0 : chain.size() - 1;
        return chain[current_index];
    }

    // The result that mailhdr_parseline must give for the line.
    int parse(const std::string &line) {
        if (!line.empty() && is_space(line[0])) {
            if (current_chain < 0) return -1;
            chains[current_chain][current_index].lines.push_back(line);
            return 0;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) return -2;
        std::string name = line.substr(0, colon);
        int number = mailhdr_getfldnumber(name.c_str());
        size_t value = colon + 1;
        while (value < line.size() && is_space(line[value])) ++value;
        entry_to_use(number, name).lines.push_back(line.substr(value));
        return 0;
    }

    std::vector<Entry> entries() const {
        std::vector<Entry> out;
        for (const auto &chain : chains) out.insert(out.end(), chain.begin(), chain.end());
        return out;
    }
};

// The written text split at CR LF (a value line holds no LF, so every CR LF
// ends a line).
std::vector<std::string> split_crlf(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    FUZZ_CHECK(start == text.size(), "written text does not end with CR LF");
    return lines;
}

void check_current(mailhdr *h, const Model &model) {
    if (model.current_chain < 0) {
        FUZZ_CHECK(h->current == nullptr, "current field without a field line");
        return;
    }
    mailhdr_fld *e = h->chains[model.current_chain];
    for (size_t i = 0; i < model.current_index && e; ++i) e = e->next;
    FUZZ_CHECK(h->current == e, "current field is not the entry of the last field line");
}

// Every text field matches "*", and its parsed value is its lines joined;
// a field outside the catalogue is found and matched by its name.
void check_matching(mailhdr *h, const std::string &pattern) {
    for (int n = 0; n < MAILHDR_NFIELDS; ++n) {
        mailhdr_fld *first = h->chains[n];
        if (!first) continue;
        int type = mailhdr_getfldtype(static_cast<unsigned>(n));
        if (n < MAILHDR_FLD_OTHER && (type == FLDTYPE_TEXT || type == FLDTYPE_MULTITEXT)) {
            FUZZ_CHECK(mailhdr_fldnumber_match(h, static_cast<unsigned>(n), "*") != 0,
                       "text field does not match *");
            FUZZ_CHECK(first->parsed != nullptr, "matched text field has no parsed value");
            FUZZ_CHECK(fuzz::joined(fuzz::lines_of(first->lines)) ==
                           static_cast<const char *>(first->parsed),
                       "parsed text is not the joined lines");
        }
        mailhdr_fldnumber_match(h, static_cast<unsigned>(n), pattern.c_str());
    }
    for (mailhdr_fld *e = h->chains[MAILHDR_FLD_OTHER]; e; e = e->next) {
        mailhdr_fld *found = mailhdr_nameget(h, e->name);
        FUZZ_CHECK(found && strcasecmp(found->name, e->name) == 0, "outside field not found");
        FUZZ_CHECK(mailhdr_fldname_match(h, e->name, "*") != 0, "outside field does not match *");
        mailhdr_fldname_match(h, e->name, pattern.c_str());
    }
}

// Written out and parsed again, the header has the same entries; each later
// value line comes back with the writer's three blanks in front.
void check_round_trip(const std::vector<Entry> &entries, const std::string &text) {
    std::vector<int> results;
    mailhdr *again = fuzz::parse_lines(split_crlf(text), &results);
    for (int r : results) FUZZ_CHECK(r == 0, "a written line is refused by the parser");
    std::vector<Entry> expected = entries;
    for (Entry &e : expected)
        for (size_t i = 1; i < e.lines.size(); ++i) e.lines[i] = "   " + e.lines[i];
    FUZZ_CHECK(fuzz::entries_of(again) == expected, "header parsed from its text differs");
    mailhdr_free(again);
}

void check_copy(mailhdr *h, const std::string &text) {
    mailhdr *copy = mailhdr_copy(h);
    FUZZ_CHECK(copy != nullptr, "mailhdr_copy failed without a memory limit");
    FUZZ_CHECK(copy->message_time == 0 && copy->current == nullptr, "copy keeps parser state");
    for (int n = 0; n < MAILHDR_NFIELDS; ++n)
        for (mailhdr_fld *e = copy->chains[n]; e; e = e->next)
            FUZZ_CHECK(e->parsed == nullptr, "copy keeps a parsed value");
    int total = 0;
    FUZZ_CHECK(support::header_text(copy, &total) == text, "copy is written differently");
    mailhdr_free(copy);
}

// Deleting the first outside name removes every entry of that name, and a
// receive time stamp leaves exactly one X-ZOLRecTime line.
void check_delete_and_stamp(mailhdr *h) {
    if (mailhdr_fld *e = h->chains[MAILHDR_FLD_OTHER]) {
        std::string name = e->name;
        FUZZ_CHECK(mailhdr_namedelete(h, name.c_str()) == 0, "mailhdr_namedelete result");
        FUZZ_CHECK(mailhdr_nameget(h, name.c_str()) == nullptr, "deleted name still found");
    }
    FUZZ_CHECK(mailhdr_add_rectime(h, -12345) == 0, "mailhdr_add_rectime failed");
    mailhdr_fld *stamp = h->chains[FLD_X_ZOLRECTIME];
    FUZZ_CHECK(stamp && !stamp->next &&
                   fuzz::lines_of(stamp->lines) == std::vector<std::string>{"-12345"},
               "receive time stamp is not one line");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::init_once();
    fuzz::LiveBlocks live;
    std::vector<std::string> lines = fuzz::split_lines(data, size);
    std::vector<int> results;
    mailhdr *h = fuzz::parse_lines(lines, &results);

    Model model;
    for (size_t i = 0; i < lines.size(); ++i)
        FUZZ_CHECK(results[i] == model.parse(lines[i]), "mailhdr_parseline result");
    std::vector<Entry> entries = model.entries();
    FUZZ_CHECK(fuzz::entries_of(h) == entries, "stored entries differ from the parsing rules");
    check_current(h, model);

    int total = 0;
    std::string text = support::header_text(h, &total);
    FUZZ_CHECK(text == fuzz::text_of(entries), "written header text");
    FUZZ_CHECK(total == static_cast<int>(text.size()), "mailhdr_cbuf_write total");
    FUZZ_CHECK(mailhdr_get_headersize(h, nullptr) == total, "mailhdr_get_headersize");
    check_round_trip(entries, text);
    check_copy(h, text);

    // A short pattern from the last line: shell patterns cost up to
    // exponential time in their number of stars, which is not the library's.
    std::string pattern = lines.empty() ? "" : lines.back().substr(0, 12);
    check_matching(h, pattern);
    check_delete_and_stamp(h);
    mailhdr_free(h);
    return 0;
}
