#pragma once

namespace lintor {

// glibc keeps freed blocks for reuse, and after the first large block is freed it raises the size
// from which blocks get their own mapping (up to 32 MiB), so decoded pictures, animation canvases
// and transfer buffers end up in the heap and stay resident long after the work is done. This
// fixes that size at LARGE_BLOCK_BYTES: such a block goes back to the system as soon as it is
// freed, while the smaller buffers a window needs on every frame are still reused from the heap
// (at the default 128 KiB they would be mapped and unmapped each frame). Call once at start,
// before any thread runs. Elsewhere it does nothing.
inline constexpr int LARGE_BLOCK_BYTES = 1024 * 1024;
void return_large_blocks_when_freed();

// Hands the heap's free pages back to the system, on the global thread pool (it walks every
// arena and takes their locks; the caller's thread does not wait). For the end of a burst of
// work, such as the reaction picker closing. Elsewhere it does nothing.
void release_free_heap();

} // namespace lintor
