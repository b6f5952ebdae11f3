// GoogleTest printers for the script machine's records, so failures show values as text.
#pragma once

#include <ostream>

#include "brenvoria/vm/error.h"
#include "brenvoria/vm/value.h"
#include "brenvoria/vm/vars.h"

namespace brv::vm {

// Kind and text go out together, so two values that read the same as text but differ in kind still
// look different in a failure message.
inline void PrintTo(const VmValue& v, std::ostream* os) {
  *os << value_kind_name(v.kind()) << "(" << v.to_text() << ")";
}

inline void PrintTo(const VmError& e, std::ostream* os) { *os << e.message(); }

// Type and scope print as numbers. Dims and data print as space-separated lists, and each data
// element goes through the VmValue printer above.
inline void PrintTo(const VarSlot& s, std::ostream* os) {
  *os << "VarSlot(type " << int{s.var_type} << ", scope " << int{s.scope} << ", dims [";
  // A space goes before every element except the first.
  for (std::size_t i = 0; i < s.dims.size(); ++i) *os << (i ? " " : "") << s.dims[i];
  *os << "], data [";
  for (std::size_t i = 0; i < s.data.size(); ++i) {
    *os << (i ? " " : "");
    PrintTo(s.data[i], os);
  }
  *os << "])";
}

}  // namespace brv::vm
