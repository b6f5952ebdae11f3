// GoogleTest printers for the compositor's records, so failures show colours and transition
// kinds as text.
#pragma once

#include <ostream>
#include <variant>

#include "brenvoria/render/records.h"
#include "brenvoria/render/transition.h"

namespace brv::render {

// Each channel goes through int so that a channel of character type prints as a number rather than
// as a character; the output reads as four numbers in parentheses, such as (255, 0, 0, 128).
inline void PrintTo(const Color& c, std::ostream* os) {
  *os << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// Readable failure messages: the tag and the fields of a kind.
inline void PrintTo(const TransitionKind& k, std::ostream* os) {
  using K = TransitionKind;
  *os << "kind#" << k.value.index();
  // The tag printed above is the variant's index, so it follows the order of the alternatives in
  // TransitionKind. Each branch then adds the fields of that one alternative. An alternative with
  // no branch here prints its tag alone, and a Grid with no orientation prints it as -1.
  if (const auto* v = std::get_if<K::FadeColor>(&k.value)) {
    *os << "(" << int(v->color.r) << "," << int(v->color.g) << "," << int(v->color.b) << "," << int(v->color.a) << ")";
  } else if (const auto* v = std::get_if<K::Wipe>(&k.value)) {
    *os << "(dir " << int(v->direction) << ")";
  } else if (const auto* v = std::get_if<K::Slide>(&k.value)) {
    *os << "(dir " << int(v->direction) << ")";
  } else if (const auto* v = std::get_if<K::Blinds>(&k.value)) {
    *os << "(orient " << int(v->orientation) << ", bands " << v->bands << ")";
  } else if (const auto* v = std::get_if<K::Grid>(&k.value)) {
    *os << "(cell " << v->cell_size << ", orient " << (v->orientation ? int(*v->orientation) : -1) << ")";
  } else if (const auto* v = std::get_if<K::Ripple>(&k.value)) {
    *os << "(amplitude " << v->amplitude << ")";
  } else if (const auto* v = std::get_if<K::RuleMask>(&k.value)) {
    *os << "(feather " << v->feather << ", invert " << v->invert << ")";
  } else if (const auto* v = std::get_if<K::Mosaic>(&k.value)) {
    *os << "(max_block " << v->max_block << ")";
  } else if (const auto* v = std::get_if<K::Iris>(&k.value)) {
    *os << "(open " << v->open << ")";
  } else if (const auto* v = std::get_if<K::Fan>(&k.value)) {
    *os << "(double " << v->is_double << ")";
  } else if (const auto* v = std::get_if<K::RandomBlocks>(&k.value)) {
    *os << "(block " << v->block_size << ", coil " << v->coil << ")";
  }
}

}  // namespace brv::render
