// Opening archives in their three layouts, companion and volume files, and entry reading
// (split volumes, CRC-32 checks, inflating and descrambling).
#include "brenvoria/archive/vf_archive.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "brenvoria/archive/descramble.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/bytes.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/utf8.h"
#include "file_io.h"

namespace brv::archive {

namespace {

namespace fs = std::filesystem;

// The extension of the final component without its dot ("" when there is none). The
// component rules ("." first, "..") match std::filesystem's.
std::string extension_of(const fs::path& p) {
  // The stem/extension split follows std::filesystem, so "a.b.dat" gives "dat" and ".bashrc" gives
  // "". The leading dot is cut off here.
  const std::string ext = p.filename().extension().native();
  return ext.empty() ? std::string() : ext.substr(1);
}

// A path holding a NUL is refused before the filesystem sees it. The error_code overload makes a
// missing or unreadable path return false instead of throwing.
bool is_regular(const fs::path& p) {
  if (base::path_has_nul(p)) return false;
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// The path is taken by value, so the caller's path is left as it was. replace_extension supplies
// the dot itself: "data/game.dat" with "001" becomes "data/game.001".
fs::path with_extension(fs::path p, std::string_view ext) {
  p.replace_extension(fs::path(std::string(ext)));
  return p;
}

// A whole ".ext" index file.
std::expected<Bytes, ArchiveError> read_whole(const fs::path& path) {
  // Read errors keep only their message. The bytes read are added to this thread's index-byte
  // counter, just as the file reader counts what it reads.
  auto bytes = base::read_file_capped(path);
  if (!bytes) return std::unexpected(ArchiveError::io(bytes.error().message()));
  detail::count_index_bytes(bytes->size());
  return std::move(*bytes);
}

}  // namespace

// The exact sibling name is tried first. Failing that, the parent directory is scanned for a name
// whose stem and extension match after lowering ASCII letters, so "game.ext" with "dat" finds
// "GAME.Dat". The first match in directory order wins.
std::optional<fs::path> resolve_volume_path(const fs::path& path, std::string_view extension) {
  const fs::path candidate = with_extension(path, extension);
  if (is_regular(candidate)) return candidate;
  // A bare file name has no parent to scan, so only the exact-name check applies to it.
  if (!path.has_filename() || !path.has_parent_path() || base::path_has_nul(path)) return std::nullopt;
  const std::string want_stem = base::to_ascii_lower(base::utf8_lossy(path.filename().stem().native()));
  const std::string want_ext = base::to_ascii_lower(base::utf8_lossy(extension));
  std::error_code ec;
  fs::directory_iterator it(path.parent_path(), ec);
  if (ec) return std::nullopt;
  // increment(ec) does not throw. An error part-way through the scan ends the search with nullopt
  // rather than a partial result.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path name = it->path().filename();
    // utf8_lossy lets names that are not valid UTF-8 still compare. Only ASCII letters are folded.
    if (base::to_ascii_lower(base::utf8_lossy(name.stem().native())) == want_stem &&
        base::to_ascii_lower(base::utf8_lossy(extension_of(name))) == want_ext) {
      return it->path();
    }
  }
  return std::nullopt;
}

// A sibling index counts only in the two spellings "ext" and "EXT", with no directory scan.
// Otherwise the file's first two bytes must equal format::kMagic.
bool is_vf_archive(const fs::path& path) {
  if (is_regular(with_extension(path, "ext")) || is_regular(with_extension(path, "EXT"))) return true;
  auto fd = detail::open_read(path);
  if (!fd) return false;
  std::array<std::uint8_t, 2> magic{};
  // A file shorter than two bytes fails the exact read and is not taken as an archive.
  if (!detail::pread_exact(*fd, path, 0, magic)) return false;
  return magic == format::kMagic;
}

namespace {

// How open() takes a path: by its extension and the files beside it.
struct OpenRoute {
  enum class Kind : std::uint8_t { Embedded, IndexFile, Companion, Plain } kind = Kind::Plain;
  // IndexFile: the ".dat" payload (none: the open fails); Companion: the ".ext" index.
  std::optional<fs::path> partner;
};

// The checks run in a fixed order: "exe"/"scr", then "ext", then a companion search, then plain.
// An extension that is invalid UTF-8, or the name "..", is cleared, so such paths skip the first
// two checks. "game.EXT" lowers to "ext" and takes IndexFile; "game.dat" finds "game.ext" and
// takes Companion.
OpenRoute open_route(const fs::path& path) {
  std::string ext = extension_of(path);
  if (!base::is_valid_utf8(ext) || path.filename() == "..") ext.clear();
  base::ascii_lower_in_place(ext);
  if (ext == "exe" || ext == "scr") return {OpenRoute::Kind::Embedded, std::nullopt};
  if (ext == "ext") return {OpenRoute::Kind::IndexFile, resolve_volume_path(path, "dat")};
  // Every other extension, including none, pays for a companion lookup that may scan the
  // directory.
  if (auto index = resolve_volume_path(path, "ext")) return {OpenRoute::Kind::Companion, std::move(index)};
  return {OpenRoute::Kind::Plain, std::nullopt};
}

// Any nonzero error from path_stamp makes the file unstampable.
std::optional<IndexStamp::File> file_stamp(const fs::path& path) {
  base::PathStamp meta = base::path_stamp(path);
  if (meta.error != 0) return std::nullopt;
  return IndexStamp::File{path, meta};
}

}  // namespace

// The path is stamped first and its partner second. If either cannot be stamped, no stamp is
// returned. An ".ext" without its ".dat" stamps only itself.
std::optional<IndexStamp> index_stamp(const fs::path& path) {
  const OpenRoute route = open_route(path);
  IndexStamp stamp;
  for (const auto* p : {&path, route.partner ? &*route.partner : nullptr}) {
    if (p == nullptr) continue;
    auto file = file_stamp(*p);
    if (!file) return std::nullopt;
    stamp.files.push_back(std::move(*file));
  }
  return stamp;
}

// For IndexFile the given path is the index and the partner is the payload. Companion swaps the
// two. Both read the whole index into memory, so its size bounds the per-entry tables.
std::expected<VfArchive, ArchiveError> VfArchive::open(const fs::path& path, IndexDepth depth) {
  const OpenRoute route = open_route(path);
  switch (route.kind) {
    case OpenRoute::Kind::Embedded:
      return open_embedded(path, depth);
    case OpenRoute::Kind::IndexFile: {
      if (!route.partner) {
        return std::unexpected(
            ArchiveError::invalid_format(path, "external .ext index requires paired .dat payload file"));
      }
      auto bytes = read_whole(path);
      if (!bytes) return std::unexpected(bytes.error());
      return read_index_from_buffer(*bytes, path, *route.partner, depth);
    }
    case OpenRoute::Kind::Companion: {
      auto bytes = read_whole(*route.partner);
      if (!bytes) return std::unexpected(bytes.error());
      return read_index_from_buffer(*bytes, *route.partner, path, depth);
    }
    case OpenRoute::Kind::Plain:
      break;
  }
  // The index starts at byte 0 of the file itself.
  return read_index(path, 0, ArchiveLayout::Plain, depth);
}

// The trailer's first four bytes hold the index offset, little-endian; bytes 4 and 5 must equal
// kTrailerTag. The offset must fall before the trailer starts.
std::expected<VfArchive, ArchiveError> VfArchive::open_embedded(const fs::path& path, IndexDepth depth) {
  auto fd = detail::open_read(path);
  if (!fd) return std::unexpected(fd.error());
  auto size = detail::file_size(*fd, path);
  if (!size) return std::unexpected(size.error());
  if (*size < format::kTrailerSize) return std::unexpected(ArchiveError::no_trailer(path));
  std::array<std::uint8_t, format::kTrailerSize> trailer{};
  if (auto r = detail::pread_exact(*fd, path, *size - format::kTrailerSize, trailer); !r) {
    return std::unexpected(r.error());
  }
  if (trailer[4] != format::kTrailerTag[0] || trailer[5] != format::kTrailerTag[1]) {
    return std::unexpected(ArchiveError::no_trailer(path));
  }
  const std::uint64_t offset = base::load_le32(trailer.data());
  if (offset >= *size - format::kTrailerSize) {
    return std::unexpected(ArchiveError::invalid_format(
        path, base::message("trailer offset {} out of range for file size {}", offset, *size)));
  }
  // The descriptor is closed because read_index opens the file again.
  fd->reset();
  return read_index(path, offset, ArchiveLayout::Appended, depth);
}

bool VfArchive::contains(std::string_view key) const { return find(key).has_value(); }

// find compares the key byte for byte with the keys built at open: lowered, normalised names. An
// uppercase key therefore misses.
std::expected<Bytes, ArchiveError> VfArchive::read(std::string_view key) const {
  const auto pos = find(key);
  if (!pos) return std::unexpected(ArchiveError::not_found(std::string(key)));
  return read_entry(*pos);
}

std::vector<VfsEntryInfo> VfArchive::list() const {
  return list_if([](std::string_view) { return true; });
}

// The filter sees each entry's key, but the result carries the entry's name. Entries come out in
// index order.
std::vector<VfsEntryInfo> VfArchive::list_if(const KeyFilter& keep) const {
  std::vector<VfsEntryInfo> out;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const VfEntry& e = entries_[i];
    if (keep(keys_[i])) out.push_back(VfsEntryInfo{e.size, std::string(e.name), name_, e.size});
  }
  return out;
}

