/*
 * Adjusts glibc's allocator; the __GLIBC__ test must follow an include, since C library headers
 * define that macro.
 */
#include "common/process_memory.h"

#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lintor {

void return_large_blocks_when_freed() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, LARGE_BLOCK_BYTES);
#endif
}

void release_free_heap() {
#if defined(__GLIBC__)
    // Zero asks for no spare memory to be kept at the top of the heap.
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

} // namespace lintor
