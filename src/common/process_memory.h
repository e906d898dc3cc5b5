#pragma once

namespace lintor {

// glibc keeps freed blocks for reuse, and after the first large block is freed it raises the size
// from which blocks get their own mapping, so decoded frames, pictures and transfer buffers end up
// in the heap and stay resident long after the work is done. This fixes that size at the library's
// default: a large block goes back to the system as soon as it is freed. Call once at start,
// before any thread runs. Elsewhere it does nothing.
void return_large_blocks_when_freed();

// Hands the heap's free pages back to the system, on the global thread pool (it walks every
// arena and takes their locks; the caller's thread does not wait). For the end of a burst of
// work, such as the reaction picker closing. Elsewhere it does nothing.
void release_free_heap();

} // namespace lintor
