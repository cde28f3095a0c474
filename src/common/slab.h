// Allocation helpers over the platform allocator.
//
// Every module defines MV_MODULE (its source module name) before including
// this file, so that each request names the module and the line it comes from.
#ifndef MAILVIEW_COMMON_SLAB_H
#define MAILVIEW_COMMON_SLAB_H

#include <cstddef>
#include <memory>

#include "quorcsock.h"

#ifndef MV_MODULE
#error "define MV_MODULE before including common/slab.h"
#endif

#define MV_MALLOC(size) slab_dmalloc((size), MV_MODULE, __LINE__)
#define MV_CALLOC(count, size) slab_dcalloc((count), (size), MV_MODULE, __LINE__)
#define MV_REALLOC(block, size) slab_drealloc((block), (size), MV_MODULE, __LINE__)
#define MV_STRDUP(text) slab_dstrdup((text), MV_MODULE, __LINE__)
#define MV_STRNDUP(text, n) slab_dstrndup((text), (n), MV_MODULE, __LINE__)
#define MV_FREE(block) slab_cbcontext_free((block), MV_MODULE, __LINE__)

namespace mv {

// Deleter that hands a block back to the platform allocator, naming the
// module and line where the holder was made.
struct SlabFree {
    const char *module;
    int line;
    void operator()(void *block) const noexcept { slab_cbcontext_free(block, module, line); }
};

// Owner of one allocator block; release() hands it on.
template <class T> using SlabPtr = std::unique_ptr<T, SlabFree>;

// Owner of a string list.
struct ListFree {
    void operator()(stringlist *list) const noexcept { stringlist_free(&list); }
};
using ListPtr = std::unique_ptr<stringlist, ListFree>;

// Writes a temporary NUL into a caller's text and puts the byte back when it
// goes out of scope, so that every return restores the text.
class NulGuard {
  public:
    explicit NulGuard(char *at) noexcept : at_(at), saved_(at ? *at : '\0') {
        if (at_) *at_ = '\0';
    }
    ~NulGuard() {
        if (at_) *at_ = saved_;
    }
    NulGuard(const NulGuard &) = delete;
    NulGuard &operator=(const NulGuard &) = delete;

  private:
    char *at_;
    char saved_;
};

} // namespace mv

#define MV_HOLD(T, block) mv::SlabPtr<T>((block), mv::SlabFree{MV_MODULE, __LINE__})

#endif
