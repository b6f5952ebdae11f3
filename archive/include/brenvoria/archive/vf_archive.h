// VfArchive: one opened "vf" archive (a plain archive file, an archive appended to an
// executable, or an ".ext" index with its payload file), its index reader and entry reading.
//
// Index: "vf", u32 version, u32 count, the names (u32 length + bytes each), count + 1 offsets
// (u32 up to version 100, u64 from 101), then for version 101 and above one compression flag
// per entry and, when the room before the first entry allows, reserved and CRC tables and
// (not for version 101) scramble flags. From version 100 on, name bytes and offsets are XORed
// with the keystreams of format_constants.h.
//
// Plain and external-index archives continue in split volumes of 1 GiB: data.dat, data.001,
// data.002, ... No file stays open: every entry read opens, reads and closes what it needs, so
// a VfArchive can be read from several threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/archive/error.h"
#include "brenvoria/archive/format_constants.h"
#include "brenvoria/archive/vfs.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/text_encoding.h"

namespace brv::archive {

struct VfEntry {
  // Decoded and normalised; it points into the name storage that the archive and its copies
  // share, so it stays valid while one of them lives.
  std::string_view name;
  std::uint64_t offset = 0;         // relative to the archive's base offset
  std::uint64_t size = 0;           // stored bytes
  bool has_crc = false;
  std::uint32_t crc = 0;
  std::uint8_t compression = format::kCompStored;  // clamped code 0..4
  std::uint8_t compression_flag = 1;               // the flag byte as read
  bool scrambled = false;
  friend bool operator==(const VfEntry&, const VfEntry&) = default;
};

enum class ArchiveLayout : std::uint8_t { Appended, Plain, ExternalIndex };

// How much an index read builds: the whole archive, or only what decides whether it opens (the
// same reads, checks and errors; the archive comes back without entries).
enum class IndexDepth : std::uint8_t { Full, ChecksOnly };

class VfArchive final : public VfsSource {
 public:
  // Opens by extension: "exe"/"scr" as an executable, "ext" as an index with its ".dat"
  // payload, anything else with an ".ext" companion (any letter case) as that index's
  // payload, otherwise as a plain archive.
  [[nodiscard]] static std::expected<VfArchive, ArchiveError> open(const std::filesystem::path& path,
                                                                    IndexDepth depth = IndexDepth::Full);
  // An archive appended to an executable, found by the "qz" trailer.
  [[nodiscard]] static std::expected<VfArchive, ArchiveError> open_embedded(const std::filesystem::path& path,
                                                                             IndexDepth depth = IndexDepth::Full);
  // Reads the index that starts at base_offset in file; index and payload are that file. The
  // room for the per-entry tables ends at the first entry offset.
  [[nodiscard]] static std::expected<VfArchive, ArchiveError> read_index(const std::filesystem::path& file,
                                                                         std::uint64_t base_offset,
                                                                         ArchiveLayout layout,
                                                                         IndexDepth depth = IndexDepth::Full);
  // Reads a whole index file held in memory; the room ends at the end of the bytes.
  [[nodiscard]] static std::expected<VfArchive, ArchiveError> read_index_from_buffer(
      std::span<const std::uint8_t> index, const std::filesystem::path& index_path,
      const std::filesystem::path& payload_path, IndexDepth depth = IndexDepth::Full);

  // The decoded bytes of entry `position`.
  [[nodiscard]] std::expected<Bytes, ArchiveError> read_entry(std::size_t position) const;

  [[nodiscard]] const std::string& name() const override { return name_; }
  [[nodiscard]] bool contains(std::string_view key) const override;
  [[nodiscard]] std::expected<Bytes, ArchiveError> read(std::string_view key) const override;
  [[nodiscard]] std::vector<VfsEntryInfo> list() const override;
  [[nodiscard]] std::vector<VfsEntryInfo> list_if(const KeyFilter& keep) const override;
  [[nodiscard]] base::TextEncoding name_encoding() const override { return name_encoding_; }

  [[nodiscard]] const std::filesystem::path& index_path() const { return index_path_; }
  [[nodiscard]] const std::filesystem::path& payload_path() const { return payload_path_; }
  [[nodiscard]] const std::vector<VfEntry>& entries() const { return entries_; }
  [[nodiscard]] std::optional<std::size_t> find(std::string_view key) const;
  [[nodiscard]] std::uint64_t base_offset() const { return base_offset_; }
  [[nodiscard]] std::uint64_t volume_size() const { return format::kVolumeSize; }
  [[nodiscard]] ArchiveLayout layout() const { return layout_; }

 // The index reader's result (internal to the reader).
  struct Parsed;
  // A free slot of the key table.
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

 private:
  static VfArchive from_parsed(Parsed&& parsed, const std::filesystem::path& index_path,
                               const std::filesystem::path& payload_path, std::uint64_t base_offset,
                               ArchiveLayout layout);
  [[nodiscard]] std::expected<Bytes, ArchiveError> read_stored(const VfEntry& entry, std::uint64_t at) const;

  std::string name_;
  std::filesystem::path index_path_;
  std::filesystem::path payload_path_;
  std::vector<VfEntry> entries_;
  // Entry names and lookup keys back to back; entries_ and keys_ point into it.
  std::shared_ptr<const std::string> names_;
  // The lookup key of each entry, and an open-addressing table of entry positions by key
  // (kNoEntry marks a free slot; its size is a power of two).
  std::vector<std::string_view> keys_;
  std::vector<std::uint32_t> key_table_;
  std::uint64_t base_offset_ = 0;
  ArchiveLayout layout_ = ArchiveLayout::Plain;
  base::TextEncoding name_encoding_ = base::TextEncoding::ShiftJis;
};

// What open() of a path reads its index from: the file named and, when the index lives in
// another file (an ".ext" companion) or the open needs a partner (the ".dat" payload of an
// ".ext" index), that file too, each by identity, size and change times. A stamp taken before an
// open that still compares equal later means that open read what the files hold now.
struct IndexStamp {
  struct File {
    std::filesystem::path path;
    base::PathStamp meta;  // device, inode, size, modification and change times
    friend bool operator==(const File&, const File&) = default;
  };
  std::vector<File> files;
  friend bool operator==(const IndexStamp&, const IndexStamp&) = default;
};

// The stamp of the files VfArchive::open(path) would read now; none when one of them cannot be
// examined (the open would then fail or read something else).
[[nodiscard]] std::optional<IndexStamp> index_stamp(const std::filesystem::path& path);

// Index bytes read from files by this thread so far (an ".ext" index read whole counts too): a
// counter for tests and benchmarks that check how often a boot reads an index.
[[nodiscard]] std::uint64_t index_bytes_read_on_this_thread() noexcept;

// Is path an archive or the payload of one: an "ext" or "EXT" companion exists (only these two
// spellings), or the file begins with "vf".
[[nodiscard]] bool is_vf_archive(const std::filesystem::path& path);

// The file beside path with path's stem and the given extension, ASCII case ignored.
[[nodiscard]] std::optional<std::filesystem::path> resolve_volume_path(const std::filesystem::path& path,
                                                                       std::string_view extension);

// One zlib stream inflated to its end, refusing output beyond cap bytes.
[[nodiscard]] std::expected<Bytes, ArchiveError> inflate_entry(
    std::string_view entry_name, std::span<const std::uint8_t> bytes,
    std::uint64_t cap = base::limits::kMaxInflatedEntryBytes);

// CRC-32 (IEEE 802.3) of any length of bytes.
[[nodiscard]] std::uint32_t entry_crc32(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace brv::archive
