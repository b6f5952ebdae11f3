// inflate_entry and entry_crc32: base's capped inflate and CRC-32 with the archive's error
// texts.
#include <string>

#include "brenvoria/archive/vf_archive.h"
#include "brenvoria/base/inflate.h"
#include "brenvoria/base/message.h"

namespace brv::archive {

std::expected<Bytes, ArchiveError> inflate_entry(std::string_view entry_name, std::span<const std::uint8_t> bytes,
                                                 std::uint64_t cap) {
  auto out = base::inflate_zlib(bytes, cap, cap);
  if (!out) {
    return std::unexpected(ArchiveError::extract_failed(
        std::string(entry_name), base::message("zlib decompress failed: {}", out.error().message())));
  }
  return std::move(*out);
}

std::uint32_t entry_crc32(std::span<const std::uint8_t> bytes) noexcept { return base::crc32_ieee(bytes); }

}  // namespace brv::archive
