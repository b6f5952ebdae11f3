// The parts of the record back ends that do not depend on the record: variant names, unit
// enumerations and the type errors of the two readers.
#include "brenvoria/base/json_io.h"

namespace brv::base {

// Searches linearly for the first exact match, so with duplicate names the first one wins. A miss
// gives the unknown-variant text, which lists every name.
std::expected<std::size_t, JsonError> json_match_variant(std::string_view name,
                                                         std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::unexpected(JsonError::bare(json_unknown_variant(name, names)));
}

// ---- text reader ----

bool JsonTextReaderIo::expect_open(JsonPeek kind, std::string_view expected) {
  // On success it only peeks, leaving the opening character for the caller to consume. At end of
  // input it reports EOF; otherwise fail_type reads the offending value in order to name it.
  const JsonPeek next = r_.peek();
  if (next == kind) return true;
  if (next == JsonPeek::End) {
    fail("EOF while parsing a value");
  } else {
    fail_type(expected);
  }
  return false;
}

void JsonTextReaderIo::fail_type(std::string_view expected) {
  // describe_next consumes a scalar to quote it. When that read itself fails, its parse error is
  // reported in place of the type error.
  auto found = r_.describe_next();
  if (!found) return fail_with(std::move(found).error());
  fail(json_invalid_type(*found, expected));
}

// A variant given as a bare string may only be a unit variant; naming a struct variant this way
// fails with "invalid type: unit variant, expected struct variant".
std::optional<std::size_t> JsonTextReaderIo::bare_variant(const JsonVariantInfo& info) {
  auto name = r_.read_string();
  if (!name) {
    fail_with(std::move(name).error());
    return std::nullopt;
  }
  auto i = json_match_variant(*name, info.names);
  if (!i) {
    fail(std::move(i).error().text);
    return std::nullopt;
  }
  if (!info.is_unit(*i)) {
    fail(json_invalid_type("unit variant", info.is_struct(*i) ? "struct variant" : "newtype variant"));
    return std::nullopt;
  }
  return *i;
}

void JsonTextReaderIo::Payload::unit() {
  // A bare variant has no payload to read. Otherwise the payload must be null, and that null is
  // consumed.
  if (bare || io.failed_) return;
  if (io.r_.peek() == JsonPeek::Null) {
    io.step(io.r_.read_value());
    return;
  }
  io.fail_type("unit");
}

std::optional<std::size_t> JsonTextReaderIo::open_variant_object(std::span<const std::string_view> names) {
  // Consumes the opening brace and the first key with its colon, leaving the payload next; the
  // caller must close the object with end_single_member_object. An empty object fails with
  // "expected value".
  if (!step(r_.begin_object())) return std::nullopt;
  auto key = r_.next_key(true);
  if (!key) {
    fail_with(std::move(key).error());
    return std::nullopt;
  }
  if (!key->has_value()) {
    fail("expected value");
    return std::nullopt;
  }
  auto i = json_match_variant(**key, names);
  if (!i) {
    fail(std::move(i).error().text);
    return std::nullopt;
  }
  return *i;
}

void JsonTextReaderIo::unit_enum(std::span<const std::string_view> names, std::size_t& index) {
  // Accepts either "Name" or {"Name": null}. index is written only on success, and a call made
  // after a failure does nothing.
  if (failed_) return;
  switch (r_.peek()) {
    case JsonPeek::String: {
      auto name = r_.read_string();
      if (!name) return fail_with(std::move(name).error());
      auto i = json_match_variant(*name, names);
      if (!i) return fail(std::move(i).error().text);
      index = *i;
      return;
    }
    case JsonPeek::Object: {
      auto i = open_variant_object(names);
      if (!i) return;
      if (r_.peek() != JsonPeek::Null) return fail_type("unit");
      // The null payload is consumed, then anything other than the closing brace fails.
      if (!step(r_.read_value()) || !step(r_.end_single_member_object())) return;
      index = *i;
      return;
    }
    case JsonPeek::End: return fail("EOF while parsing a value");
    // Numbers, booleans, null and arrays all fail with "expected value" rather than a type error.
    default: return fail("expected value");
  }
}

// ---- value reader ----

void JsonValueReaderIo::unit_enum(std::span<const std::string_view> names, std::size_t& index) {
  // Checks the same two forms on an already parsed tree; an object needs exactly one key and a
  // null payload.
  if (failed_) return;
  if (const auto* s = cur_->as_string()) {
    auto i = json_match_variant(*s, names);
    if (!i) return fail_with(std::move(i).error());
    index = *i;
    return;
  }
  if (const auto* o = cur_->as_object()) {
    if (o->size() != 1) return fail(json_invalid_value("map", "map with a single key"));
    auto i = json_match_variant(o->begin()->first, names);
    if (!i) return fail_with(std::move(i).error());
    if (!o->begin()->second.is_null()) {
      return fail(json_invalid_type(json_unexpected(o->begin()->second), "unit"));
    }
    index = *i;
    return;
  }
  fail_type("string or map");
}

}  // namespace brv::base
