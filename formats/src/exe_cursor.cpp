// Cursor resources of Windows executables: candidate choice, PE headers, the resource tree and
// the cursor group, cursor image and animated cursor resources.
#include "brenvoria/formats/exe_cursor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/file.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/formats/cursor_file.h"
#include "brenvoria/formats/image.h"

namespace brv::formats {

namespace {

// Compared with the first eight bytes of a cursor image resource to choose the PNG decoder over
// the cursor bitmap decoder.
constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// Executables larger than this are not considered: game executables are a few megabytes.
constexpr std::uint64_t kMaxExeBytes = 64ull * 1024 * 1024;
// Resource data entries larger than this are ignored: a cursor image is a few kilobytes.
constexpr std::uint32_t kMaxPeResourceBytes = 4 * 1024 * 1024;
// Entries read from one resource directory: real directories list a few dozen resources.
constexpr std::uint32_t kMaxResourceDirEntries = 512;
// Section headers read: older Windows loaders refuse more than 96 sections.
constexpr std::uint32_t kMaxSections = 96;
// Entries of one cursor group looked at: a group holds one image per size and colour depth.
constexpr std::uint32_t kMaxGroupEntries = 64;
// Levels of the resource tree followed: a real tree has three (type, name, language).
constexpr std::uint32_t kMaxWalkDepth = 4;

// True when n bytes starting at at lie inside b. Checking at first and then comparing n with size
// minus at avoids the overflow that at + n could hit, so at = size with n = 0 is accepted and at =
// size + 1 is not.
bool fits(std::span<const std::uint8_t> b, std::uint64_t at, std::uint64_t n) noexcept {
  return at <= b.size() && n <= b.size() - at;
}
// Little-endian reads with no bounds check of their own: callers must confirm the bytes with fits
// first.
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) noexcept {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) noexcept {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// The walk's memory: the budget of directory reads left and the (directory, depth) pairs that
// are known to hold no data. Answering such a pair again with none is what the walk itself
// would answer, so the result does not change.
struct WalkState {
  // Every walk of one load shares this state, so directory reads across the whole executable are
  // capped together rather than per resource.
  std::uint32_t budget = base::limits::kMaxPeDirectoryVisits;
  std::set<std::pair<std::uint32_t, std::uint32_t>> empty;
};

// Depth-first search for the first data entry under offset. An offset with the high bit set names
// a subdirectory relative to root; any other offset names a data entry. Returns that entry's
// bytes, or none when the depth, the budget or a bound check fails.
std::optional<std::span<const std::uint8_t>> walk(std::span<const std::uint8_t> bytes, std::uint32_t root,
                                                  std::span<const PeSection> sections, std::uint32_t offset,
                                                  std::uint32_t depth, WalkState& state) {
  if (depth > kMaxWalkDepth) return std::nullopt;
  if ((offset & 0x8000'0000u) != 0) {
    const std::uint32_t rel = offset & 0x7FFF'FFFFu;
    // A pair already found empty at this depth is answered without spending budget, which keeps
    // repeated or looping directory references cheap.
    if (state.empty.contains({rel, depth})) return std::nullopt;
    if (state.budget == 0) return std::nullopt;
    --state.budget;
    const auto entries = read_pe_resource_dir(root, bytes, rel);
    if (!entries) return std::nullopt;
    for (const ResourceDirEntry& e : *entries) {
      if (auto found = walk(bytes, root, sections, e.offset, depth + 1, state)) return found;
    }
    // The budget never grows, so a non-zero budget here means the search below was never cut short
    // by it. Only then is the directory recorded as holding no reachable data at this depth.
    if (state.budget > 0) state.empty.insert({rel, depth});
    return std::nullopt;
  }
  // A data entry is eight bytes at root plus offset: the data's RVA, then its size.
  const std::uint64_t f = std::uint64_t{root} + offset;
  if (!fits(bytes, f, 8)) return std::nullopt;
  const std::uint32_t rva = le32(bytes, static_cast<std::size_t>(f));
  const std::uint32_t size = le32(bytes, static_cast<std::size_t>(f) + 4);
  // Empty entries and entries above the size cap are treated like missing ones.
  if (size < 1 || size > kMaxPeResourceBytes) return std::nullopt;
  const auto at = rva_to_file_offset(sections, rva);
  if (!at || !fits(bytes, *at, size)) return std::nullopt;
  return bytes.subspan(*at, size);
}

bool is_png(std::span<const std::uint8_t> b) noexcept {
  return b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0;
}

// The first entry of a cursor group that decodes, as one frame.
std::optional<CursorFrame> decode_group(std::span<const std::uint8_t> group,
                                        const std::map<std::uint32_t, std::span<const std::uint8_t>>& images) {
  // The six-byte group header must hold 0 and 2 in its first two fields and a non-zero entry
  // count; anything else is not read as a cursor group.
  if (group.size() < 6 || le16(group, 0) != 0 || le16(group, 2) != 2 || le16(group, 4) == 0) return std::nullopt;
  const std::uint32_t count = std::min<std::uint32_t>(le16(group, 4), kMaxGroupEntries);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entries follow the header at 14 bytes each. If the count claims more entries than the bytes
    // hold, the loop stops after the last whole entry.
    const std::size_t at = 6 + std::size_t{i} * 14;
    if (!fits(group, at, 14)) break;
    const std::uint32_t width = le16(group, at);
    const std::uint32_t stored_height = le16(group, at + 2);
    // Heights of 2 or more are halved before decoding, so a stored 64 gives 32; 0 and 1 pass
    // through unchanged.
    const std::uint32_t height = stored_height >= 2 ? stored_height / 2 : stored_height;
    const std::uint32_t id = le16(group, at + 12);
    const auto it = images.find(id);
    // An image resource starts with two 16-bit hotspot values, followed by the image. Fewer than 6
    // bytes leaves nothing to decode. An entry that fails any step is skipped in favour of the
    // next one.
    if (it == images.end() || it->second.size() < 6) continue;
    const auto image_bytes = it->second.subspan(4);
    const std::uint16_t hx = le16(it->second, 0);
    const std::uint16_t hy = le16(it->second, 2);
    auto image = is_png(image_bytes) ? decode_standard_image(image_bytes, "png")
                                     : decode_cursor_dib(image_bytes, width, height);
    if (!image) continue;
    if (auto frame = cursor_frame_from_image(std::move(*image), hx, hy)) return frame;
  }
  return std::nullopt;
}

// A group or animated cursor resource found in the tree: whether its name is a numeric id, the
// name value, and its data bytes.
struct Found {
  bool numeric;
  std::uint32_t id;
  std::span<const std::uint8_t> data;
};

}  // namespace

// Maps an RVA to a file offset through the first section whose range holds it and whose raw data
// covers it. Take a section at virtual address 0x1000 with raw offset 0x400 and raw size 0x200:
// RVA 0x1010 maps to 0x410, while RVA 0x1300 lies past the raw data, so the search moves on.
std::optional<std::uint32_t> rva_to_file_offset(std::span<const PeSection> sections, std::uint32_t rva) {
  for (const PeSection& s : sections) {
    const std::uint32_t extent = std::max(s.virtual_size, s.raw_size);
    // The end is capped at the 32-bit range, so a section near the top of the address space can't
    // wrap around.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{s.virtual_address} + extent, 0xFFFF'FFFFu);
    if (s.virtual_address <= rva && rva < end && rva - s.virtual_address < s.raw_size) {
      const std::uint64_t off = std::uint64_t{s.raw_offset} + (rva - s.virtual_address);
      // An offset past 32 bits can't be returned, so it yields none.
      if (off > 0xFFFF'FFFFu) return std::nullopt;
      return static_cast<std::uint32_t>(off);
    }
  }
  return std::nullopt;
}

// Reads the directory at root plus relative. It has a 16-byte header whose two 16-bit counts at
// bytes 12 and 14 add up to the entry count, capped at kMaxResourceDirEntries, followed by
// eight-byte entries (name or id, then offset). With counts 3 and 5, eight entries are read from
// the 64 bytes after the header.
std::optional<std::vector<ResourceDirEntry>> read_pe_resource_dir(std::uint32_t root,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::uint32_t relative) {
  const std::uint64_t d = std::uint64_t{root} + relative;
  if (d > 0xFFFF'FFFFu || !fits(bytes, d, 16)) return std::nullopt;
  const std::size_t at = static_cast<std::size_t>(d);
  const std::uint32_t count =
      std::min<std::uint32_t>(std::uint32_t{le16(bytes, at + 12)} + le16(bytes, at + 14), kMaxResourceDirEntries);
  // If the capped entry table does not fit, the whole directory is refused rather than read in
  // part.
  if (!fits(bytes, d + 16, std::uint64_t{count} * 8)) return std::nullopt;
  std::vector<ResourceDirEntry> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t e = at + 16 + std::size_t{i} * 8;
    out.push_back(ResourceDirEntry{le32(bytes, e), le32(bytes, e + 4)});
  }
  return out;
}

// Each call starts with a fresh budget and no remembered empty directories.
std::optional<std::span<const std::uint8_t>> walk_pe_resources(std::span<const std::uint8_t> bytes, std::uint32_t root,
                                                               std::span<const PeSection> sections,
                                                               std::uint32_t offset, std::uint32_t depth) {
  WalkState state;
  return walk(bytes, root, sections, offset, depth, state);
}

// Checks the headers, then gathers cursor images, groups and animated cursors. It returns the
// decoded group cursors first, then the animated ones, each in directory order. Any header failure
// gives an empty list.
std::vector<ExeCursor> load_exe_cursors(std::span<const std::uint8_t> bytes) {
  std::vector<ExeCursor> out;
  if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return out;
  // The 32-bit value at 0x3C gives the offset of the signature; fits is checked before anything
  // past it is read.
  const std::uint32_t e = le32(bytes, 0x3C);
  if (!fits(bytes, e, 4) || std::memcmp(bytes.data() + e, "PE\0\0", 4) != 0 || !fits(bytes, e, 26)) return out;
  const std::uint16_t sections_count = le16(bytes, e + 6);
  const std::uint16_t opt_size = le16(bytes, e + 20);
  // One of two magic values places the resource directory entry at a fixed distance from the
  // signature; any other value stops the load.
  const std::uint16_t magic = le16(bytes, e + 24);
  std::uint64_t dir_at = 0;
  if (magic == 0x10B) dir_at = std::uint64_t{e} + 136;
  else if (magic == 0x20B) dir_at = std::uint64_t{e} + 152;
  else return out;
  // The directory entry must lie inside the optional header size the file declares, not just
  // inside the file.
  if (dir_at + 8 > std::uint64_t{e} + 24 + opt_size || !fits(bytes, dir_at, 8)) return out;
  const std::uint32_t res_rva = le32(bytes, static_cast<std::size_t>(dir_at));
  const std::uint32_t res_size = le32(bytes, static_cast<std::size_t>(dir_at) + 4);
  if (res_rva == 0 || res_size == 0) return out;

  std::vector<PeSection> sections;
  // Section rows follow the optional header at 40 bytes each; a truncated table keeps the rows
  // that fit.
  const std::uint64_t table = std::uint64_t{e} + 24 + opt_size;
  for (std::uint32_t i = 0; i < std::min<std::uint32_t>(sections_count, kMaxSections); ++i) {
    const std::uint64_t row = table + std::uint64_t{i} * 40;
    if (!fits(bytes, row, 40)) break;
    const std::size_t r = static_cast<std::size_t>(row);
    sections.push_back(PeSection{le32(bytes, r + 12), le32(bytes, r + 8), le32(bytes, r + 20), le32(bytes, r + 16)});
  }
  const auto root = rva_to_file_offset(sections, res_rva);
  if (!root) return out;
  const auto types = read_pe_resource_dir(*root, bytes, 0);
  if (!types) return out;

  WalkState state;
  std::map<std::uint32_t, std::span<const std::uint8_t>> images;
  std::vector<Found> groups;
  std::vector<Found> animated;
  for (const ResourceDirEntry& type : *types) {
    // Only numbered types that point at a subdirectory are looked at, and of those only 1 (images,
    // keyed by id), 12 (groups) and 21 (animated cursors).
    if ((type.name_or_id & 0x8000'0000u) != 0 || (type.offset & 0x8000'0000u) == 0) continue;
    if (type.name_or_id != 1 && type.name_or_id != 12 && type.name_or_id != 21) continue;
    // Each type directory read spends from the same budget as the walks below.
    if (state.budget == 0) break;
    --state.budget;
    const auto names = read_pe_resource_dir(*root, bytes, type.offset & 0x7FFF'FFFFu);
    if (!names) continue;
    for (const ResourceDirEntry& n : *names) {
      const bool numeric = (n.name_or_id & 0x8000'0000u) == 0;
      // Groups refer to images by numeric id, so named image resources are skipped.
      if (type.name_or_id == 1 && !numeric) continue;
      // The first data entry found under the name, in directory order, is the one used.
      const auto data = walk(bytes, *root, sections, n.offset, 0, state);
      if (!data) continue;
      // If an id repeats, the data found last is kept.
      if (type.name_or_id == 1) images[n.name_or_id] = *data;
      else if (type.name_or_id == 12) groups.push_back(Found{numeric, n.name_or_id, *data});
      else animated.push_back(Found{numeric, n.name_or_id, *data});
    }
  }
  for (const Found& g : groups) {
    if (auto frame = decode_group(g.data, images)) {
      ExeCursor c;
      c.frames.push_back(std::move(*frame));
      c.numeric_id = g.numeric;
      c.id = g.id;
      out.push_back(std::move(c));
    }
  }
  for (const Found& a : animated) {
    if (auto frames = decode_ani_cursor(a.data)) {
      ExeCursor c;
      c.frames = std::move(*frames);
      c.numeric_id = a.numeric;
      c.id = a.id;
      out.push_back(std::move(c));
    }
  }
  return out;
}

bool is_exe_candidate(const std::filesystem::directory_entry& entry) {
  std::error_code ec;
  // A missing file or a failed status query rejects the entry.
  if (!entry.is_regular_file(ec) || ec) return false;  // follows symbolic links
  const std::string name = entry.path().filename().string();
  if (!base::is_valid_utf8(name)) return false;
  const std::string lower = base::to_ascii_lower(name);
  if (!lower.ends_with(".exe")) return false;
  // Names are compared in lower case, so "Setup.EXE" and "unins000.exe" are rejected. "Game.exe"
  // passes if its size is from 1 byte up to kMaxExeBytes.
  for (std::string_view prefix : {"unins", "setup", "install", "config"}) {
    if (lower.starts_with(prefix)) return false;
  }
  const std::uintmax_t size = entry.file_size(ec);
  return !ec && size >= 1 && size <= kMaxExeBytes;
}

std::vector<std::filesystem::path> exe_candidates(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  if (base::path_has_nul(dir)) return out;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return out;
  // An error while advancing ends the scan but keeps the candidates already gathered.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_exe_candidate(*it)) out.push_back(it->path());
  }
  // std::filesystem::path compares component by component, each by its bytes.
  std::sort(out.begin(), out.end());
  return out;
}

// Tries candidates in sorted order. It returns the frames of the first cursor of the first
// executable that yields any, so a group cursor wins over an animated one from the same file.
std::optional<std::vector<CursorFrame>> load_game_exe_cursors(const std::filesystem::path& dir) {
  if (base::path_has_nul(dir)) return std::nullopt;
  std::error_code ec;
  std::filesystem::directory_iterator probe(dir, ec);
  // A directory that can't be opened gives none before any file is read.
  if (ec) return std::nullopt;
  for (const auto& path : exe_candidates(dir)) {
    // Files that can't be read within the size cap are skipped.
    const auto bytes = base::read_file_capped(path, kMaxExeBytes);
    if (!bytes) continue;
    auto cursors = load_exe_cursors(*bytes);
    if (!cursors.empty()) return std::move(cursors.front().frames);
  }
  return std::nullopt;
}

}  // namespace brv::formats
