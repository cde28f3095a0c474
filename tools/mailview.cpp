// mailview: shows mail messages the way the device shows them.
//
//   mailview [OPTION]... [FILE]...               show every message
//   mailview --list [OPTION]... MAILBOX...       one line per message
//   mailview --show LIST [OPTION]... MAILBOX...  show the messages listed
//   mailview --parts [OPTION]... [FILE]...       the parts of every message
//   mailview --extract N|all [OPTION]... FILE    write a part's content
//
// Every message that cannot be read or shown gives one line on standard
// error and the run goes on.  Exit status: 0 when everything was shown, 1
// when some message was not, 2 for a usage error.
//
// The pipeline, one line per file, and its threads: tools/README.md.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_controls.h"
#include "mailhdr.h"
#include "options.h"
#include "run.h"
#include "safe_text.h"

namespace {

using tool::kExitShown;
using tool::kExitSomeNotShown;
using tool::kExitUsage;

// The exit status of the help or the version, written through stdio: the
// error, if any, is known once it is flushed.
int stdio_written() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return kExitShown;
    std::fprintf(stderr, "mailview: standard output: %s\n", std::strerror(errno));
    return kExitSomeNotShown;
}

} // namespace

int main(int argc, char **argv) {
    tool::Options options;
    std::string error = tool::parse_options(argc, argv, options);
    if (!error.empty()) {
        std::fprintf(stderr, "mailview: %s\nTry 'mailview --help'.\n",
                     tool::shown_name(error).c_str());
        return kExitUsage;
    }
    if (options.mode == tool::Mode::Help) {
        std::fputs(tool::usage_text(), stdout);
        return stdio_written();
    }
    if (options.mode == tool::Mode::Version) {
        std::printf("mailview %s\n", MAILVIEW_VERSION);
        return stdio_written();
    }
    // Without TZ the C library looks at /etc/localtime again for every date
    // shown; naming the same file reads it once.
    setenv("TZ", ":/etc/localtime", 0);
    mailhdr_init();
    if (options.language_given)
        velt_set_language(options.language.empty() ? nullptr : options.language.c_str());
    int status = tool::Run(options).go();
    if (options.language_given) velt_set_language(nullptr);
    mailhdr_exit();
    return status;
}
