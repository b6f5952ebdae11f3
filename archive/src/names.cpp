// Path normalisation and lookup keys of asset names.
#include "brenvoria/archive/names.h"

#include <vector>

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
  return base::to_lower_full(normalize_vfs_path(name));
}

}  // namespace brv::archive
