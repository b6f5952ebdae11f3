// Reading the installed Unicode data (Debian's unicode-data) in tests that check a property or
// a composition of properties on every code point.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace brv::test_support {

// Code points in the Unicode range.
inline constexpr char32_t kUnicodeCodePoints = 0x110000;

// Which code points a UCD property file ("<range> ; <property> # ...") lists for the property,
// by code point; empty when the file cannot be read.
inline std::vector<bool> read_ucd_property(const char* path, std::string_view property) {
  std::ifstream in(path);
  if (!in) return {};
  std::vector<bool> listed(kUnicodeCodePoints, false);
  std::string line;
  while (std::getline(in, line)) {
    const auto semi = line.find(';');
    if (semi == std::string::npos || line[0] == '#') continue;
    std::string p = line.substr(semi + 1, line.find('#', semi) - semi - 1);
    p.erase(0, p.find_first_not_of(' '));
    p.erase(p.find_last_not_of(' ') + 1);
    if (p != property) continue;
    unsigned lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%x..%x", &lo, &hi) != 2) {
      if (std::sscanf(line.c_str(), "%x", &lo) != 1) continue;
      hi = lo;
    }
    for (unsigned cp = lo; cp <= hi && cp < kUnicodeCodePoints; ++cp) listed[cp] = true;
  }
  return listed;
}

}  // namespace brv::test_support