// The stored bytes of an entry starting at absolute position `at`. Every file the entry
// touches is opened and measured before the buffer is allocated, so an index that claims more
// than the files hold fails as a short read instead of allocating its claim.
std::expected<Bytes, ArchiveError> VfArchive::read_stored(const VfEntry& entry, std::uint64_t at) const {
  // An empty entry opens no file at all.
  if (entry.size == 0) return Bytes{};
  struct Piece {
    base::UniqueFd fd;
    fs::path path;
    std::uint64_t pos;
    std::uint64_t len;
  };
  std::vector<Piece> pieces;
  // This guards at + size against wrapping before any file is measured.
  if (entry.size > UINT64_MAX - at) return std::unexpected(ArchiveError::short_read());
  // An appended payload lives in the one file, so the whole entry must fit inside it.
  if (layout_ == ArchiveLayout::Appended) {
    auto fd = detail::open_read(payload_path_);
    if (!fd) return std::unexpected(fd.error());
    auto size = detail::file_size(*fd, payload_path_);
    if (!size) return std::unexpected(size.error());
    if (at > *size || entry.size > *size - at) return std::unexpected(ArchiveError::short_read());
    pieces.push_back(Piece{std::move(*fd), payload_path_, at, entry.size});
  } else {
    // Otherwise the position is split across volumes of kVolumeSize bytes. Volume 0 is the payload
    // itself and volume k has the extension "{:03}". A position of 2*kVolumeSize + 10 reads from
    // the ".002" file at offset 10. A piece that reaches the end of a volume continues at offset 0
    // of the next.
    std::uint64_t pos = at;
    std::uint64_t left = entry.size;
    while (left != 0) {
      const std::uint64_t volume = pos / format::kVolumeSize;
      const std::uint64_t within = pos % format::kVolumeSize;
      const std::uint64_t n = std::min(format::kVolumeSize - within, left);
      fs::path file = payload_path_;
      if (volume != 0) {
        const std::string ext = base::message("{:03}", volume);
        // If no case-insensitive match exists, the plain name is opened, so the open error names
        // the file that was expected.
        file = resolve_volume_path(payload_path_, ext).value_or(with_extension(payload_path_, ext));
      }
      auto fd = detail::open_read(file);
      if (!fd) return std::unexpected(fd.error());
      auto size = detail::file_size(*fd, file);
      if (!size) return std::unexpected(size.error());
      if (within > *size || n > *size - within) return std::unexpected(ArchiveError::short_read());
      pieces.push_back(Piece{std::move(*fd), std::move(file), within, n});
      pos += n;
      left -= n;
    }
  }
  Bytes out(static_cast<std::size_t>(entry.size));
  std::size_t done = 0;
  for (const Piece& p : pieces) {
    auto r = detail::pread_exact(p.fd, p.path, p.pos, std::span(out.data() + done, static_cast<std::size_t>(p.len)));
    if (!r) return std::unexpected(r.error());
    done += static_cast<std::size_t>(p.len);
  }
  return out;
}

