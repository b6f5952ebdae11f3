// A running property motion: a component property moving from one value to another over a
// time, eased by its motion type. The runtime keeps them in a list and the snapshot saves it.
#pragma once

#include <cstdint>
#include <string>

namespace brv::runtime {

struct ActiveMotion {
  std::string name;        // the motion's own name
  std::string target_obj;  // the component whose property moves
  std::string prop;        // the property that moves
  double start_val = 0.0;
  double end_val = 0.0;
  std::uint32_t duration_ms = 0;
  std::uint32_t elapsed_ms = 0;
  std::int32_t motion_type = 0;  // 1 squares the progress, 2 eases out, any other is linear
  friend bool operator==(const ActiveMotion&, const ActiveMotion&) = default;
};

}  // namespace brv::runtime
