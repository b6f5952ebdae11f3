// The "vf" index reader: header, keyed name table, offsets, per-entry tables and the by-name
// map, from a file (index inside an archive or an executable) or from a whole index file in
// memory.
//
// Untrusted counts are never trusted for allocation: the name-end list reserves at most one
// slot per 4 bytes still present (each entry has at least its 4-byte name length), the
// per-entry records are made only once every name was read, and a name length or a table
// larger than the bytes left fails as a short read before anything is allocated for it.
//
// Opening allocates nothing per entry in the common case: the names are read into one buffer,
// names and keys are written back to back into one string, the entries into one vector, and
// the keys into one open-addressing table built at its final size.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenvoria/archive/names.h"
#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/base/ascii.h"
#include "brenvoria/base/bytes.h"
#include "brenvoria/base/message.h"
#include "brenvoria/base/num.h"
#include "brenvoria/base/unicode.h"
#include "file_io.h"

namespace brv::archive {

namespace {

thread_local std::uint64_t t_index_bytes_read = 0;

}  // namespace

void detail::count_index_bytes(std::uint64_t bytes) noexcept { t_index_bytes_read += bytes; }

std::uint64_t index_bytes_read_on_this_thread() noexcept { return t_index_bytes_read; }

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
  void expect(std::uint64_t) {}
  void release() {}
  [[nodiscard]] std::uint64_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// An index read from an open file into one buffer that holds every byte read so far, in as few
// reads as the parser's expectations allow: the first read takes kIndexFirstRead bytes (the
// whole index of a small archive); once the header is known the parser says how many bytes it
// expects, and the next miss reads all of them at once. A miss beyond every expectation reads
// at least half again what the buffer holds, so the number of reads stays small.
class FileInput {
 public:
  FileInput(const base::UniqueFd& fd, const fs::path& path, std::uint64_t pos, std::uint64_t end)
      : fd_(fd), path_(path), start_(pos), size_(std::max(pos, end) - pos) {}

  std::expected<void, ArchiveError> read(std::span<std::uint8_t> out) {
    if (out.size() > remaining()) return std::unexpected(ArchiveError::short_read());
    if (out.empty()) return {};
    if (auto r = ensure(out.size()); !r) return r;
    std::memcpy(out.data(), buf_.get() + pos_, out.size());
    pos_ += out.size();
    return {};
  }
  std::expected<void, ArchiveError> skip(std::uint64_t n) {
    if (n > remaining()) return std::unexpected(ArchiveError::short_read());
    pos_ += n;
    return {};
  }
  // About `bytes` more bytes are expected from the current position on.
  void expect(std::uint64_t bytes) { want_end_ = pos_ + std::min(bytes, remaining()); }
  // Frees the buffer once nothing more will be read.
  void release() {
    buf_.reset();
    have_ = 0;
    pos_ = size_;
  }
  // Bytes before the end of the file as measured when it was opened; the data stays
  // authoritative (a file that shrinks meanwhile fails as a short read).
  [[nodiscard]] std::uint64_t remaining() const { return size_ - pos_; }

 private:
  static constexpr std::uint64_t kIndexFirstRead = 64 * 1024;
  // The most one read takes beyond the bytes asked for on the strength of an expectation, so an
  // entry count made up in a header cannot make the reader load a whole large file at once.
  static constexpr std::uint64_t kMaxIndexReadAhead = 64 * 1024 * 1024;

  // Makes the buffer hold n bytes from the current position (n <= remaining()).
  std::expected<void, ArchiveError> ensure(std::size_t n) {
    const std::uint64_t need = pos_ + n;
    if (need <= have_) return {};
    // Within the expectation the read ends where the index is expected to end, so the entry
    // data behind it is not read; beyond it the buffer grows by half again.
    const std::uint64_t expected = std::min(want_end_, need + kMaxIndexReadAhead);
    const std::uint64_t grow = std::max(kIndexFirstRead, have_ / 2);
    const std::uint64_t target = std::min(size_, expected >= need ? expected : std::max(need, have_ + grow));
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(target));
    if (have_ > 0) std::memcpy(bigger.get(), buf_.get(), static_cast<std::size_t>(have_));
    const std::span<std::uint8_t> tail(bigger.get() + have_, static_cast<std::size_t>(target - have_));
    if (auto r = detail::pread_exact(fd_, path_, start_ + have_, tail); !r) return r;
    detail::count_index_bytes(tail.size());
    buf_ = std::move(bigger);
    have_ = target;
    return {};
  }