std::expected<Bytes, ArchiveError> VfArchive::read_entry(std::size_t position) const {
  if (position >= entries_.size()) return std::unexpected(ArchiveError::not_found(base::message("entry#{}", position)));
  const VfEntry& e = entries_[position];
  if (e.offset > UINT64_MAX - base_offset_) {
    return std::unexpected(ArchiveError::extract_failed(std::string(e.name), "entry offset overflow"));
  }
  // The index offset is relative to base_offset_: the trailer offset for appended archives, 0
  // otherwise.
  auto stored = read_stored(e, base_offset_ + e.offset);
  if (!stored) return std::unexpected(stored.error());

  // Unscrambled entries are checked on their stored bytes; scrambled ones on the decoded
  // bytes, or for code 2 on either.
  bool stored_crc_matches = false;
  // Checking stored bytes first reports corrupt zlib input as a CRC mismatch rather than an
  // inflate error. For code 2 the stored result is only remembered, because the decoded bytes may
  // match instead.
  if (e.has_crc && !e.scrambled) {
    const std::uint32_t got = entry_crc32(*stored);
    if (got != e.crc) {
      return std::unexpected(ArchiveError::extract_failed(
          std::string(e.name), base::message("stored CRC-32 mismatch: expected {:#010x}, got {:#010x}", e.crc, got)));
    }
  } else if (e.has_crc && e.compression == format::kCompScrambled) {
    stored_crc_matches = entry_crc32(*stored) == e.crc;
  }

  Bytes decoded;
  // compression is the flag clamped at kCompUnknown, so every unknown flag lands in default, whose
  // message gives the raw flag.
  switch (e.compression) {
    case format::kCompZlib: {
      // Empty zlib data decodes to empty without calling inflate.
      if (stored->empty()) break;
      auto r = inflate_entry(e.name, *stored);
      if (!r) return std::unexpected(r.error());
      decoded = std::move(*r);
      break;
    }
    case format::kCompStored:
      decoded = std::move(*stored);
      break;
    case format::kCompScrambled: {
      auto r = descramble_entry(e.name, *stored);
      if (!r) return std::unexpected(r.error());
      decoded = std::move(*r);
      break;
    }
    case format::kCompScrambledZlib: {
      auto r = descramble_entry(e.name, *stored);
      if (!r) return std::unexpected(r.error());
      if (r->empty()) break;
      // The stored copy is freed before inflating, so it is not held alongside the descrambled and
      // inflated buffers.
      stored->clear();
      stored->shrink_to_fit();
      auto z = inflate_entry(e.name, *r);
      if (!z) return std::unexpected(z.error());
      decoded = std::move(*z);
      break;
    }
    default:
      return std::unexpected(
          ArchiveError::extract_failed(std::string(e.name), base::message("unknown compression flag {}", e.compression_flag)));
  }

  // Code 2 passes if either the decoded or the stored bytes matched.
  if (e.has_crc && e.scrambled) {
    const std::uint32_t got = entry_crc32(decoded);
    if (got != e.crc && !(e.compression == format::kCompScrambled && stored_crc_matches)) {
      return std::unexpected(ArchiveError::extract_failed(
          std::string(e.name), base::message("uncompressed CRC-32 mismatch: expected {:#010x}, got {:#010x}", e.crc, got)));
    }
  }
  return decoded;
}

}  // namespace brv::archive
