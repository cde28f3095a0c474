/*
 * Utility library of the device platform: allocator, string lists, counted
 * output buffers, mail addresses, shell-style patterns and debug handles.
 *
 * The mail library is written against these declarations only.  On the device
 * a closed library provides them; on a host the implementation under
 * platform/host stands in for it.
 *
 * Threads: the host implementation's allocator, string lists, buffers,
 * addresses and patterns may be used from any thread.  The allocator keeps
 * its accounting per thread and its test controls add it up (see
 * host_controls.h); the debug handle count is unguarded.
 */
#ifndef QUORCSOCK_H
#define QUORCSOCK_H

#include <stddef.h>

#if defined(__GNUC__)
#define QUORCSOCK_API __attribute__((visibility("default")))
#define QUORCSOCK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define QUORCSOCK_API
#define QUORCSOCK_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Allocator.  Every call names the calling source module and line, which the
 * allocator keeps beside each live block for its diagnostics.  A failed call
 * returns null; slab_drealloc then leaves the old block valid. */
QUORCSOCK_API void *slab_dmalloc(size_t size, const char *module, int line);
QUORCSOCK_API void *slab_dcalloc(size_t count, size_t size, const char *module, int line);
QUORCSOCK_API void *slab_drealloc(void *block, size_t size, const char *module, int line);
QUORCSOCK_API char *slab_dstrdup(const char *text, const char *module, int line);
QUORCSOCK_API char *slab_dstrndup(const char *text, size_t n, const char *module, int line);
/* Releases a block; null is ignored. */
QUORCSOCK_API void slab_cbcontext_free(void *block, const char *module, int line);

/* String list: a pointer to the first node, null for an empty list.  Node
 * texts are allocator blocks owned by the list; callers may walk the nodes and
 * replace a node's text by another allocator block, freeing the old one. */
typedef struct stringlist {
    struct stringlist *next;
    char *text;
} stringlist;

/* Appends a copy of text as the new last node: 0 or more on success,
 * negative on failure with the list unchanged. */
QUORCSOCK_API int stringlist_append_string(stringlist **list, const char *text);
/* Releases every node and text; the list is empty afterwards. */
QUORCSOCK_API void stringlist_free(stringlist **list);
/* A deep copy, or null (null is a failure only for a non-empty list). */
QUORCSOCK_API stringlist *stringlist_copy(stringlist *list);
/* A new text of the node texts joined by separator, or null.  An empty list
 * gives the empty text. */
QUORCSOCK_API char *stringlist_join(stringlist *list, const char *separator);
/* A new list of lines of at most width bytes whose concatenation is exactly
 * text; a break goes before white space where the text has it, so that every
 * later line begins with its white space, and never inside a UTF-8 sequence.
 * Null for an empty text, a width below 1, or exhausted memory. */
QUORCSOCK_API stringlist *stringlist_fmt_keep_spaces(const char *text, int width);

/* Counted output buffer.  On this host, target is a FILE * that cbuf_close
 * writes the collected text to, or null to count bytes only. */
typedef struct cbuf cbuf;
QUORCSOCK_API cbuf *cbuf_alloc(int kind, void *target, int fd, int limit, int chunk, int flags);
QUORCSOCK_API void cbuf_describe(cbuf *buffer, const char *name);
/* Returns the number of bytes produced, negative on failure. */
QUORCSOCK_API int cbuf_printf(cbuf *buffer, const char *format, ...) QUORCSOCK_PRINTF(2, 3);
QUORCSOCK_API void cbuf_close(cbuf *buffer);
QUORCSOCK_API void cbuf_free(cbuf *buffer);

/* Mail addresses.  An address list is a pointer to the first address; each
 * address begins with a pointer to the next one, the rest is opaque. */
typedef struct mailaddr {
    struct mailaddr *next;
} mailaddr;

/* Parses an RFC 5322 address list; null when the text holds no address. */
QUORCSOCK_API mailaddr *mailaddr_parse(const char *text);
/* 2 when address is the same as one address of addresses (local part and
 * domain compared without regard to ASCII case), 0 otherwise. */
QUORCSOCK_API int mailaddr_match(mailaddr *address, mailaddr *addresses);
/* Releases a list and clears the pointer. */
QUORCSOCK_API void mailaddr_free(mailaddr **list);

/* Non-zero when text matches the shell-style pattern, ignoring case. */
QUORCSOCK_API int shcasematch(const char *text, const char *pattern);

/* A debug handle for the named module: a small non-negative integer. */
QUORCSOCK_API int debug_gethandle(const char *module);

#ifdef __cplusplus
}
#endif

#endif
