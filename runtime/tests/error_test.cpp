// Tests of RuntimeError: every kind's text, with the wrapped errors' own messages inside.
#include <gtest/gtest.h>

#include <string>

#include "brenvoria/runtime/error.h"
#include "brenvoria/runtime/runtime.h"

namespace brv::runtime {
namespace {

// Each factory sets a kind and a message that starts with a prefix for that kind, followed by the
// wrapped error's own message or the given text.
TEST(RuntimeError, EveryKindHasItsText) {
  const auto archive_error = archive::ArchiveError::extract_failed("a.png", "bad data");
  const auto render_error = render::RenderError::invalid_dimensions(16385, 1);
  const auto vm_error = vm::VmError::script_not_found("a.qrx");
  const auto audio_error = audio::AudioError::decode("truncated frame");
  const struct {
    RuntimeError error;
    RuntimeError::Kind kind;
    std::string text;
  } cases[] = {
      {RuntimeError::archive(archive_error), RuntimeError::Kind::Archive, "archive error: " + archive_error.message()},
      {RuntimeError::audio(audio_error), RuntimeError::Kind::Audio, "audio error: " + audio_error.message()},
      {RuntimeError::vm(vm_error), RuntimeError::Kind::Vm, "vm error: script not found: 'a.qrx'"},
      {RuntimeError::render(render_error), RuntimeError::Kind::Render,
       "render error: invalid surface dimensions 16385x1"},
      {RuntimeError::serialization("bad json"), RuntimeError::Kind::Serialization, "serialization error: bad json"},
      {RuntimeError::io("disk full"), RuntimeError::Kind::Io, "I/O error: disk full"},
      {RuntimeError::unknown_component(" Btn "), RuntimeError::Kind::UnknownComponent, "unknown component ' Btn '"},
      {RuntimeError::unknown_property("btn", "lefty"), RuntimeError::Kind::UnknownProperty,
       "unknown property 'lefty' on component 'btn'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(RuntimeError, WrapsLowerErrorsByValue) {
  // The wrapped error is held in the RuntimeError and read through an accessor that gives null for
  // every other kind.
  const auto e = RuntimeError::vm(vm::VmError::host("boom"));
  ASSERT_NE(e.vm_error(), nullptr);
  EXPECT_EQ(*e.vm_error(), vm::VmError::host("boom"));
  EXPECT_EQ(e.render_error(), nullptr);
  // A wrapping kind carries no text of its own, so text() is empty.
  EXPECT_EQ(e.text(), "");
  const auto p = RuntimeError::unknown_property("btn", "lefty");
  // For an unknown property the component name is the text and the property name sits beside it.
  EXPECT_EQ(p.text(), "btn");
  EXPECT_EQ(p.property(), "lefty");
  // Serialization, Io and UnknownComponent all carry one text, yet stay apart.
  EXPECT_NE(RuntimeError::io("x"), RuntimeError::serialization("x"));
  // Equality compares the kind as well as the text, so the same text under two kinds differs.
  EXPECT_EQ(RuntimeError::io("x"), RuntimeError::io("x"));
  // A render failure reaches the script machine as a host error with the render error's text.
  EXPECT_EQ(host_error_from_render_error(render::RenderError::invalid_dimensions(0, 5)),
            vm::VmError::host("invalid surface dimensions 0x5"));
}

}  // namespace
}  // namespace brv::runtime
