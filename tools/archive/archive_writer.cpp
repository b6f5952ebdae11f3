// Fixture writer for "vf" archives (see archive_writer.h).
#include "brenvoria/tools/archive_writer.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "brenvoria/archive/descramble.h"
#include "brenvoria/archive/format_constants.h"
#include "brenvoria/base/fd.h"

namespace brv::tools {

namespace {

namespace fs = std::filesystem;
namespace fmtc = archive::format;

// Writes the value least significant byte first, so 0x01020304 becomes 04 03 02 01; put64 does the
// same with eight bytes.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Standard zlib CRC-32 started from 0, so an empty span gives 0.
std::uint32_t crc_of(std::span<const std::uint8_t> b) {
  return static_cast<std::uint32_t>(crc32_z(0, b.data(), b.size()));
}

// Reads errno when it throws, so it has to be called straight after the failing system call,
// before anything else can overwrite errno.
[[noreturn]] void fail(const std::string& what, const fs::path& p) {
  throw std::runtime_error(what + " " + p.string() + ": " + std::strerror(errno));
}

// Opens without O_TRUNC, so bytes outside [pos, pos + size) are kept, and writing past the end
// leaves a hole. The loop repeats because pwrite may write fewer bytes than asked.
void pwrite_all(const fs::path& path, std::uint64_t pos, std::span<const std::uint8_t> bytes) {
  const base::UniqueFd fd = base::open_retrying(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (!fd.valid()) fail("open", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(pos + done));
    if (n < 0) fail("write", path);
    done += static_cast<std::size_t>(n);
  }
}

// Creates the file or empties it; the descriptor is wanted only for the O_CREAT | O_TRUNC effect.
void truncate_new(const fs::path& path) {
  if (!base::open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644).valid()) fail("create", path);
}

}  // namespace

// compressBound gives the worst-case output size. compress2 replaces `size` with the real length,
// and the resize trims the buffer to it.
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
    throw std::runtime_error("zlib compress failed");
  }
  out.resize(size);
  return out;
}

