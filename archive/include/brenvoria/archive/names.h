// Asset names: every game file is compared by the lookup key of its normalised name.
//
// A normalised name uses "/" as its only separator and has no empty, "." or ".." piece and
// no leading or trailing "/"; letter case is kept. The lookup key lower-cases a normalised
// name with the full Unicode lower-case mapping (Final_Sigma included), which makes file
// names case-insensitive for archives, the loose directory, the VFS and the image cache.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brv::archive {

// "\" becomes "/", empty and "." pieces vanish, ".." drops the piece before it (or nothing,
// at the root). Bytes are otherwise untouched: no case folding, trimming or decoding.
[[nodiscard]] std::string normalize_vfs_path(std::string_view text);

// The normalised name lower-cased with the full Unicode mapping.
[[nodiscard]] std::string lookup_key(std::string_view name);
// The same key written into `out`, whose storage is reused: a caller that keys many names
// (the image cache on every hit) allocates nothing once the buffer has grown. An ASCII name is
// keyed in one pass.
void lookup_key_into(std::string_view name, std::string& out);

// True when every byte of the name is ASCII: its key is then its normalised form with A-Z
// lower-cased.
[[nodiscard]] bool is_ascii_name(std::string_view name) noexcept;
// Writes the normalised form of an ASCII name to dst, which has room for name.size() bytes,
// with A-Z lower-cased when `lower`; returns the length written.
std::size_t normalize_ascii_path(std::string_view name, char* dst, bool lower) noexcept;

}  // namespace brv::archive
