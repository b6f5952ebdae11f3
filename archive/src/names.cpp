// Path normalisation and lookup keys of asset names.
#include "brenvoria/archive/names.h"

#include <algorithm>
#include <vector>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/unicode.h"

namespace brv::archive {

std::string normalize_vfs_path(std::string_view text) {
  // Pieces are views into `text`: "\" and "/" are single bytes that never occur inside a
  // multi-byte UTF-8 sequence, so splitting at either byte is the same as splitting at "/"
  // after the replacement.
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (piece == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!piece.empty() && piece != ".") {
      kept.push_back(piece);
    }
    start = end + 1;
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i != 0) out.push_back('/');
    out.append(kept[i]);
  }
  return out;
}

std::string lookup_key(std::string_view name) {
  std::string key;
  lookup_key_into(name, key);
  return key;
}

void lookup_key_into(std::string_view name, std::string& out) {
  out.clear();
  if (!is_ascii_name(name)) {
    out = base::to_lower_full(normalize_vfs_path(name));
    return;
  }
  out.resize(name.size());
  out.resize(normalize_ascii_path(name, out.data(), true));
}

bool is_ascii_name(std::string_view name) noexcept {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t normalize_ascii_path(std::string_view name, char* dst, bool lower) noexcept {
  // The pieces of normalize_vfs_path, written as they are read; ".." cuts the last one. The
  // result is never longer than the name: every '/' written stands for a separator read.
  std::size_t len = 0;
  const std::size_t n = name.size();
  for (std::size_t start = 0; start <= n;) {
    std::size_t end = start;
    while (end < n && name[end] != '/' && name[end] != '\\') ++end;
    const std::string_view piece = name.substr(start, end - start);
    if (piece == "..") {
      while (len > 0 && dst[len - 1] != '/') --len;
      if (len > 0) --len;
    } else if (!piece.empty() && piece != ".") {
      if (len > 0) dst[len++] = '/';
      if (lower) {
        for (const char c : piece) dst[len++] = base::ascii_lower(c);
      } else {
        for (const char c : piece) dst[len++] = c;
      }
    }
    start = end + 1;
  }
  return len;
}

}  // namespace brv::archive