// The 8-byte header is always written, so empty data encodes as 8 bytes. k is the chunk count
// rounded up: 130 bytes with chunk_size 64 give k = 129 / 64 + 1 = 3, and the last chunk holds 2
// bytes.
std::vector<std::uint8_t> scramble_payload(std::span<const std::uint8_t> data, std::uint32_t chunk_size,
                                           std::uint32_t seed) {
  std::vector<std::uint8_t> out;
  put32(out, chunk_size);
  put32(out, seed);
  if (data.empty()) return out;
  if (chunk_size == 0) throw std::invalid_argument("chunk_size 0 with data");
  const std::uint64_t k = (data.size() - 1) / chunk_size + 1;
  std::vector<std::uint64_t> remaining(k);
  for (std::uint64_t i = 0; i < k; ++i) remaining[i] = i;
  archive::MwcRng rng(seed ^ fmtc::kScrambleSeedMask);
  for (std::uint64_t j = 0; j < k; ++j) {
    const std::uint64_t l = remaining.size();
    std::uint64_t i = 0;
    // Maps the 32-bit draw onto [0, l - 2] by multiply and shift: with l = 3 and a draw of
    // 0x80000000, i = (0x80000000 * 2) >> 32 = 1. With one chunk left, nothing is drawn, so k
    // chunks use k - 1 draws.
    if (l >= 2) i = (static_cast<std::uint64_t>(rng.next_u32()) * (l - 1)) >> 32;
    const std::uint64_t c = remaining[i];
    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
    // Stored chunk j holds original chunk c.
    const std::uint64_t from = c * chunk_size;
    const std::uint64_t to = std::min<std::uint64_t>(from + chunk_size, data.size());
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(from),
               data.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return out;
}

// The `stored` override wins over the code. Empty data under codes 0 and 3 skips zlib, but code 3
// still adds the scramble header.
std::vector<std::uint8_t> encode_entry(const VfFixtureEntry& e) {
  if (e.stored) return *e.stored;
  switch (e.compression) {
    case 0:
      return e.data.empty() ? std::vector<std::uint8_t>{} : zlib_compress(e.data);
    case 2:
      return scramble_payload(e.data, e.chunk_size, e.seed);
    case 3:
      return scramble_payload(e.data.empty() ? std::vector<std::uint8_t>{} : zlib_compress(e.data), e.chunk_size,
                              e.seed);
    default:
      return e.data;
  }
}

// The index size is predicted first so entry positions can be assigned before the index bytes
// exist. A wide index adds a flag byte per entry, plus 8 bytes per entry for the reserved and CRC
// tables unless FlagsOnly, plus a scramble byte per entry for CrcAndScramble.
VfImage build_vf_image(const std::vector<VfFixtureEntry>& entries, const VfOptions& options, bool external_index) {
  const std::uint32_t version = options.version;
  const bool keyed = version >= fmtc::kFirstKeyedVersion;
  const bool wide = version >= fmtc::kFirstWideVersion;
  const std::uint64_t count = entries.size();

  VfImage image;
  std::vector<std::vector<std::uint8_t>> stored;
  // Sparse entries get no stored bytes and skip encoding; they only take up position space below.
  for (const auto& e : entries) stored.push_back(e.sparse_size != 0 ? std::vector<std::uint8_t>{} : encode_entry(e));

  std::uint64_t index_size = fmtc::kHeaderSize + (count + 1) * (wide ? 8 : 4);
  for (const auto& e : entries) index_size += 4 + e.name.size();
  if (wide) {
    index_size += count;
    if (options.tables != VfTables::FlagsOnly) index_size += 8 * count;
    if (options.tables == VfTables::CrcAndScramble) index_size += count;
  }

  // With an external index, positions count from the payload start, so only the gap precedes the
  // first entry.
  std::uint64_t pos = (external_index ? 0 : index_size) + options.gap;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    image.offsets.push_back(pos);
    if (entries[i].sparse_size != 0) {
      pos += entries[i].sparse_size;
      continue;
    }
    // An entry with empty stored bytes gets no segment, and its offset equals the next one.
    if (!stored[i].empty()) image.segments.push_back({pos, stored[i]});
    pos += stored[i].size();
  }
  image.offsets.push_back(pos);
  image.end = pos;
  // Only the written offsets change; segment positions and `end` keep the computed layout.
  if (options.offsets) image.offsets = *options.offsets;

  auto& out = image.index;
  out.push_back(fmtc::kMagic[0]);
  out.push_back(fmtc::kMagic[1]);
  put32(out, version);
  put32(out, static_cast<std::uint32_t>(count));
  // The name key is one byte-wide linear sequence that runs on across all names without resetting
  // per entry. Length fields are never keyed.
  std::uint8_t key = fmtc::kNameKeyInit;
  for (const auto& e : entries) {
    put32(out, static_cast<std::uint32_t>(e.name.size()));
    for (char ch : e.name) {
      auto b = static_cast<std::uint8_t>(ch);
      if (keyed) {
        key = static_cast<std::uint8_t>(fmtc::kNameKeyMul * key + fmtc::kNameKeyAdd);
        b ^= key;
      }
      out.push_back(b);
    }
  }
  std::uint32_t state = fmtc::kOffsetKeyInit;
  // Checked after the names are emitted, but it still throws before any offset is written.
  if (image.offsets.size() != count + 1) throw std::invalid_argument("offsets override needs count + 1 offsets");
  for (std::uint64_t off : image.offsets) {
    // The state advances once per offset, including the final end offset.
    if (keyed) state = fmtc::kOffsetKeyMul * state + fmtc::kOffsetKeyAdd;
    if (wide) {
      // The 32-bit state is sign-extended, so when its bit 31 is set, the XOR also flips all upper
      // 32 bits of the offset.
      put64(out, keyed ? off ^ static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(state)))
                       : off);
    } else {
      put32(out, static_cast<std::uint32_t>(keyed ? off ^ state : off));
    }
  }
  if (wide) {
    for (const auto& e : entries) out.push_back(e.compression);
    if (options.tables != VfTables::FlagsOnly) {
      for (std::uint64_t i = 0; i < count; ++i) put32(out, 0xA5A5A5A5u);  // reserved
      for (std::uint64_t i = 0; i < count; ++i) {
        const auto& e = entries[i];
        // The `scrambled` flag, not the compression code, decides the coverage: decoded data when
        // set, otherwise the stored bytes. Sparse entries get 0, and `crc` overrides either.
        const std::uint32_t computed =
            e.sparse_size != 0 ? 0 : (e.scrambled ? crc_of(e.data) : crc_of(stored[i]));
        put32(out, e.crc.value_or(computed));
      }
    }
    if (options.tables == VfTables::CrcAndScramble) {
      for (const auto& e : entries) out.push_back(e.scrambled ? 1 : 0);
    }
  }
  // Catches any drift between the size prediction above and the bytes actually emitted.
  if (out.size() != index_size) throw std::logic_error("index size mismatch");
  return image;
}

