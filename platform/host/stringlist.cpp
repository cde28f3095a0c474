// Host string lists: singly linked nodes whose texts are allocator blocks.
#include <cstring>

#include "stringlist_node.h"

namespace {

// Passed with every allocation and release here, so the allocator's live block listing shows this
// name beside the line.
constexpr const char *kModule = "stringlist";

stringlist *make_node(const char *text) {
    return quorcsock_host::stringlist_new_node(text, std::strlen(text));
}

} // namespace

namespace quorcsock_host {

stringlist *stringlist_new_node(const char *text, size_t length) {
    auto *node = static_cast<stringlist *>(slab_dmalloc(sizeof(stringlist), kModule, __LINE__));
    if (!node) return nullptr;
    node->next = nullptr;
    // The copy gets its own terminator, so text may be a slice of a longer string; length 0 gives
    // an empty string, not null.
    node->text = slab_dstrndup(text, length, kModule, __LINE__);
    if (!node->text) {
        slab_cbcontext_free(node, kModule, __LINE__);
        return nullptr;
    }
    return node;
}

} // namespace quorcsock_host

extern "C" {

// Returns the new node's zero-based position, or -1 with the list unchanged. Each call walks the
// whole list.
int stringlist_append_string(stringlist **list, const char *text) {
    if (!list || !text) return -1;
    stringlist *node = make_node(text);
    if (!node) return -1;
    int index = 0;
    // tail addresses the link to fill, so an empty list needs no special case; with two nodes it
    // advances twice and index is 2.
    stringlist **tail = list;
    while (*tail) {
        tail = &(*tail)->next;
        ++index;
    }
    *tail = node;
    return index;
}

void stringlist_free(stringlist **list) {
    if (!list) return;
    stringlist *node = *list;
    while (node) {
        // Read before the node is released.
        stringlist *next = node->next;
        slab_cbcontext_free(node->text, kModule, __LINE__);
        slab_cbcontext_free(node, kModule, __LINE__);
        node = next;
    }
    *list = nullptr;
}

// Null means either an empty list or a failed allocation. A null text is copied as an empty
// string.
stringlist *stringlist_copy(stringlist *list) {
    stringlist *copy = nullptr;
    stringlist **tail = &copy;
    for (; list; list = list->next) {
        *tail = make_node(list->text ? list->text : "");
        if (!*tail) {
            // The failed link is null, so the partial copy ends properly and can be walked.
            stringlist_free(&copy);
            return nullptr;
        }
        tail = &(*tail)->next;
    }
    return copy;
}

// Measures first, then fills one block that the caller must release. "a" and "bc" joined by ", "
// take 1 + 2 + 2 bytes plus the terminator, 6. An empty list gives an empty string; a null text
// adds nothing but keeps its separator.
char *stringlist_join(stringlist *list, const char *separator) {
    if (!separator) separator = "";
    size_t separator_length = std::strlen(separator);
    size_t total = 0;
    for (stringlist *node = list; node; node = node->next) {
        if (node != list) total += separator_length;
        if (node->text) total += std::strlen(node->text);
    }
    auto *text = static_cast<char *>(slab_dmalloc(total + 1, kModule, __LINE__));
    if (!text) return nullptr;
    char *out = text;
    for (stringlist *node = list; node; node = node->next) {
        if (node != list) {
            std::memcpy(out, separator, separator_length);
            out += separator_length;
        }
        if (node->text) {
            size_t length = std::strlen(node->text);
            std::memcpy(out, node->text, length);
            out += length;
        }
    }
    *out = '\0';
    return text;
}

} // extern "C"
