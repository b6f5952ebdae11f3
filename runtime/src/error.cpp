// RuntimeError constructors and message texts.
#include "brenvoria/runtime/error.h"

#include "brenvoria/base/message.h"

namespace brv::runtime {

// Each factory stores its error in the Payload variant at a fixed index, and text(), property()
// and message() read the same indices back under the matching Kind case, so an index here and its
// case below must change together.
RuntimeError RuntimeError::archive(archive::ArchiveError e) { return RuntimeError(Payload(std::in_place_index<0>, std::move(e))); }
RuntimeError RuntimeError::format(formats::FormatError e) { return RuntimeError(Payload(std::in_place_index<1>, std::move(e))); }
RuntimeError RuntimeError::audio(audio::AudioError e) { return RuntimeError(Payload(std::in_place_index<2>, std::move(e))); }
RuntimeError RuntimeError::qrx(qrx::QrxError e) { return RuntimeError(Payload(std::in_place_index<3>, std::move(e))); }
RuntimeError RuntimeError::vm(vm::VmError e) { return RuntimeError(Payload(std::in_place_index<4>, std::move(e))); }
RuntimeError RuntimeError::render(render::RenderError e) { return RuntimeError(Payload(std::in_place_index<5>, std::move(e))); }
// Serialization (index 6) and Io (index 7) both wrap their text in Text, so only the index tells
// them apart.
RuntimeError RuntimeError::serialization(std::string text) {
  return RuntimeError(Payload(std::in_place_index<6>, Text{std::move(text)}));
}
RuntimeError RuntimeError::io(std::string text) { return RuntimeError(Payload(std::in_place_index<7>, Text{std::move(text)})); }
// The component name is kept as plain Text at index 8.
RuntimeError RuntimeError::unknown_component(std::string component) {
  return RuntimeError(Payload(std::in_place_index<8>, Text{std::move(component)}));
}
// Index 9 is the only alternative that holds two strings: text() returns its component and
// property() returns its property.
RuntimeError RuntimeError::unknown_property(std::string component, std::string property) {
  return RuntimeError(Payload(std::in_place_index<9>, ComponentProperty{std::move(component), std::move(property)}));
}

// For the four text-carrying kinds the reference lives as long as this error. Every other kind
// gets a function-local static empty string, so the reference stays valid, nothing is allocated
// and noexcept holds.
const std::string& RuntimeError::text() const noexcept {
  static const std::string kEmpty;
  switch (kind()) {
    case Kind::Serialization: return std::get<6>(payload_).text;
    case Kind::Io: return std::get<7>(payload_).text;
    case Kind::UnknownComponent: return std::get<8>(payload_).text;
    case Kind::UnknownProperty: return std::get<9>(payload_).component;
    default: return kEmpty;
  }
}

// Checks the variant index directly instead of kind(). Any alternative other than index 9 yields
// the shared empty string.
const std::string& RuntimeError::property() const noexcept {
  static const std::string kEmpty;
  if (const auto* p = std::get_if<9>(&payload_)) return p->property;
  return kEmpty;
}

// Each case puts a fixed prefix before the wrapped error's own message or stored text. The
// property is formatted before the component: property "x" on component "y" gives "unknown
// property 'x' on component 'y'".
std::string RuntimeError::message() const {
  switch (kind()) {
    case Kind::Archive: return base::message("archive error: {}", std::get<0>(payload_).message());
    case Kind::Format: return base::message("format error: {}", std::get<1>(payload_).message());
    case Kind::Audio: return base::message("audio error: {}", std::get<2>(payload_).message());
    case Kind::Qrx: return base::message("qrx error: {}", std::get<3>(payload_).message());
    case Kind::Vm: return base::message("vm error: {}", std::get<4>(payload_).message());
    case Kind::Render: return base::message("render error: {}", std::get<5>(payload_).message());
    case Kind::Serialization: return base::message("serialization error: {}", std::get<6>(payload_).text);
    case Kind::Io: return base::message("I/O error: {}", std::get<7>(payload_).text);
    case Kind::UnknownComponent: return base::message("unknown component '{}'", std::get<8>(payload_).text);
    case Kind::UnknownProperty: {
      const auto& p = std::get<9>(payload_);
      return base::message("unknown property '{}' on component '{}'", p.property, p.component);
    }
  }
  // Reached only when kind() matches none of the cases; the message is then empty.
  return {};
}

}  // namespace brv::runtime