// Volume 0 is the payload path itself; volume v replaces the extension with three digits, so
// "data.vf" at v = 1 becomes "data.001". A run starting 10 bytes before a volume boundary with 30
// bytes writes 10 bytes there and 20 bytes at offset 0 of the next volume.
void write_volumes(const fs::path& payload, std::uint64_t position, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::uint64_t volume = position / fmtc::kVolumeSize;
    const std::uint64_t within = position % fmtc::kVolumeSize;
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(fmtc::kVolumeSize - within, bytes.size() - done));
    fs::path file = payload;
    if (volume != 0) {
      char ext[32];
      std::snprintf(ext, sizeof ext, "%03llu", static_cast<unsigned long long>(volume));
      file.replace_extension(ext);
    }
    pwrite_all(file, within, bytes.subspan(done, n));
    done += n;
    position += n;
  }
}

namespace {

// Extends a file to at least `size` bytes (a hole, not data).
void extend_to(const fs::path& path, std::uint64_t size) {
  std::error_code ec;
  const auto now = fs::file_size(path, ec);
  // If the size cannot be read, it still truncates. Because it returns when the file is already
  // large enough, truncate here only grows files.
  if (!ec && now >= size) return;
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) fail("truncate", path);
}

// Lays the entry segments out across volumes, from `base` in the payload; sparse entries at
// the end still extend the files to their full length.
void write_segments(const fs::path& payload, std::uint64_t base, const VfImage& image) {
  // Segments go first, then every volume up to the one holding the last byte is created if missing
  // and padded. An end of kVolumeSize + 5 fills volume 0 to full length and gives volume 1 five
  // bytes.
  for (const auto& seg : image.segments) write_volumes(payload, base + seg.at, seg.bytes);
  const std::uint64_t end = base + image.end;
  // An archive with no index and no entries (external, zero gap) creates no payload files.
  if (end == 0) return;
  const std::uint64_t last = end - 1;
  const std::uint64_t volume = last / fmtc::kVolumeSize;
  for (std::uint64_t v = 0; v <= volume; ++v) {
    fs::path file = payload;
    if (v != 0) {
      char ext[32];
      std::snprintf(ext, sizeof ext, "%03llu", static_cast<unsigned long long>(v));
      file.replace_extension(ext);
    }
    if (!fs::exists(file)) truncate_new(file);
    extend_to(file, v == volume ? last % fmtc::kVolumeSize + 1 : fmtc::kVolumeSize);
  }
}

}  // namespace

VfImage write_plain_archive(const fs::path& path, const std::vector<VfFixtureEntry>& entries,
                            const VfOptions& options) {
  VfImage image = build_vf_image(entries, options, false);
  truncate_new(path);
  // Uses write_volumes, so an index longer than one volume is split across volumes like entry
  // data.
  write_volumes(path, 0, image.index);
  write_segments(path, 0, image);
  return image;
}

VfImage write_appended_archive(const fs::path& exe, std::span<const std::uint8_t> prefix,
                               const std::vector<VfFixtureEntry>& entries, const VfOptions& options) {
  // Everything stays in the one executable file with no volume splitting; prefix.size() shifts
  // every position.
  VfImage image = build_vf_image(entries, options, false);
  truncate_new(exe);
  pwrite_all(exe, 0, prefix);
  pwrite_all(exe, prefix.size(), image.index);
  for (const auto& seg : image.segments) pwrite_all(exe, prefix.size() + seg.at, seg.bytes);
  // The trailer goes right after whichever of the entry data and the index ends later. It holds
  // the prefix length as a little-endian u32, then the two tag bytes.
  const std::uint64_t end = std::max<std::uint64_t>(prefix.size() + image.end, prefix.size() + image.index.size());
  std::vector<std::uint8_t> trailer;
  put32(trailer, static_cast<std::uint32_t>(prefix.size()));
  trailer.push_back(fmtc::kTrailerTag[0]);
  trailer.push_back(fmtc::kTrailerTag[1]);
  pwrite_all(exe, end, trailer);
  return image;
}

VfImage write_external_archive(const fs::path& ext_path, const fs::path& dat_path,
                               const std::vector<VfFixtureEntry>& entries, const VfOptions& options) {
  // The index file holds only the index at position 0, and the payload file starts directly with
  // the gap.
  VfImage image = build_vf_image(entries, options, true);
  truncate_new(ext_path);
  pwrite_all(ext_path, 0, image.index);
  truncate_new(dat_path);
  write_segments(dat_path, 0, image);
  return image;
}

}  // namespace brv::tools
