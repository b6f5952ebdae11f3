// PNG export of a surface through libpng: truecolour with alpha, 8 bits, no interlacing,
// deflate level 6, adaptive per-row filters, no ancillary chunks.
//
// libpng reports errors by longjmp. The jump lands in write_png below, whose frame holds only
// trivially destructible locals, and the callbacks never let a C++ exception cross libpng's C
// frames: a failed append is turned into a libpng error instead.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include "brenvoria/render/surface.h"

namespace brv::render {

namespace {

// Shared by the callbacks and the caller; outlives every libpng call.
struct PngSink {
  std::vector<std::uint8_t>* out = nullptr;
  bool failed = false;
  char error[256] = {};
  char warning[256] = {};
};

void on_error(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink != nullptr) {
    sink->failed = true;
    std::strncpy(sink->error, msg != nullptr ? msg : "unknown error", sizeof(sink->error) - 1);
  }
  png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp msg) {
  // The last warning explains a following "Invalid IHDR data" error (for example a zero width);
  // keep it so the error text can carry it.
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  if (sink != nullptr && msg != nullptr) std::strncpy(sink->warning, msg, sizeof(sink->warning) - 1);
}

void on_write(png_structp png, png_bytep bytes, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool ok = true;
  try {
    sink->out->insert(sink->out->end(), bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) png_error(png, "out of memory");
}

void on_flush(png_structp) {}

// Runs the encoder; false when libpng reported an error (its text is in the sink).
bool write_png(png_structp png, png_infop info, const RgbaSurface& s) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_compression_level(png, 6);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, s.width(), s.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  const std::uint8_t* row = s.data().data();
  const std::size_t stride = std::size_t{s.width()} * 4;
  for (std::uint32_t y = 0; y < s.height(); ++y, row += stride) png_write_row(png, row);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, RenderError> RgbaSurface::encode_png() const {
  std::vector<std::uint8_t> out;
  PngSink sink;
  sink.out = &out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
  if (png == nullptr) return std::unexpected(RenderError::png_encode("cannot create the PNG writer"));
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(RenderError::png_encode("cannot create the PNG header record"));
  }
  png_set_write_fn(png, &sink, on_write, on_flush);
  const bool ok = write_png(png, info, *this);
  png_destroy_write_struct(&png, &info);
  if (!ok) {
    std::string text = sink.error;
    if (text.empty()) text = "unknown error";
    if (sink.warning[0] != '\0') text += std::string(" (") + sink.warning + ")";
    return std::unexpected(RenderError::png_encode(std::move(text)));
  }
  return out;
}

}  // namespace brv::render
