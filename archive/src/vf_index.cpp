// The "vf" index reader: header, keyed name table, offsets, per-entry tables and the by-name
// map, from a file (index inside an archive or an executable) or from a whole index file in
// memory.
//
// Untrusted counts are never trusted for allocation: the entry vector reserves at most one
// slot per 4 bytes still present (each entry has at least its 4-byte name length), a name
// length or a table larger than the bytes left fails as a short read before anything is
// allocated for it.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "brenvoria/archive/names.h"
#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/base/bytes.h"
#include "brenvoria/base/message.h"
#include "file_io.h"

namespace brv::archive {

namespace {

namespace fs = std::filesystem;

// Index bytes held in memory.
class BufferInput {
 public:
  explicit BufferInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::expected<void, ArchiveError> read(std::span<std::uint8_t> out) {
    if (out.size() > remaining()) return std::unexpected(ArchiveError::short_read());
    if (out.empty()) return {};
    std::memcpy(out.data(), bytes_.data() + pos_, out.size());
    pos_ += out.size();
    return {};
  }
  std::expected<void, ArchiveError> skip(std::uint64_t n) {
    if (n > remaining()) return std::unexpected(ArchiveError::short_read());
    pos_ += static_cast<std::size_t>(n);
    return {};
  }
  [[nodiscard]] std::uint64_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// An index read from an open file through a read-ahead buffer.
class FileInput {
 public:
  FileInput(const base::UniqueFd& fd, const fs::path& path, std::uint64_t pos, std::uint64_t end)
      : fd_(fd), path_(path), pos_(pos), end_(std::max(pos, end)) {}

  std::expected<void, ArchiveError> read(std::span<std::uint8_t> out) {
    if (out.size() > remaining()) return std::unexpected(ArchiveError::short_read());
    std::size_t done = 0;
    while (done < out.size()) {
      if (buf_pos_ == buf_len_) {
        const std::size_t want = out.size() - done;
        if (want >= kBuffer) {
          // Large reads bypass the buffer.
          if (auto r = detail::pread_exact(fd_, path_, pos_, out.subspan(done)); !r) return r;
          pos_ += want;
          return {};
        }
        const std::size_t fill = static_cast<std::size_t>(std::min<std::uint64_t>(kBuffer, end_ - pos_));
        buf_.resize(kBuffer);
        if (auto r = detail::pread_exact(fd_, path_, pos_, std::span(buf_.data(), fill)); !r) return r;
        buf_pos_ = 0;
        buf_len_ = fill;
      }
      const std::size_t n = std::min(buf_len_ - buf_pos_, out.size() - done);
      std::memcpy(out.data() + done, buf_.data() + buf_pos_, n);
      buf_pos_ += n;
      pos_ += n;
      done += n;
    }
    return {};
  }
  std::expected<void, ArchiveError> skip(std::uint64_t n) {
    if (n > remaining()) return std::unexpected(ArchiveError::short_read());
    const std::uint64_t in_buf = std::min<std::uint64_t>(n, buf_len_ - buf_pos_);
    buf_pos_ += static_cast<std::size_t>(in_buf);
    if (n > in_buf) buf_pos_ = buf_len_ = 0;
    pos_ += n;
    return {};
  }
  // Bytes before the end of the file as measured when it was opened; the data stays
  // authoritative (a file that shrinks meanwhile fails as a short read).
  [[nodiscard]] std::uint64_t remaining() const { return end_ - pos_; }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;
  const base::UniqueFd& fd_;
  const fs::path& path_;
  std::uint64_t pos_;
  std::uint64_t end_;
  std::vector<std::uint8_t> buf_;
  std::size_t buf_pos_ = 0;
  std::size_t buf_len_ = 0;
};

template <class In>
std::expected<std::vector<std::uint8_t>, ArchiveError> read_table(In& in, std::uint64_t bytes) {
  if (bytes > in.remaining()) return std::unexpected(ArchiveError::short_read());
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes));
  if (auto r = in.read(out); !r) return std::unexpected(r.error());
  return out;
}

}  // namespace

