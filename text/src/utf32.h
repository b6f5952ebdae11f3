// UTF-8 text as a sequence of scalar values, for the text-side passes that look ahead and
// behind by character (bytes that don't decode count as U+FFFD).
#pragma once

#include <string>
#include <string_view>

#include "brenvoria/base/utf8.h"

namespace brv::text {

[[nodiscard]] inline std::u32string decode_utf32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const base::Utf8Step step = base::utf8_decode_one(text);
    out.push_back(step.cp);
    text.remove_prefix(step.len);
  }
  return out;
}

}  // namespace brv::text
