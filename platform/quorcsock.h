/**
 * @defgroup quorcsock quorcsock: platform utilities
 * @brief Allocator, string lists, counted output buffers, mail addresses,
 * shell-style patterns and debug handles.
 *
 * The mail library is written against these declarations only.  On the device
 * a closed library provides them; on a host the implementation under
 * platform/host stands in for it.  Callers of the mail library use them to
 * release the texts it returns (slab_cbcontext_free()), to build and read
 * value lines (string lists) and to collect header text (counted output
 * buffers).
 *
 * Threads: the host implementation's allocator, string lists, buffers,
 * addresses and patterns may be used from any thread.  The allocator keeps
 * its accounting per thread and its test controls add it up (see
 * host_controls.h); the debug handle count is unguarded.
 * @{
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

/** @name Allocator
 * Every call names the calling source module and line, which the allocator
 * keeps beside each live block for its diagnostics.  Blocks are released with
 * slab_cbcontext_free().
 * @{ */

/**
 * @brief An uninitialised block.
 * @param size Bytes wanted.
 * @param module Name of the calling source module, a constant text.
 * @param line Source line of the call.
 * @return A new block owned by the caller, or null when none can be had.
 */
QUORCSOCK_API void *slab_dmalloc(size_t size, const char *module, int line);

/**
 * @brief A zero-filled block of count members of size bytes.
 * @param count Number of members.
 * @param size Bytes per member.
 * @param module Name of the calling source module, a constant text.
 * @param line Source line of the call.
 * @return A new block owned by the caller, or null (also when count * size
 *         overflows).
 */
QUORCSOCK_API void *slab_dcalloc(size_t count, size_t size, const char *module, int line);

/**
 * @brief A block of a new size holding the old block's contents.
 * @param block A block from this allocator, or null (then as slab_dmalloc()).
 * @param size Bytes wanted.
 * @param module Name of the calling source module, a constant text.
 * @param line Source line of the call.
 * @return The block, possibly moved; null when none can be had, and then the
 *         old block stays valid and the caller's.
 */
QUORCSOCK_API void *slab_drealloc(void *block, size_t size, const char *module, int line);

/**
 * @brief A copy of a text.
 * @param text Not null, NUL-terminated, only read.
 * @param module Name of the calling source module, a constant text.
 * @param line Source line of the call.
 * @return A new NUL-terminated block owned by the caller, or null.
 */
QUORCSOCK_API char *slab_dstrdup(const char *text, const char *module, int line);

/**
 * @brief A copy of at most n bytes of a text, NUL-terminated.
 * @param text Not null; read up to its NUL or n bytes.
 * @param n Most bytes copied.
 * @param module Name of the calling source module, a constant text.
 * @param line Source line of the call.
 * @return A new NUL-terminated block owned by the caller, or null.
 */
QUORCSOCK_API char *slab_dstrndup(const char *text, size_t n, const char *module, int line);

/**
 * @brief Releases a block of this allocator.
 * @param block The block, or null (ignored).
 * @param module Name of the calling source module, a constant text.
 * @param line Source line of the call.
 */
QUORCSOCK_API void slab_cbcontext_free(void *block, const char *module, int line);

/** @} */

/** @name String lists
 * @{ */

/** A node of a string list.  A list is a pointer to its first node, null for
 * an empty list.  Node texts are allocator blocks owned by the list; callers
 * may walk the nodes and replace a node's text by another allocator block,
 * freeing the old one. */
typedef struct stringlist {
    struct stringlist *next; /**< the following node, or null */
    char *text;              /**< the node's NUL-terminated text, an allocator block */
} stringlist;

/**
 * @brief Appends a copy of a text as the new last node.
 * @param list Points to the list (the pointer is null for an empty list).
 * @param text NUL-terminated, only read.
 * @return 0 or more on success; negative on failure (also for a null list
 *         pointer or text on this host), with the list unchanged.
 */
QUORCSOCK_API int stringlist_append_string(stringlist **list, const char *text);

/**
 * @brief Releases every node and text; the list is empty (null) afterwards.
 * @param list Points to the list; may point to an empty list.
 */
QUORCSOCK_API void stringlist_free(stringlist **list);

/**
 * @brief A deep copy of a list.
 * @param list The list, only read; may be empty.
 * @return A new list owned by the caller (stringlist_free()), or null: the
 *         empty list for an empty one, a failure for any other.
 */
