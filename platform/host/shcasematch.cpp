// Shell-style patterns: the C library's fnmatch with case folding ("*", "?",
// "[...]" classes, backslash escapes; "/" and leading dots are not special).
#include <fnmatch.h>

#include "quorcsock.h"

extern "C" {

int shcasematch(const char *text, const char *pattern) {
    if (!text || !pattern) return 0;
    return fnmatch(pattern, text, FNM_CASEFOLD) == 0;
}

} // extern "C"