  const base::UniqueFd& fd_;
  const fs::path& path_;
  std::uint64_t start_;
  std::uint64_t size_;
  std::uint64_t pos_ = 0;
  std::uint64_t have_ = 0;
  std::uint64_t want_end_ = 0;
  std::unique_ptr<std::uint8_t[]> buf_;
};

// The name length the index reader expects before it has seen any name; afterwards it expects
// the average so far, updated every kExpectEvery names.
constexpr std::uint64_t kExpectedNameBytes = 32;
constexpr std::uint32_t kExpectEvery = 256;
// The most the name buffer reserves up front: an entry count made up in a header cannot make the
// reader claim memory for names it does not hold; a larger table grows the buffer as it goes.
constexpr std::uint64_t kMaxNameReserve = 64 * 1024 * 1024;

std::size_t key_hash(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

// Slots for the keys, at most half full: a power of two of at least 2 * count. Each key's hash
// is kept while the table is built, so a slot taken by another key is passed over on its hash
// rather than by comparing the two keys' bytes (which lie all over the name text).
std::vector<std::uint32_t> build_key_table(std::span<const std::string_view> keys, std::uint32_t no_entry) {
  std::size_t slots = 2;
  while (slots < 2 * keys.size()) slots *= 2;
  std::vector<std::size_t> hashes;
  hashes.reserve(keys.size());
  for (const std::string_view key : keys) hashes.push_back(key_hash(key));
  std::vector<std::uint32_t> table(slots, no_entry);
  const std::size_t mask = slots - 1;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t hash = hashes[i];
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t held = table[at];
      if (held == no_entry) {
        table[at] = static_cast<std::uint32_t>(i);
        break;
      }
      if (hashes[held] == hash && keys[held] == keys[i]) break;  // the first entry of a key keeps it
    }
  }
  return table;
}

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
  std::shared_ptr<const std::string> names;
  std::vector<std::string_view> keys;
  std::vector<std::uint32_t> key_table;
  base::TextEncoding encoding = base::TextEncoding::ShiftJis;
};

