// The command line of mailview.
#ifndef MAILVIEW_TOOL_OPTIONS_H
#define MAILVIEW_TOOL_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "message.h"
#include "part_extract.h"
#include "selection.h"

namespace tool {

enum class Mode { Show, List, Parts, Extract, Help, Version };

struct Options {
    Mode mode = Mode::Show;
    MessageSelection selection; // --show LIST, repeatable; empty: every message
    std::vector<std::string> inputs;
    bool recursive = false;  // --recursive: a Maildir's Maildir++ subfolders too
    ExtractRequest extract;  // --extract, --output, --binary
    DecodeChoices choices;
    bool json = false;
    bool header = false; // --header: the header as the library writes it back
    bool raw = false;
    bool pager = true;
    bool language_given = false;
    std::string language;
    uint64_t max_size = 64ull << 20; // 64 MiB
    unsigned jobs = 0;               // 0: one a processor
};

// Reads argv into options.  Returns the empty text, or a usage error.
std::string parse_options(int argc, char **argv, Options &options);

// The text of --help.
const char *usage_text();

} // namespace tool

#endif
