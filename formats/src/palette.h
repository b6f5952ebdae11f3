// The one rule for palette indices that a file's palette does not hold, shared by the BMP and
// TGA decoders.
#pragma once

#include <cstddef>

namespace brv::formats {

// An index past a BMP palette's colours, or outside a TGA colour map's first index ... first
// index + length - 1, takes the palette's first entry: the colour the pixels a run-length BMP
// skips keep, so every index of every file has one defined colour.
inline constexpr std::size_t kIndexOutsidePaletteEntry = 0;

}  // namespace brv::formats
