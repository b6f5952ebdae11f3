// The texts of RenderError.
#include "brenvoria/render/error.h"

#include <utility>

#include "brenvoria/base/message.h"

namespace brv::render {

// Each factory sets only the fields its kind uses, and message() reads only those. The other
// fields stay as the default-constructed RenderError left them.
RenderError RenderError::invalid_dimensions(std::uint32_t width, std::uint32_t height) {
  RenderError e;
  e.kind = Kind::InvalidDimensions;
  e.width = width;
  e.height = height;
  return e;
}

RenderError RenderError::pixel_buffer_mismatch(std::uint64_t expected, std::uint64_t actual) {
  RenderError e;
  e.kind = Kind::PixelBufferMismatch;
  e.expected = expected;
  e.actual = actual;
  return e;
}

namespace {
// Shared by the four kinds that carry only a text. The text is moved through, so the string is not
// copied on the way in.
RenderError with_text(RenderError::Kind kind, std::string text) {
  RenderError e;
  e.kind = kind;
  e.text = std::move(text);
  return e;
}
}  // namespace

RenderError RenderError::png_encode(std::string text) { return with_text(Kind::PngEncode, std::move(text)); }
RenderError RenderError::image_decode(std::string text) { return with_text(Kind::ImageDecode, std::move(text)); }
RenderError RenderError::font_load(std::string text) { return with_text(Kind::FontLoad, std::move(text)); }
RenderError RenderError::io(std::string text) { return with_text(Kind::Io, std::move(text)); }

// Each case formats only the fields its factory set: the dimension and buffer kinds use their
// numbers, and the four text kinds put their text after a fixed prefix.
std::string RenderError::message() const {
  switch (kind) {
    case Kind::InvalidDimensions:
      return base::message("invalid surface dimensions {}x{}", width, height);
    case Kind::PixelBufferMismatch:
      return base::message("surface pixel buffer length mismatch: expected {} bytes, got {}", expected, actual);
    case Kind::PngEncode:
      return base::message("PNG encoding failed: {}", text);
    case Kind::ImageDecode:
      return base::message("image decoding failed: {}", text);
    case Kind::FontLoad:
      return base::message("font loading failed: {}", text);
    case Kind::Io:
      return base::message("I/O error: {}", text);
  }
  // Reached only when kind holds a value outside the six listed enumerators, because every listed
  // case returns.
  return "unknown render error";
}

}  // namespace brv::render
