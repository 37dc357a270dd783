// One aligned vector store, for the check that the Windows builds hold
// none: built as written it must be found; assembled as the library is,
// it must have become an unaligned one.
void StoreAligned(float* out) { asm volatile("movaps %%xmm0, (%0)" : : "r"(out) : "memory"); }