struct VfArchive::Parsed {
  std::vector<VfEntry> entries;
  std::unordered_map<std::string, std::size_t> by_name;
  base::TextEncoding encoding = base::TextEncoding::ShiftJis;
};

namespace {

// region_end: the end of the index region when it is known up front (a whole index file);
// otherwise the first decoded offset.
template <class In>
std::expected<VfArchive::Parsed, ArchiveError> parse_index(In& in, const fs::path& index_path,
                                                           std::optional<std::uint64_t> region_end) {
  using Parsed = VfArchive::Parsed;
  std::array<std::uint8_t, format::kHeaderSize> header{};
  if (!in.read(header)) return std::unexpected(ArchiveError::invalid_format(index_path, "truncated vf header"));
  if (header[0] != format::kMagic[0] || header[1] != format::kMagic[1]) {
    return std::unexpected(ArchiveError::invalid_format(
        index_path, base::message("invalid vf magic: [{}, {}]", header[0], header[1])));
  }
  const std::uint32_t version = base::load_le32(header.data() + 2);
  const std::uint32_t count = base::load_le32(header.data() + 6);
  const bool keyed = version >= format::kFirstKeyedVersion;
  const bool wide = version >= format::kFirstWideVersion;

  // Name table; the keystream runs across all names and skips the length fields.
  std::vector<std::string> raw;
  raw.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.remaining() / 4)));
  std::uint64_t name_table_bytes = 0;
  std::uint8_t key = format::kNameKeyInit;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::array<std::uint8_t, 4> len_bytes{};
    if (auto r = in.read(len_bytes); !r) return std::unexpected(r.error());
    const std::uint32_t len = base::load_le32(len_bytes.data());
    if (len > in.remaining()) return std::unexpected(ArchiveError::short_read());
    std::string name(len, '\0');
    if (auto r = in.read(std::span(reinterpret_cast<std::uint8_t*>(name.data()), name.size())); !r) {
      return std::unexpected(r.error());
    }
    if (keyed) {
      for (char& c : name) {
        key = static_cast<std::uint8_t>(format::kNameKeyMul * key + format::kNameKeyAdd);
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ key);
      }
    }
    name_table_bytes += 4 + static_cast<std::uint64_t>(len);
    raw.push_back(std::move(name));
  }

  // Offsets.
  const std::uint64_t width = wide ? 8 : 4;
  const std::uint64_t offset_count = static_cast<std::uint64_t>(count) + 1;
  if (offset_count * width > in.remaining()) return std::unexpected(ArchiveError::short_read());
  std::vector<std::uint64_t> offsets(static_cast<std::size_t>(offset_count));
  {
    std::uint32_t state = format::kOffsetKeyInit;
    std::array<std::uint8_t, 8 * 1024> buf{};
    const std::size_t per_block = buf.size() / width;
    for (std::size_t done = 0; done < offsets.size();) {
      const std::size_t n = std::min(per_block, offsets.size() - done);
      if (auto r = in.read(std::span(buf.data(), n * width)); !r) return std::unexpected(r.error());
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t v = wide ? base::load_le64(buf.data() + i * 8) : base::load_le32(buf.data() + i * 4);
        if (keyed) {
          state = format::kOffsetKeyMul * state + format::kOffsetKeyAdd;
          if (wide) {
            v ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(state)));
          } else {
            v ^= state;
          }
        }
        offsets[done + i] = v;
      }
      done += n;
    }
  }

  // Per-entry tables, sized by the room between the offset table and the region end.
  std::vector<std::uint8_t> flags, crcs, scramble;
  bool has_crc = false;
  if (wide) {
    auto f = read_table(in, count);
    if (!f) return std::unexpected(f.error());
    flags = std::move(*f);
    const std::uint64_t end = region_end ? *region_end : offsets[0];
    const std::uint64_t used = format::kHeaderSize + name_table_bytes + 8 * offset_count;
    const std::uint64_t room = end > used ? end - used : 0;
    const std::uint64_t n = count;
    if (room >= 9 * n) {
      if (n * 4 > in.remaining()) return std::unexpected(ArchiveError::short_read());
      if (auto r = in.skip(n * 4); !r) return std::unexpected(r.error());  // reserved, unused
      auto c = read_table(in, n * 4);
      if (!c) return std::unexpected(c.error());
      crcs = std::move(*c);
      has_crc = true;
      if (version != format::kNoScrambleTableVersion && room >= 10 * n) {
        auto s = read_table(in, n);
        if (!s) return std::unexpected(s.error());
        scramble = std::move(*s);
      }
    }
  }

  Parsed parsed;
  parsed.encoding = base::detect_name_encoding(std::span<const std::string>(raw));
  parsed.entries.reserve(raw.size());
  parsed.by_name.reserve(raw.size());
  for (std::uint32_t i = 0; i < count; ++i) {
    VfEntry e;
    e.name = normalize_vfs_path(base::decode_entry_name(raw[i], parsed.encoding));
    const std::uint64_t start = offsets[i];
    const std::uint64_t stop = offsets[i + 1];
    if (stop < start) {
      return std::unexpected(ArchiveError::invalid_format(
          index_path, base::message("invalid negative entry size for '{}': start={}, end={}", e.name, start, stop)));
    }
    e.offset = start;
    e.size = stop - start;
    e.has_crc = has_crc;
    if (has_crc) e.crc = base::load_le32(crcs.data() + static_cast<std::size_t>(i) * 4);
    e.compression_flag = wide ? flags[i] : format::kCompStored;
    e.compression = std::min(e.compression_flag, format::kCompUnknown);
    e.scrambled = !scramble.empty() && scramble[i] != 0;
    parsed.by_name.try_emplace(lookup_key(e.name), parsed.entries.size());
    parsed.entries.push_back(std::move(e));
  }
  return parsed;
}

}  // namespace

