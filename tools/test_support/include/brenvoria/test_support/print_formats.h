// GoogleTest printers for the format readers' records: FormatError shows its kind and message
// instead of raw bytes.
#pragma once

#include <ostream>

#include "brenvoria/formats/error.h"

namespace brv::formats {

inline void PrintTo(const FormatError& e, std::ostream* os) {
  *os << format_error_kind_name(e.kind) << "(" << e.message() << ")";
}

}  // namespace brv::formats
