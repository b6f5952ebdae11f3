// Fixture writer for font table directories: a single font's offset table with its table
// records, and a font collection header over several of them. Only the directories are
// written (records point at no data), which is all the file probes read. Test-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brv::tools {

// An offset table (version 1.0) with one 16-byte record per tag, in the order given.
[[nodiscard]] std::vector<std::uint8_t> write_font_directory(const std::vector<std::string>& tags);

// A "ttcf" collection: the header with one offset per member, then each member's directory.
[[nodiscard]] std::vector<std::uint8_t> write_font_collection(const std::vector<std::vector<std::string>>& members);

// Big-endian stores into a fixture, for patching offsets and counts.
void store_be16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v);
void store_be32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v);

}  // namespace brv::tools