namespace {

// region_end: the end of the index region when it is known up front (a whole index file);
// otherwise the first decoded offset.
template <class In>
std::expected<VfArchive::Parsed, ArchiveError> parse_index(In& in, const fs::path& index_path,
                                                           std::optional<std::uint64_t> region_end, IndexDepth depth) {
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

  const std::uint64_t width = wide ? 8 : 4;
  // What the rest of the index takes when the names that are left have `name_bytes` bytes each:
  // the file reader reads that much at its next miss.
  const auto expect_rest = [&](std::uint64_t names_left, std::uint64_t name_bytes) {
    const std::uint64_t tables = wide ? 10 * static_cast<std::uint64_t>(count) : 0;
    const std::uint64_t names_rest =
        base::checked_mul(static_cast<std::size_t>(names_left), static_cast<std::size_t>(4 + name_bytes))
            .value_or(SIZE_MAX);
    in.expect(base::saturating_add(names_rest, (static_cast<std::uint64_t>(count) + 1) * width + tables));
  };
  expect_rest(count, kExpectedNameBytes);

  // Name table, copied back to back into one buffer; the keystream runs across all names and
  // skips the length fields.
  // The name bytes are reserved at the expected length per name (never beyond the bytes
  // present, nor kMaxNameReserve), so a typical table fills them without the copies of a
  // growing string.
  std::string raw;
  raw.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(
      {base::checked_mul(static_cast<std::size_t>(count), static_cast<std::size_t>(kExpectedNameBytes))
           .value_or(SIZE_MAX),
       in.remaining(), kMaxNameReserve})));
  std::vector<std::uint64_t> raw_ends;
  raw_ends.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, in.remaining() / 4)));
  std::uint8_t key = format::kNameKeyInit;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i % kExpectEvery == 0 && i > 0) expect_rest(count - i, (raw.size() + i - 1) / i);
    std::array<std::uint8_t, 4> len_bytes{};
    if (auto r = in.read(len_bytes); !r) return std::unexpected(r.error());
    const std::uint32_t len = base::load_le32(len_bytes.data());
    if (len > in.remaining()) return std::unexpected(ArchiveError::short_read());
    const std::size_t at = raw.size();
    raw.resize(at + len);
    char* const name = raw.data() + at;
    if (auto r = in.read(std::span(reinterpret_cast<std::uint8_t*>(name), len)); !r) {
      return std::unexpected(r.error());
    }
    if (keyed) {
      for (std::uint32_t j = 0; j < len; ++j) {
        key = static_cast<std::uint8_t>(format::kNameKeyMul * key + format::kNameKeyAdd);
        name[j] = static_cast<char>(static_cast<std::uint8_t>(name[j]) ^ key);
      }
    }
    raw_ends.push_back(raw.size());
  }
  const std::uint64_t name_table_bytes = 4 * static_cast<std::uint64_t>(count) + raw.size();
  in.expect(static_cast<std::uint64_t>(count + 1ull) * width + (wide ? count : 0));  // offsets and flags

  // Offsets.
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
    const bool has_scramble = version != format::kNoScrambleTableVersion && room >= 10 * n;
    in.expect(room >= 9 * n ? (has_scramble ? 9 * n : 8 * n) : 0);  // exactly the tables read below
    if (room >= 9 * n) {
      if (n * 4 > in.remaining()) return std::unexpected(ArchiveError::short_read());
      if (auto r = in.skip(n * 4); !r) return std::unexpected(r.error());  // reserved, unused
      auto c = read_table(in, n * 4);
      if (!c) return std::unexpected(c.error());
      crcs = std::move(*c);
      has_crc = true;
      if (has_scramble) {
        auto s = read_table(in, n);
        if (!s) return std::unexpected(s.error());
        scramble = std::move(*s);
      }
    }
  }

  // Every index byte has been read: the reader's buffer goes before the entries are built.
  in.release();
  std::vector<std::string_view> raw_names(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint64_t begin = i == 0 ? 0 : raw_ends[i - 1];
    raw_names[i] = std::string_view(raw).substr(begin, raw_ends[i] - begin);
  }
  raw_ends = {};
  const auto negative_size = [&](std::string_view name, std::uint64_t start, std::uint64_t stop) {
    return ArchiveError::invalid_format(
        index_path, base::message("invalid negative entry size for '{}': start={}, end={}", name, start, stop));
  };
  if (depth == IndexDepth::ChecksOnly) {
    // The one check left needs no names; the failing entry's name is decoded for its message.
    for (std::uint32_t i = 0; i < count; ++i) {
      if (offsets[i + 1] >= offsets[i]) continue;
      const base::TextEncoding encoding = base::detect_name_encoding(std::span<const std::string_view>(raw_names));
      return std::unexpected(
          negative_size(normalize_vfs_path(base::decode_entry_name(raw_names[i], encoding)), offsets[i], offsets[i + 1]));
    }
    return Parsed{};
  }
  Parsed parsed;
  parsed.encoding = base::detect_name_encoding(std::span<const std::string_view>(raw_names));

  // Names and keys go back to back into one string; an ASCII name is normalised in place and is
  // its own key when it has no capital letter. Spans are kept as positions until the string is
  // complete, as it may grow meanwhile.
  struct Span {
    std::size_t at;
    std::size_t len;
  };
  std::vector<Span> name_spans(count);
  std::vector<Span> key_spans(count);
  auto names = std::make_shared<std::string>();
  std::string& text = *names;
  text.reserve(raw.size() + raw.size() / 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string_view r = raw_names[i];
    const std::string_view cut = r.substr(0, r.find('\0'));
    // ASCII bytes decode to themselves in every name encoding, and the bytes before the first
    // NUL are all the decoder keeps of a name that does not start with a UTF-16 byte-order mark
    // (which is not ASCII).
    if (is_ascii_name(cut)) {
      const std::size_t at = text.size();
      text.resize(at + cut.size());
      const std::size_t len = normalize_ascii_path(cut, text.data() + at, false);
      text.resize(at + len);
      name_spans[i] = {at, len};
      const std::string_view n(text.data() + at, len);
      if (std::none_of(n.begin(), n.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        key_spans[i] = name_spans[i];
        continue;
      }
      const std::size_t key_at = text.size();
      text.resize(key_at + len);
      for (std::size_t j = 0; j < len; ++j) text[key_at + j] = base::ascii_lower(text[at + j]);
      key_spans[i] = {key_at, len};
      continue;
    }
    const std::string name = normalize_vfs_path(base::decode_entry_name(r, parsed.encoding));
    name_spans[i] = {text.size(), name.size()};
    text.append(name);
    const std::string lowered = base::to_lower_full(name);
    key_spans[i] = {text.size(), lowered.size()};
    text.append(lowered);
  }
  parsed.names = names;
  const auto view = [&](Span s) { return std::string_view(text).substr(s.at, s.len); };

  // Each record is written once, in place (no default-filled vector written over).
  parsed.entries.reserve(count);
  parsed.keys.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    VfEntry& e = parsed.entries.emplace_back();
    e.name = view(name_spans[i]);
    const std::uint64_t start = offsets[i];
    const std::uint64_t stop = offsets[i + 1];
    if (stop < start) return std::unexpected(negative_size(e.name, start, stop));
    e.offset = start;
    e.size = stop - start;
    e.has_crc = has_crc;
    if (has_crc) e.crc = base::load_le32(crcs.data() + static_cast<std::size_t>(i) * 4);
    e.compression_flag = wide ? flags[i] : format::kCompStored;
    e.compression = std::min(e.compression_flag, format::kCompUnknown);
    e.scrambled = !scramble.empty() && scramble[i] != 0;
    parsed.keys.push_back(view(key_spans[i]));
  }
  parsed.key_table = build_key_table(parsed.keys, VfArchive::kNoEntry);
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
  a.names_ = std::move(parsed.names);
  a.keys_ = std::move(parsed.keys);
  a.key_table_ = std::move(parsed.key_table);
  a.base_offset_ = base_offset;
  a.layout_ = layout;
  a.name_encoding_ = parsed.encoding;
  return a;
}

