/*
 * Controls that only the host stand-ins of the platform libraries offer, for
 * tests and the command-line tool.  The allocator's figures add up the counts
 * of every thread and are exact while no other thread allocates or frees at
 * the same time; with several threads the peak is the sum of each thread's
 * own peak.  The failure controls count the allocations of all threads.
 */
#ifndef HOST_CONTROLS_H
#define HOST_CONTROLS_H

#include "quorcsock.h"
#include "velt.h"

#ifdef __cplusplus
extern "C" {
#endif

/* n >= 0: after n more successful allocations every allocation fails, until
 * this is called again with a negative n, which turns the failures off. */
QUORCSOCK_API void slab_test_fail_after(long n);
/* n >= 0: the allocation after n more successful ones fails, alone; those
 * after it succeed again.  A negative n cancels a failure still pending. */
QUORCSOCK_API void slab_test_fail_one(long n);
/* Number of allocator blocks obtained and not yet released. */
QUORCSOCK_API long slab_test_live_blocks(void);
/* Bytes held in live blocks now, and the largest such figure since the last
 * reset (for memory measurements). */
QUORCSOCK_API size_t slab_test_live_bytes(void);
QUORCSOCK_API size_t slab_test_peak_bytes(void);
QUORCSOCK_API void slab_test_reset_peak(void);
/* Writes one line per live block (module, line, size) to stderr. */
QUORCSOCK_API void slab_test_report_live(void);
/* How many times debug_gethandle has been called. */
QUORCSOCK_API long debug_test_handle_requests(void);

/* Sets the interface language that velt_language returns; null unsets it.
 * The text is copied. */
VELT_API void velt_set_language(const char *language);

#ifdef __cplusplus
}
#endif

#endif