VfArchive VfArchive::from_parsed(Parsed&& parsed, const fs::path& index_path, const fs::path& payload_path,
                                 std::uint64_t base_offset, ArchiveLayout layout) {
  VfArchive a;
  a.name_ = path_text(payload_path);
  a.index_path_ = index_path;
  a.payload_path_ = payload_path;
  a.entries_ = std::move(parsed.entries);
  a.by_name_ = std::move(parsed.by_name);
  a.base_offset_ = base_offset;
  a.layout_ = layout;
  a.name_encoding_ = parsed.encoding;
  return a;
}

std::expected<VfArchive, ArchiveError> VfArchive::read_index(const fs::path& file, std::uint64_t base_offset,
                                                             ArchiveLayout layout) {
  auto fd = detail::open_read(file);
  if (!fd) return std::unexpected(fd.error());
  // A file whose size cannot be taken, or that is no regular file, reads as empty: the
  // header read then fails as a truncated header.
  std::uint64_t size = 0;
  if (auto s = detail::file_size(*fd, file)) size = *s;
  FileInput in(*fd, file, base_offset, size);
  auto parsed = parse_index(in, file, std::nullopt);
  if (!parsed) return std::unexpected(parsed.error());
  return from_parsed(std::move(*parsed), file, file, base_offset, layout);
}

std::expected<VfArchive, ArchiveError> VfArchive::read_index_from_buffer(std::span<const std::uint8_t> index,
                                                                         const fs::path& index_path,
                                                                         const fs::path& payload_path) {
  BufferInput in(index);
  auto parsed = parse_index(in, index_path, static_cast<std::uint64_t>(index.size()));
  if (!parsed) return std::unexpected(parsed.error());
  return from_parsed(std::move(*parsed), index_path, payload_path, 0, ArchiveLayout::ExternalIndex);
}

}  // namespace brv::archive
