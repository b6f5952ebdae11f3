// RenderError: the error of the whole rendering side. Surfaces and composition produce the
// first three kinds; the image and font loaders produce the others. Callers outside the
// renderer carry message() inside their own errors.
#pragma once

#include <cstdint>
#include <string>

namespace brv::render {

struct RenderError {
  enum class Kind : std::uint8_t {
    InvalidDimensions,    // width, height
    PixelBufferMismatch,  // expected, actual byte counts
    PngEncode,            // the PNG encoder's text
    ImageDecode,          // a decoder's text
    FontLoad,             // a font loader's text
    Io,                   // an I/O error's text
  };
  Kind kind = Kind::InvalidDimensions;
  std::uint32_t width = 0;     // InvalidDimensions
  std::uint32_t height = 0;    // InvalidDimensions
  std::uint64_t expected = 0;  // PixelBufferMismatch
  std::uint64_t actual = 0;    // PixelBufferMismatch
  std::string text;            // PngEncode, ImageDecode, FontLoad, Io

  [[nodiscard]] static RenderError invalid_dimensions(std::uint32_t width, std::uint32_t height);
  [[nodiscard]] static RenderError pixel_buffer_mismatch(std::uint64_t expected, std::uint64_t actual);
  [[nodiscard]] static RenderError png_encode(std::string text);
  [[nodiscard]] static RenderError image_decode(std::string text);
  [[nodiscard]] static RenderError font_load(std::string text);
  [[nodiscard]] static RenderError io(std::string text);

  // The error's text with its payload put in, e.g. "invalid surface dimensions 16385x1".
  [[nodiscard]] std::string message() const;

  friend bool operator==(const RenderError&, const RenderError&) = default;
};

}  // namespace brv::render
