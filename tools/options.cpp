#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tool {
namespace {

// Options that take a value, as "--name VALUE" or "--name=VALUE".
constexpr const char *kValueOptions[] = {
    "--lang",
    "--delimiter",
    "--max-size",
    "--show",
};

bool takes_value(const std::string &name) {
    for (const char *option : kValueOptions)
        if (name == option) return true;
    return false;
}

// A size in bytes, with an optional K, M or G (binary multiples).
bool parse_size(const std::string &text, uint64_t &size) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0) return false;
    unsigned shift = 0;
    if (*end == 'K' || *end == 'k')
        shift = 10;
    else if (*end == 'M' || *end == 'm')
        shift = 20;
    else if (*end == 'G' || *end == 'g')
        shift = 30;
    if (shift != 0) ++end;
    if (*end != '\0' || value == 0 || value > (UINT64_MAX >> shift)) return false;
    size = static_cast<uint64_t>(value) << shift;
    return true;
}

bool parse_number(const std::string &text, long &number) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char *end = nullptr;
    number = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' && number > 0;
}

std::string apply_value(const std::string &name, const std::string &value, Options &options) {
    if (name == "--lang") {
        options.language_given = true;
        options.language = value;
    } else if (name == "--delimiter") {
        options.choices.delimiter = value;
    } else if (name == "--max-size") {
        if (!parse_size(value, options.max_size))
            return "--max-size needs a size such as 1048576 or 64M";
    } else if (name == "--show") {
        if (!parse_number(value, options.show_number))
            return "--show needs a message number from 1 on";
        options.mode = Mode::ShowOne;
    }
    return std::string();
}

std::string apply_flag(const std::string &name, Options &options) {
    if (name == "--help" || name == "-h")
        options.help = true;
    else if (name == "--version")
        options.version = true;
    else if (name == "--list")
        options.mode = Mode::List;
    else if (name == "--no-html")
        options.choices.allow_html = false;
    else if (name == "--header")
        options.choices.write_header = true;
    else if (name == "--stamp")
        options.choices.stamp = true;
    else if (name == "--json")
        options.json = true;
    else
        return "unknown option " + name;
    return std::string();
}

// Reads one option at argv[i]; i moves past a separate value.
std::string parse_option(int argc, char **argv, int &i, Options &options, int &modes) {
    std::string name = argv[i], value;
    size_t equals = name.find('=');
    bool inline_value = name.compare(0, 2, "--") == 0 && equals != std::string::npos;
    if (inline_value) {
        value = name.substr(equals + 1);
        name.resize(equals);
    }
    if (name == "--list" || name == "--show") ++modes;
    if (!takes_value(name)) {
        if (inline_value) return name + " takes no value";
        return apply_flag(name, options);
    }
    if (!inline_value) {
        if (i + 1 >= argc) return name + " needs a value";
        value = argv[++i];
    }
    return apply_value(name, value, options);
}

std::string check_inputs(Options &options) {
    if (options.mode == Mode::List && options.inputs.empty()) return "--list needs a mailbox";
    if (options.mode == Mode::ShowOne && options.inputs.size() != 1)
        return "--show N needs exactly one mailbox";
    if (options.inputs.empty()) options.inputs.push_back("-");
    return std::string();
}

} // namespace

std::string parse_options(int argc, char **argv, Options &options) {
    int modes = 0;
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char *argument = argv[i];
        if (options_end || argument[0] != '-' || std::strcmp(argument, "-") == 0) {
            options.inputs.push_back(argument);
        } else if (std::strcmp(argument, "--") == 0) {
            options_end = true;
        } else {
            std::string error = parse_option(argc, argv, i, options, modes);
            if (!error.empty()) return error;
        }
    }
    // --help and --version win over everything else on the line.
    if (options.help || options.version) {
        options.mode = options.help ? Mode::Help : Mode::Version;
        return std::string();
    }
    if (modes > 1) return "--list and --show exclude each other";
    return check_inputs(options);
}

const char *usage_text() {
    return "Usage: mailview [OPTION]... [FILE]...\n"
           "       mailview --list [OPTION]... MAILBOX...\n"
           "       mailview --show N [OPTION]... MAILBOX\n"
           "\n"
           "Shows mail messages as the device shows them: the decoded From, To, Cc and\n"
           "Subject, the date, whether the message has attachments, and the body as\n"
           "displayable text.  FILE is a message file, an mbox file (all its messages are\n"
           "shown) or a Maildir folder; \"-\" or no FILE reads standard input.  Messages\n"
           "may have LF or CRLF line ends.\n"
           "\n"
           "  --list            one line per message of each MAILBOX (mbox file, Maildir\n"
           "                    folder or message file): number, date, sender, subject,\n"
           "                    and \"+\" for a message with attachments\n"
           "  --show N          show message N (counted from 1) of MAILBOX\n"
           "  --no-html         show the not-displayable notice for HTML bodies instead\n"
           "                    of their text\n"
           "  --lang CODE       interface language (such as de, pl); it picks the\n"
           "                    fallback charset of encoded words\n"
           "  --delimiter TEXT  walk multipart bodies with TEXT as the part delimiter\n"
           "                    instead of the header's boundary\n"
           "  --header          also print the header as the library writes it back\n"
           "                    (after decoding its encoded words)\n"
           "  --stamp           add the receive time field X-ZOLRecTime with the current\n"
           "                    time (seconds since 1970) before writing the header\n"
           "  --json            one JSON object per message, one per line\n"
           "  --max-size SIZE   skip messages larger than SIZE bytes (K, M, G suffixes;\n"
           "                    default 64M)\n"
           "  --help            show this help\n"
           "  --version         show the version\n"
           "\n"
           "Dates are shown in the local time zone (TZ).  A message that cannot be shown\n"
           "gives one line on standard error and the run goes on.  Exit status: 0 when\n"
           "every message was shown, 1 when some message could not be, 2 for a usage\n"
           "error.\n";
}

} // namespace tool
