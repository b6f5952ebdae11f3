// The row kernels built with AVX2 (x86-64 only; blend_rows.cpp picks them at run time when the
// processor has it). render/CMakeLists.txt gives this file -mavx2.
#if defined(__x86_64__)
#define BRV_ROWS_NS avx2
#include "blend_rows_impl.h"
#undef BRV_ROWS_NS
#endif
