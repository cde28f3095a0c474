// Host stand-in for the environment library: the interface language is
// whatever velt_set_language last set, null until then.
#include <cstdlib>
#include <cstring>

#include "host_controls.h"

namespace {
char language[16];
bool language_set = false;
} // namespace

extern "C" {

const char *velt_language(void) {
    return language_set ? language : nullptr;
}

void velt_set_language(const char *code) {
    language_set = code != nullptr;
    if (!code) return;
    std::strncpy(language, code, sizeof language - 1);
    language[sizeof language - 1] = '\0';
}

} // extern "C"
