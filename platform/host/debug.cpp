// Host debug handles: each request gets the next small number.
#include "host_controls.h"

namespace {
long requests = 0;
}

extern "C" {

int debug_gethandle(const char *) {
    return static_cast<int>(requests++ % 1024);
}

long debug_test_handle_requests(void) {
    return requests;
}

} // extern "C"
