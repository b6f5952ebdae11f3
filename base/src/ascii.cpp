// ASCII case conversion of whole strings and the extension-hint form.
#include "brenvoria/base/ascii.h"

namespace brv::base {

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string normalise_extension_hint(std::string_view hint) {
  while (hint.starts_with('.')) hint.remove_prefix(1);
  return to_ascii_lower(hint);
}

std::string to_ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

}  // namespace brv::base