std::optional<std::size_t> VfArchive::find(std::string_view key) const {
  if (key_table_.empty()) return std::nullopt;
  const std::size_t mask = key_table_.size() - 1;
  for (std::size_t at = key_hash(key) & mask;; at = (at + 1) & mask) {
    const std::uint32_t entry = key_table_[at];
    if (entry == kNoEntry) return std::nullopt;
    if (keys_[entry] == key) return entry;
  }
}

std::expected<VfArchive, ArchiveError> VfArchive::read_index(const fs::path& file, std::uint64_t base_offset,
                                                             ArchiveLayout layout, IndexDepth depth) {
  auto fd = detail::open_read(file);
  if (!fd) return std::unexpected(fd.error());
  // A file whose size cannot be taken, or that is no regular file, reads as empty: the
  // header read then fails as a truncated header.
  std::uint64_t size = 0;
  if (auto s = detail::file_size(*fd, file)) size = *s;
  FileInput in(*fd, file, base_offset, size);
  auto parsed = parse_index(in, file, std::nullopt, depth);
  if (!parsed) return std::unexpected(parsed.error());
  return from_parsed(std::move(*parsed), file, file, base_offset, layout);
}

std::expected<VfArchive, ArchiveError> VfArchive::read_index_from_buffer(std::span<const std::uint8_t> index,
                                                                         const fs::path& index_path,
                                                                         const fs::path& payload_path,
                                                                         IndexDepth depth) {
  BufferInput in(index);
  auto parsed = parse_index(in, index_path, static_cast<std::uint64_t>(index.size()), depth);
  if (!parsed) return std::unexpected(parsed.error());
  return from_parsed(std::move(*parsed), index_path, payload_path, 0, ArchiveLayout::ExternalIndex);
}

}  // namespace brv::archive
