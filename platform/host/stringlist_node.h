// Node making shared by the host string list operations.
#ifndef QUORCSOCK_HOST_STRINGLIST_NODE_H
#define QUORCSOCK_HOST_STRINGLIST_NODE_H

#include <cstddef>

#include "quorcsock.h"

namespace quorcsock_host {

// A new unlinked node holding a copy of the first length bytes of text (which
// must not hold a NUL before them), or null with nothing allocated.  Both
// blocks are owned by the node; stringlist_free releases them.
stringlist *stringlist_new_node(const char *text, size_t length);

} // namespace quorcsock_host

#endif
