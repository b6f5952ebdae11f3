// RuntimeError: every failure of the component runtime. Failures of the layers below it are
// carried by value and print their own message inside the runtime's text ("format error: {}"),
// so no lower message is ever re-worded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "brenvoria/archive/error.h"
#include "brenvoria/audio/decode.h"
#include "brenvoria/formats/error.h"
#include "brenvoria/qrx/error.h"
#include "brenvoria/render/error.h"
#include "brenvoria/vm/error.h"

namespace brv::runtime {

class RuntimeError {
 public:
  enum class Kind : std::uint8_t {
    Archive = 0,           // archive::ArchiveError
    Format = 1,            // formats::FormatError
    Audio = 2,             // audio::AudioError
    Qrx = 3,               // qrx::QrxError
    Vm = 4,                // vm::VmError
    Render = 5,            // render::RenderError
    Serialization = 6,     // text
    Io = 7,                // text
    UnknownComponent = 8,  // component name
    UnknownProperty = 9,   // component name, property name
  };

  [[nodiscard]] static RuntimeError archive(archive::ArchiveError e);
  [[nodiscard]] static RuntimeError format(formats::FormatError e);
  [[nodiscard]] static RuntimeError audio(audio::AudioError e);
  [[nodiscard]] static RuntimeError qrx(qrx::QrxError e);
  [[nodiscard]] static RuntimeError vm(vm::VmError e);
  [[nodiscard]] static RuntimeError render(render::RenderError e);
  [[nodiscard]] static RuntimeError serialization(std::string text);
  [[nodiscard]] static RuntimeError io(std::string text);
  [[nodiscard]] static RuntimeError unknown_component(std::string component);
  [[nodiscard]] static RuntimeError unknown_property(std::string component, std::string property);

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }

  // The wrapped error of the first six kinds; null for any other kind.
  [[nodiscard]] const archive::ArchiveError* archive_error() const noexcept { return std::get_if<0>(&payload_); }
  [[nodiscard]] const formats::FormatError* format_error() const noexcept { return std::get_if<1>(&payload_); }
  [[nodiscard]] const audio::AudioError* audio_error() const noexcept { return std::get_if<2>(&payload_); }
  [[nodiscard]] const qrx::QrxError* qrx_error() const noexcept { return std::get_if<3>(&payload_); }
  [[nodiscard]] const vm::VmError* vm_error() const noexcept { return std::get_if<4>(&payload_); }
  [[nodiscard]] const render::RenderError* render_error() const noexcept { return std::get_if<5>(&payload_); }
  // The carried text of Serialization and Io, the component name of UnknownComponent and
  // UnknownProperty; empty for the wrapping kinds.
  [[nodiscard]] const std::string& text() const noexcept;
  // The property name of UnknownProperty; empty for every other kind.
  [[nodiscard]] const std::string& property() const noexcept;

  // The error's text, e.g. "unknown property 'left' on component 'btn'".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const RuntimeError&, const RuntimeError&) = default;

 private:
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct ComponentProperty {
    std::string component;
    std::string property;
    friend bool operator==(const ComponentProperty&, const ComponentProperty&) = default;
  };
  using Payload = std::variant<archive::ArchiveError, formats::FormatError, audio::AudioError, qrx::QrxError,
                               vm::VmError, render::RenderError, Text, Text, Text, ComponentProperty>;

  explicit RuntimeError(Payload payload) : payload_(std::move(payload)) {}

  Payload payload_;
};

}  // namespace brv::runtime
