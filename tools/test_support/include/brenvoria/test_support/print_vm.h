// GoogleTest printers for the script machine's records, so failures show values as text.
#pragma once

#include <ostream>

#include "brenvoria/vm/error.h"
#include "brenvoria/vm/value.h"

namespace brv::vm {

inline void PrintTo(const VmValue& v, std::ostream* os) {
  *os << value_kind_name(v.kind()) << "(" << v.to_text() << ")";
}

inline void PrintTo(const VmError& e, std::ostream* os) { *os << e.message(); }

}  // namespace brv::vm
