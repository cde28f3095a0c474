/*
 * Turns argv into an Options value, or into a text saying what is wrong with the command line.
 * parse_options lets getopt_long walk the arguments, hands each recognised option to apply, which
 * stores its value, and words what getopt_long refuses through refused. Rules on how options
 * combine wait for check_inputs, which runs once the whole line is read, so they hold in whatever
 * order the options came; it also fills in the defaults for inputs and jobs. Throughout, an empty
 * std::string means no error. A new option needs an entry in kLongOptions (and kShortOptions for a
 * letter), a case in apply and its lines in usage_text.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include <getopt.h>

#include "workers.h"

namespace tool {
namespace {

// The largest --max-size: far beyond any memory, and still far from the
// end of the 64-bit range when a few blocks are added to it.
constexpr uint64_t kLargestSize = uint64_t(1) << 60;

// More threads than this gain nothing on any machine the command runs on.
constexpr long kMostJobs = 256;

// Values of the long options that have no short form.
enum LongOnly : int {
    // Counting starts at 256, above the value of a one-byte character: getopt_long returns these
    // numbers and the short letters through the same int, and apply tells them apart in one
    // switch.
    kNoHtml = 256,
    kLang,
    kDelimiter,
    kHeader,
    kStamp,
    kMaxSize,
    kNoPager,
    kJobs,
    kMessageId,
    kBinary,
};

// The leading colon makes getopt_long return ':' for a missing value instead of '?', which refused
// relies on. A colon after a letter means that it takes a value, and this must agree with
// required_argument in the long table.
constexpr const char kShortOptions[] = ":hVls:jm:rpx:o:R";
// With a null flag pointer getopt_long returns the last member of an entry, so a long option and
// its letter reach the same case in apply. The entry of zeros ends the table and has to stay last.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"list", no_argument, nullptr, 'l'},
    {"show", required_argument, nullptr, 's'},
    {"json", no_argument, nullptr, 'j'},
    {"match", required_argument, nullptr, 'm'},
    {"raw", no_argument, nullptr, 'r'},
    {"no-html", no_argument, nullptr, kNoHtml},
    {"lang", required_argument, nullptr, kLang},
    {"delimiter", required_argument, nullptr, kDelimiter},
    {"header", no_argument, nullptr, kHeader},
    {"stamp", no_argument, nullptr, kStamp},
    {"max-size", required_argument, nullptr, kMaxSize},
    {"no-pager", no_argument, nullptr, kNoPager},
    {"jobs", required_argument, nullptr, kJobs},
    {"parts", no_argument, nullptr, 'p'},
    {"extract", required_argument, nullptr, 'x'},
    {"output", required_argument, nullptr, 'o'},
    {"binary", no_argument, nullptr, kBinary},
    {"message-id", required_argument, nullptr, kMessageId},
    {"recursive", no_argument, nullptr, 'R'},
    {nullptr, 0, nullptr, 0},
};

// A size in bytes, with an optional K, M or G (binary multiples).
bool parse_size(const char *text, uint64_t &size) {
    // strtoull would skip leading blanks and take a sign, turning "-1" into a huge value; asking
    // for a digit first keeps both out, and the empty text too.
    if (text[0] < '0' || text[0] > '9') return false;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    char *end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0) return false;
    unsigned shift = 0;
    if (*end == 'K' || *end == 'k')
        shift = 10;
    else if (*end == 'M' || *end == 'm')
        shift = 20;
    else if (*end == 'G' || *end == 'g')
        shift = 30;
    // Steps over one suffix letter only, so the check for the end of the text refuses "64MB" while
    // "64M" passes.
    if (shift != 0) ++end;
    // The limit is shifted down rather than the value up, so the test itself cannot overflow. For
    // G the limit is 2^60 >> 30 = 2^30, which makes 1073741824G the largest size accepted with
    // that suffix.
    if (*end != '\0' || value == 0 || value > (kLargestSize >> shift)) return false;
    // Reached only when the text is good, so a refused size leaves the caller's value as it was.
    // "64M" gives 64 << 20 = 67108864.
    size = static_cast<uint64_t>(value) << shift;
    return true;
}

// Reads a whole decimal number from 1 up. Unlike parse_size it may write to number even when it
// returns false: "0" and "12x" store 0 and 12 and are both refused, so callers use the number only
// after a true result.
bool parse_number(const char *text, long &number) {
    if (text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char *end = nullptr;
    number = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && number > 0;
}

// FIELD:PATTERN, split at the first colon (no field name holds one).
bool parse_rule(const char *text, MatchRule &rule) {
    const char *colon = std::strchr(text, ':');
    // A missing colon or an empty field name is refused, but an empty pattern is let through to
    // the rule.
    if (!colon || colon == text) return false;
    rule.field.assign(text, colon);
    // Later colons stay in the pattern: "Subject:Re: offer" gives the field "Subject" and the
    // pattern "Re: offer".
    rule.pattern = colon + 1;
    return true;
}

// The modes an option may ask for, one bit each: each may be asked for more
// than once, and no two together.
constexpr int kListMode = 1, kPartsMode = 2, kExtractMode = 4;

// Applies one option; returns a usage error or the empty text.
std::string apply(int option, const char *value, Options &options, int &modes) {
    // value is getopt_long's optarg, which is null for options without an argument, so only cases
    // marked required_argument in the table may read it.
    switch (option) {
    case 'h':
        options.mode = Mode::Help;
        break;
    case 'V':
        // Version does not replace Help, whereas -h replaces whatever mode was set before it.
        if (options.mode != Mode::Help) options.mode = Mode::Version;
        break;
    case 'l':
        // options.mode keeps only the last mode asked for; the bit in modes keeps the earlier ones
        // too, so that check_inputs can see a clash.
        modes |= kListMode;
        options.mode = Mode::List;
        break;
    case 's':
        // Sets no mode bit: --show narrows the messages and can go with --list, --parts or
        // --extract. add returns its own error text, which is passed on as it is.
        return options.selection.add(value);
    case 'p':
        modes |= kPartsMode;
        options.mode = Mode::Parts;
        break;
    case 'x': {
        modes |= kExtractMode;
        options.mode = Mode::Extract;
        long number = 0;
        // Assigned each time, so that of several --extract options the last one decides: "-x all
        // -x 3" ends with all false and number 3. With all, number stays 0, which is no valid part
        // number.
        options.extract.all = std::strcmp(value, "all") == 0;
        if (!options.extract.all && !parse_number(value, number))
            return "--extract needs a part number from 1 on (as --parts lists them) or all";
        options.extract.number = static_cast<size_t>(number);
        break;
    }
    case 'o':
        // Whether --extract is there too is left to check_inputs, since it may come later on the
        // line.
        options.extract.output = value;
        break;
    case kBinary:
        options.extract.binary = true;
        break;
    case kMessageId:
        // The id is kept in the form message_id_text gives it, and the check looks at that result
        // rather than at the argument. A repeated option replaces the id before it.
        options.choices.message_id = message_id_text(value);
        if (options.choices.message_id.empty()) return "--message-id needs an id";
        break;
    case 'R':
        options.recursive = true;
        break;
    case 'j':
        options.json = true;
        break;
    case 'm': {
        MatchRule rule;
        if (!parse_rule(value, rule))
            return "--match needs FIELD:PATTERN, such as Subject:*Rechnung* or "
                   "From:anna@example.org";
        // Rules add up instead of replacing each other, in contrast to options that hold a single
        // value.
        options.choices.rules.push_back(rule);
        break;
    }
    case 'r':
        options.raw = true;
        break;
    case kNoHtml:
        options.choices.allow_html = false;
        break;
    case kLang:
        // Records that the option was given, separately from the text it was given.
        options.language_given = true;
        options.language = value;
        break;
    case kDelimiter:
        options.choices.delimiter = value;
        break;
    case kHeader:
        options.header = true;
        break;
    case kStamp:
        options.choices.stamp = true;
        break;
    case kMaxSize:
        // On failure max_size keeps its former value, since parse_size writes only on success.
        if (!parse_size(value, options.max_size))
            return "--max-size needs a size such as 1048576 or 64M";
        break;
    case kNoPager:
        options.pager = false;
        break;
    case kJobs: {
        long jobs = 0;
        // parse_number refuses 0, which leaves 0 in options.jobs free to mean "not given" for
        // check_inputs. The upper bound also makes the cast to unsigned below lossless.
        if (!parse_number(value, jobs) || jobs > kMostJobs)
            return "--jobs needs a number of threads from 1 to " + std::to_string(kMostJobs);
        options.jobs = static_cast<unsigned>(jobs);
        break;
    }
    }
    // An option value without a case above also ends here, so an option added to the tables but
    // not to the switch would be accepted without effect or error.
    return std::string();
}

// The usage error for what getopt_long refused at argv[optind - 1].
std::string refused(int result, const char *argument) {
    if (result == ':') return std::string(argument) + " needs a value";
    if (std::strncmp(argument, "--", 2) == 0 && std::strchr(argument, '='))
        return std::string(argument, std::strchr(argument, '=')) + " takes no value";
    return "unknown option " + std::string(argument);
}

// Returns the first broken rule; the defaults are filled in only after all the rules have passed.
std::string check_inputs(Options &options, int modes) {
    // modes & (modes - 1) clears the lowest set bit, so something is left only when two or more
    // are set. --list with --extract: 5 & 4 = 4, an error. --extract alone: 4 & 3 = 0, and no
    // mode: 0 & -1 = 0.
    if ((modes & (modes - 1)) != 0) return "--list, --parts and --extract exclude each other";
    if (options.choices.stamp && !options.header) return "--stamp needs --header";
    // Must run before "-" is added as the default input below, or a missing mailbox would go
    // unnoticed. A "-" written on the line counts as an input and passes.
    if (options.mode == Mode::List && options.inputs.empty()) return "--list needs a mailbox";
    if (!options.selection.empty() && options.inputs.empty()) return "--show needs a mailbox";
    if (!options.extract.output.empty() && options.mode != Mode::Extract)
        return "--output goes with --extract";
    if (options.extract.binary && options.mode != Mode::Extract)
        return "--binary goes with --extract";
    // A single part may go to standard output, but all of them need a folder to be written to.
    if (options.mode == Mode::Extract && options.extract.all && options.extract.output.empty())
        return "--extract all needs --output FOLDER";
    // No input at all passes here, because it stands for standard input, which is one source.
    if (options.mode == Mode::Extract &&
        (options.inputs.size() > 1 || !(options.selection.empty() || options.selection.single())))
        return "--extract takes one message: one FILE, or one MAILBOX with --show N";
    // From here on inputs holds at least one name.
    if (options.inputs.empty()) options.inputs.push_back("-");
    // 0 means that --jobs was not given; the default is held to the same 256 as a given number.
    // The extract rule comes last because it also overrides a given --jobs.
    if (options.jobs == 0)
        options.jobs = std::min(default_jobs(), static_cast<unsigned>(kMostJobs));
    // The one message extracted is found on the thread that reads.
    if (options.mode == Mode::Extract) options.jobs = 1;
    return std::string();
}

} // namespace

// Works on getopt_long's global variables, so two threads must not run it at once. Options already
// set in options stay unless the line changes them, and inputs are appended to those there.
std::string parse_options(int argc, char **argv, Options &options) {
    int modes = 0;
    bool help_or_version = false;
    std::string first_error;
    // Keeps getopt_long from printing its own messages; the caller gets the wording of refused
    // instead.
    opterr = 0;
    // getopt_long keeps its place in this global; 1 starts the scan at the first argument after
    // the program name.
    optind = 1;
    for (;;) {
        int result = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
        if (result == -1) break;
        std::string error = result == '?' || result == ':' ? refused(result, argv[optind - 1])
                                                           : apply(result, optarg, options, modes);
        if (result == 'h' || result == 'V') help_or_version = true;
        // The loop goes on after an error, so a later -h or -V is still read. Only the first error
        // is kept, as that is the one reported.
        if (first_error.empty()) first_error = error;
    }
    // getopt_long by default moves arguments that are no options behind the options, so after the
    // loop they stand from optind on in their order: "a.mbox --json b.mbox" gives a.mbox, b.mbox.
    // What follows "--" is taken as input too.
    for (int i = optind; i < argc; ++i) options.inputs.push_back(argv[i]);
    // --help and --version win over everything else on the line.
    if (help_or_version) return std::string();
    // An error in a single option is reported before any rule on combinations, which would
    // otherwise judge half-read options.
    if (!first_error.empty()) return first_error;
    return check_inputs(options, modes);
}

// The pieces join into one string literal, which lives as long as the program and must not be
// freed. The option names and the 64M default are written out by hand, so a change to the tables
// or to Options::max_size has to be repeated here.
const char *usage_text() {
    return "Usage: mailview [OPTION]... [FILE]...\n"
           "       mailview --list [OPTION]... MAILBOX...\n"
           "       mailview --show LIST [OPTION]... MAILBOX...\n"
           "       mailview --parts [OPTION]... [FILE]...\n"
           "       mailview --extract N|all [--output PATH] [--show N] [OPTION]... FILE\n"
           "\n"
           "Shows mail messages as the device shows them: the decoded From, To, Cc and\n"
           "Subject, the date, whether the message has attachments, and the body as\n"
           "displayable text.  FILE is a message file, an mbox file (all its messages are\n"
           "shown) or a Maildir folder; \"-\" or no FILE reads standard input.  Messages\n"
           "may have LF or CRLF line ends.\n"
           "\n"
           "  -l, --list              one line per message of each MAILBOX (mbox file,\n"
           "                          Maildir folder or message file): number, date,\n"
           "                          sender, subject, and \"+\" for a message with\n"
           "                          attachments\n"
           "  -s, --show LIST         only the messages of LIST in each MAILBOX: numbers\n"
           "                          counted from 1, ranges and commas (3, 2-5,9), $ or\n"
           "                          -1 for the last, -N for the Nth from the end;\n"
           "                          repeat it to add more; shown in mailbox order\n"
           "      --message-id ID     only the message whose Message-ID is ID (angle\n"
           "                          brackets optional)\n"
           "  -R, --recursive         a Maildir's Maildir++ subfolders (.Sent, .Lists.x)\n"
           "                          too, each as a mailbox of its own, in name order\n"
           "  -p, --parts             the parts of each message as a MIME reader sees\n"
           "                          them, one line each: number, type, charset,\n"
           "                          transfer encoding, decoded size, disposition, file\n"
           "                          name; * marks the part the device shows, and a line\n"
           "                          says why it shows the notice or the body as it is\n"
           "  -x, --extract N|all     write part N (numbered as --parts lists them)\n"
           "                          transfer-decoded to standard output or --output\n"
           "                          FILE; all: every part into the folder --output\n"
           "                          DIR under safe names, one \"N NAME\" line each\n"
           "  -o, --output PATH       the file or folder --extract writes to\n"
           "      --binary            let --extract write bytes that are no text to a\n"
           "                          terminal\n"
           "  -m, --match FIELD:PATTERN\n"
           "                          keep only the messages whose FIELD matches, as a\n"
           "                          filter rule of the device decides it: a shell\n"
           "                          pattern (case ignored) for text fields, a mail\n"
           "                          address for address fields, compared after the\n"
           "                          header's encoded words are decoded; repeat it and\n"
           "                          every rule must hold\n"
           "  -j, --json              one JSON object per message, one per line: source,\n"
           "                          number, from, to, cc, subject, date, date_iso,\n"
           "                          message_time (seconds since 2006-01-01 UTC),\n"
           "                          attachments, body, body_note, header, outcome;\n"
           "                          with --parts also parts and shown_part (see\n"
           "                          mailview(1))\n"
           "  -r, --raw               write the library's text exactly as it is, control\n"
           "                          characters, CR LF and invalid UTF-8 included\n"
           "      --no-html           show the not-displayable notice for HTML bodies\n"
           "                          instead of their text\n"
           "      --lang CODE         interface language (such as de, pl); it picks the\n"
           "                          fallback charset of encoded words\n"
           "      --delimiter TEXT    walk multipart bodies with TEXT as the part\n"
           "                          delimiter instead of the header's boundary\n"
           "      --header            also print the header as the library writes it back\n"
           "                          (after decoding its encoded words)\n"
           "      --stamp             with --header: add the receive time field\n"
           "                          X-ZOLRecTime (the current time, seconds since 1970)\n"
           "                          to the header written; the library writes it in\n"
           "                          its place among the fields, not first\n"
           "      --max-size SIZE     skip messages larger than SIZE bytes (K, M, G\n"
           "                          suffixes; default 64M); a larger file is not read\n"
           "      --no-pager          never page; on a terminal the output otherwise goes\n"
           "                          through $PAGER, else pager, less -FRX or more\n"
           "      --jobs N            decode on N threads (default: one a processor);\n"
           "                          the output keeps the mailbox order\n"
           "  -h, --help              show this help\n"
           "  -V, --version           show the version\n"
           "\n"
           "Examples:\n"
           "  mailview --list --match 'Subject:*rechnung*' Maildir\n"
           "  mailview --match From:chef@example.org --match 'Subject:*termin*' inbox.mbox\n"
           "  mailview --show 2-5,9 --list inbox.mbox\n"
           "  mailview --parts --show '$' inbox.mbox\n"
           "  mailview --extract 3 --show 7 --output rechnung.pdf inbox.mbox\n"
           "  mailview --extract all --output saved/ message.eml\n"
           "  mailview --list --recursive ~/Maildir\n"
           "\n"
           "Output is made safe unless --raw is given: invalid UTF-8 becomes U+FFFD,\n"
           "control characters other than TAB and LF are shown as ^X (M-^X for the\n"
           "C1 controls), line ends are LF.  The library leaves a body as it is when\n"
           "the message has no Content-Type field or the body (or the part shown) has\n"
           "a transfer encoding it does not know; such a body is shown cut to 4087\n"
           "bytes and followed by a line saying so and how many bytes were left out.\n"
           "The date shown is that of the first Received field when there is one,\n"
           "else that of the Date field, in the process's time zone (TZ; when it is\n"
           "unset, the system's zone).  On a terminal, output goes through the pager.\n"
           "A message that cannot be shown gives one line on standard error and the\n"
           "run goes on.  Exit status: 0 when every message was shown, 1 when some\n"
           "message could not be, 2 for a usage error.\n";
}

} // namespace tool
