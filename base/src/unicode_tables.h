// Declarations of the generated Unicode property tables (base/src/unicode_tables.cpp, written by
// tools/unicode/gen_unicode_tables.py). Private to base/: the public queries are in unicode.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brv::base::unicode_tables {

struct LowerSingle {
  char32_t cp;
  char32_t lower;
};

struct LowerMulti {
  char32_t cp;
  std::uint8_t len;
  char32_t lower[3];
};

// Inclusive code-point range; tables of them are sorted and do not overlap.
struct CodePointRange {
  char32_t lo;
  char32_t hi;
};

extern const char kUcdVersion[];
extern const LowerSingle kLowerSingle[];
extern const std::size_t kLowerSingleSize;
extern const LowerMulti kLowerMulti[];
extern const std::size_t kLowerMultiSize;
extern const CodePointRange kCased[];
extern const std::size_t kCasedSize;
extern const CodePointRange kCaseIgnorable[];
extern const std::size_t kCaseIgnorableSize;
extern const CodePointRange kAlphabetic[];
extern const std::size_t kAlphabeticSize;
extern const CodePointRange kEscapedInQuotes[];
extern const std::size_t kEscapedInQuotesSize;

}  // namespace brv::base::unicode_tables
