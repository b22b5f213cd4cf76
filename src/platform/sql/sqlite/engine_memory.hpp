#pragma once
// The engine's allocator. Preparing a statement allocates and frees dozens of
// small objects of a few sizes (parse tree nodes, code, names), and Debian's
// build has no per-connection lookaside for them: each went through the C
// library's shared arena once its small per-thread cache was full. Here each
// thread keeps a few blocks of every small size for itself.

namespace velq::sql::sqlite {

// Makes the engine allocate through the per-thread caches. Only possible before
// the engine starts. Not done in builds with AddressSanitizer (the caches would
// hide a block's reuse from it).
void use_thread_cached_memory();

}  // namespace velq::sql::sqlite
