// Fixture writer for "vf" archives: every index version, compression code, CRC and scramble
// table, and every layout (plain with split volumes, appended to an executable with its
// trailer, external ".ext" index with its payload). Test-only; failures throw.
//
// The scrambler here draws the chunk order with plain list removal, independently of the
// reader's order-statistic tree, so the two check each other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brv::tools {

struct VfFixtureEntry {
  std::string name{};                 // raw name bytes as the index holds them (before keying)
  std::vector<std::uint8_t> data{};   // the decoded contents
  std::uint8_t compression = 1;       // flag byte: 0 zlib, 1 stored, 2 scrambled, 3 both; others
                                      // store data as it is
  bool scrambled = false;             // scramble flag (decides which bytes the CRC covers)
  std::uint32_t chunk_size = 64;      // codes 2 and 3
  std::uint32_t seed = 12345;         // codes 2 and 3: the header seed
  std::optional<std::uint32_t> crc{};  // written instead of the computed CRC
  std::optional<std::vector<std::uint8_t>> stored{};  // stored bytes instead of the encoded ones
  // When non-zero: the entry is this many stored zero bytes that are never materialised (a
  // hole in a sparse file), for entries that reach across volume boundaries cheaply. Its CRC
  // is `crc` or 0.
  std::uint64_t sparse_size = 0;
};

enum class VfTables : std::uint8_t {
  FlagsOnly,       // version >= 101: compression flags only (no room for more)
  Crc,             // + reserved and CRC tables
  CrcAndScramble,  // + scramble flags (written for version 101 too; the reader skips them)
};

struct VfOptions {
  std::uint32_t version = 102;
  VfTables tables = VfTables::CrcAndScramble;
  std::uint64_t gap = 0;  // zero bytes between the index and the first entry (sparse on disk)
  // Decoded offsets written instead of the computed ones (count + 1 of them).
  std::optional<std::vector<std::uint64_t>> offsets{};
};

// An archive before it is laid out: the index and the stored bytes of the entries at their
// positions. Positions and offsets count from the index start (archive, executable) or from the
// payload start (external index); everything not covered is zero.
struct VfImage {
  struct Segment {
    std::uint64_t at = 0;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> index;
  std::vector<Segment> segments;
  std::uint64_t end = 0;               // the end of the last entry
  std::vector<std::uint64_t> offsets;  // decoded offsets as written
};

[[nodiscard]] std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, int level = 6);
// chunk_size, seed, then the chunks in stored order.
[[nodiscard]] std::vector<std::uint8_t> scramble_payload(std::span<const std::uint8_t> data, std::uint32_t chunk_size,
                                                         std::uint32_t seed);
// The stored bytes of an entry (its `stored` override, else data encoded by its code).
[[nodiscard]] std::vector<std::uint8_t> encode_entry(const VfFixtureEntry& entry);

[[nodiscard]] VfImage build_vf_image(const std::vector<VfFixtureEntry>& entries, const VfOptions& options,
                                     bool external_index);

// Writes bytes at an absolute payload position, across 1 GiB volumes (payload.001, ...).
void write_volumes(const std::filesystem::path& payload, std::uint64_t position, std::span<const std::uint8_t> bytes);

// index + gap + data as one archive file (and its volumes).
VfImage write_plain_archive(const std::filesystem::path& path, const std::vector<VfFixtureEntry>& entries,
                            const VfOptions& options = {});
// prefix + index + gap + data + trailer (u32 index offset, "qz").
VfImage write_appended_archive(const std::filesystem::path& exe, std::span<const std::uint8_t> prefix,
                               const std::vector<VfFixtureEntry>& entries, const VfOptions& options = {});
// The index alone in ext_path; gap + data in dat_path (and its volumes).
VfImage write_external_archive(const std::filesystem::path& ext_path, const std::filesystem::path& dat_path,
                               const std::vector<VfFixtureEntry>& entries, const VfOptions& options = {});

}  // namespace brv::tools