QUORCSOCK_API stringlist *stringlist_copy(stringlist *list);

/**
 * @brief The node texts joined by a separator.
 * @param list The list, only read; may be empty.
 * @param separator Put between each two texts, such as "" or ",".
 * @return A new NUL-terminated block owned by the caller
 *         (slab_cbcontext_free()); the empty text for an empty list; null
 *         when memory runs out.
 */
QUORCSOCK_API char *stringlist_join(stringlist *list, const char *separator);

/**
 * @brief A text split into lines whose concatenation is exactly the text.
 *
 * Each line has at most width bytes; a break goes before white space where the
 * text has it, so that every later line begins with its white space, and
 * never inside a UTF-8 sequence.
 * @param text NUL-terminated, only read.
 * @param width Most bytes per line.
 * @return A new list owned by the caller (stringlist_free()); null for an
 *         empty text, a width below 1, or exhausted memory.
 */
QUORCSOCK_API stringlist *stringlist_fmt_keep_spaces(const char *text, int width);

/** @} */

/** @name Counted output buffers
 * @{ */

/** A counted output buffer, opaque. */
typedef struct cbuf cbuf;

/**
 * @brief A new counted output buffer.
 * @param kind The kind of buffer; 0 for the plain one.
 * @param target On this host, a FILE * that cbuf_close() writes the
 *        collected text to, or null to count bytes only.
 * @param fd A file descriptor, or -1 for none.
 * @param limit A size limit, or -1 for none.
 * @param chunk The step in which the buffer grows, in bytes.
 * @param flags 0.
 * @return A new buffer owned by the caller (cbuf_close(), then cbuf_free()),
 *         or null.
 */
QUORCSOCK_API cbuf *cbuf_alloc(int kind, void *target, int fd, int limit, int chunk, int flags);

/**
 * @brief Names a buffer for diagnostics.
 * @param buffer The buffer.
 * @param name A constant text.
 */
QUORCSOCK_API void cbuf_describe(cbuf *buffer, const char *name);

/**
 * @brief Formats into a buffer, as printf does.
 * @param buffer The buffer.
 * @param format A printf format, followed by its arguments.
 * @return The number of bytes produced; negative on failure.
 */
QUORCSOCK_API int cbuf_printf(cbuf *buffer, const char *format, ...) QUORCSOCK_PRINTF(2, 3);

/**
 * @brief Flushes a buffer to its target.
 * @param buffer The buffer.
 */
QUORCSOCK_API void cbuf_close(cbuf *buffer);

/**
 * @brief Releases a buffer.
 * @param buffer The buffer, closed before.
 */
QUORCSOCK_API void cbuf_free(cbuf *buffer);

/** @} */

/** @name Mail addresses and patterns
 * @{ */

/** One parsed address of an address list.  The list is a pointer to the
 * first address; the rest of each address is opaque. */
typedef struct mailaddr {
    struct mailaddr *next; /**< the following address, or null */
} mailaddr;

/**
 * @brief Parses an RFC 5322 address list.
 * @param text A comma-separated address text, only read.
 * @return A new list owned by the caller (mailaddr_free()), or null when the
 *         text holds no address.
 */
QUORCSOCK_API mailaddr *mailaddr_parse(const char *text);

/**
 * @brief Compares one address with the addresses of a list, local part and
 * domain without regard to ASCII case.
 * @param address One parsed address, only read.
 * @param addresses A parsed list, only read.
 * @return 2 when the address is one of the list's; 0 otherwise.
 */
QUORCSOCK_API int mailaddr_match(mailaddr *address, mailaddr *addresses);

/**
 * @brief Releases an address list and clears the pointer.
 * @param list Points to the list; may point to null.
 */
QUORCSOCK_API void mailaddr_free(mailaddr **list);

/**
 * @brief Matches a text against a shell-style pattern ("*", "?", "[...]"),
 * ignoring ASCII case.
 * @param text NUL-terminated, only read.
 * @param pattern NUL-terminated, only read.
 * @return Non-zero on a match, 0 otherwise.
 */
QUORCSOCK_API int shcasematch(const char *text, const char *pattern);

/** @} */

/**
 * @brief A debug handle for a module.
 * @param module The module's name, a constant text.
 * @return A small non-negative integer.
 */
QUORCSOCK_API int debug_gethandle(const char *module);

#ifdef __cplusplus
}
#endif

/** @} */

#endif
