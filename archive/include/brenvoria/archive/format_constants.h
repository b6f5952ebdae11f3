// Constants of the "vf" archive format that the reader and the fixture writer share: magic and
// trailer tags, the split-volume size, and our values for the index keystreams and the
// descrambler's seed handling.
//
// The keystream multipliers, addends and start states and the descrambler's seed mask and
// zero-seed replacement are this engine's own choice. Archives produced by other authoring
// tools decode only if they used the same values; with other values their names and offsets
// come out as garbage (and the open fails or lists nonsense names).
#pragma once

#include <array>
#include <cstdint>

namespace brv::archive::format {

inline constexpr std::array<std::uint8_t, 2> kMagic{0x76, 0x66};         // "vf"
inline constexpr std::array<std::uint8_t, 2> kTrailerTag{0x71, 0x7A};    // "qz"
inline constexpr std::uint64_t kTrailerSize = 6;                         // u32 offset + tag
inline constexpr std::uint64_t kHeaderSize = 10;                         // magic, version, count

// Split volumes: every volume but the last holds exactly this many bytes.
inline constexpr std::uint64_t kVolumeSize = 1ull << 30;

// Version gates (compared as unsigned 32-bit numbers).
inline constexpr std::uint32_t kFirstKeyedVersion = 100;     // keystreams from here on
inline constexpr std::uint32_t kFirstWideVersion = 101;      // 64-bit offsets, per-entry tables
inline constexpr std::uint32_t kNoScrambleTableVersion = 101;

// Name keystream: state = mul * state + add (mod 256) before each name byte. mul ≡ 1 (mod 4)
// and an odd addend give the full period of 256.
inline constexpr std::uint8_t kNameKeyInit = 0x5A;
inline constexpr std::uint8_t kNameKeyMul = 0x8D;
inline constexpr std::uint8_t kNameKeyAdd = 0x3B;

// Offset keystream: state = mul * state + add (mod 2^32) before each offset (full period).
inline constexpr std::uint32_t kOffsetKeyInit = 0x7E3A9C51u;
inline constexpr std::uint32_t kOffsetKeyMul = 1664525u;
inline constexpr std::uint32_t kOffsetKeyAdd = 1013904223u;

// Descrambler: the header seed is XORed with this 16-bit mask before seeding; a resulting seed
// of 0 (which would leave xorshift stuck at 0) is replaced by the second value.
inline constexpr std::uint32_t kScrambleSeedMask = 0x5EED;
inline constexpr std::uint32_t kZeroSeedReplacement = 0x9E3779B9u;

// Compression codes of an entry (the flag byte clamped to 0..4).
inline constexpr std::uint8_t kCompZlib = 0;
inline constexpr std::uint8_t kCompStored = 1;
inline constexpr std::uint8_t kCompScrambled = 2;
inline constexpr std::uint8_t kCompScrambledZlib = 3;
inline constexpr std::uint8_t kCompUnknown = 4;

}  // namespace brv::archive::format
