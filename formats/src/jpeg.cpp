// JPEG decoding through libjpeg-turbo's libjpeg API, straight into RGBA rows.
//
// Four-channel JPEGs (CMYK, and YCCK, which libjpeg turns into CMYK) are read as CMYK into the
// same rows and turned into RGB there. Their ink is stored inverted (0 is full ink), the
// convention of the Adobe marker that such files carry, so R = C * K / 255, rounded; files
// without the marker are read the same way, as ImageMagick reads them.
//
// libjpeg reports fatal errors through a callback that must not return; it long-jumps back to
// the C-style helpers below, whose frames hold only trivially destructible objects, so the
// jump never skips a destructor. The caller owns the pixel vector outside those frames.
#include "brenvoria/formats/jpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "brenvoria/base/limits.h"

namespace brv::formats {

namespace {

// Progressive JPEGs may carry any number of scans, each a full pass over the coefficients; real
// encoders write about ten. A hostile file with thousands of tiny scans would otherwise burn
// minutes of CPU on a small input.
constexpr int kMaxJpegScans = 256;

struct JpegContext {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool too_many_scans;
  bool inverted_cmyk;
};

extern "C" void brv_jpeg_error_exit(j_common_ptr cinfo) {
  auto* ctx = reinterpret_cast<JpegContext*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, ctx->message);
  std::longjmp(ctx->jump, 1);
}

extern "C" void brv_jpeg_output_message(j_common_ptr) {
  // Warnings (corrupt but recoverable data) are not printed; the decode goes on as djpeg does.
}

extern "C" void brv_jpeg_progress(j_common_ptr cinfo) {
  auto* ctx = reinterpret_cast<JpegContext*>(cinfo->client_data);
  if (ctx->cinfo.input_scan_number > kMaxJpegScans) {
    ctx->too_many_scans = true;
    std::snprintf(ctx->message, sizeof ctx->message, "more than %d scans", kMaxJpegScans);
    std::longjmp(ctx->jump, 1);
  }
}

// Reads the header and prepares RGBA output; false with ctx.message set on failure.
bool read_header(JpegContext& ctx, const std::uint8_t* data, std::size_t size) {
  if (setjmp(ctx.jump) != 0) return false;
  jpeg_mem_src(&ctx.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&ctx.cinfo, TRUE);
  ctx.inverted_cmyk = ctx.cinfo.jpeg_color_space == JCS_CMYK || ctx.cinfo.jpeg_color_space == JCS_YCCK;
  ctx.cinfo.out_color_space = ctx.inverted_cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  return true;
}

// Turns one row of inverted CMYK into opaque RGBA in place.
void inverted_cmyk_to_rgba(std::uint8_t* px, std::size_t width) noexcept {
  for (std::size_t i = 0; i < width; ++i, px += 4) {
    const unsigned k = px[3];
    for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((px[c] * k + 127) / 255);
    px[3] = 0xFF;
  }
}

// Decodes every row into out (width * 4 bytes per row); false with ctx.message on failure.
bool read_pixels(JpegContext& ctx, std::uint8_t* out, std::size_t stride) {
  if (setjmp(ctx.jump) != 0) return false;
  jpeg_start_decompress(&ctx.cinfo);
  while (ctx.cinfo.output_scanline < ctx.cinfo.output_height) {
    JSAMPROW row = out + std::size_t{ctx.cinfo.output_scanline} * stride;
    if (jpeg_read_scanlines(&ctx.cinfo, &row, 1) == 1 && ctx.inverted_cmyk) {
      inverted_cmyk_to_rgba(row, ctx.cinfo.output_width);
    }
  }
  jpeg_finish_decompress(&ctx.cinfo);
  return true;
}

// Owns the decompressor for the length of one decode.
class Decompressor {
 public:
  Decompressor() {
    ctx_.message[0] = '\0';
    ctx_.too_many_scans = false;
    ctx_.inverted_cmyk = false;
    ctx_.cinfo.err = jpeg_std_error(&ctx_.err);
    ctx_.err.error_exit = brv_jpeg_error_exit;
    ctx_.err.output_message = brv_jpeg_output_message;
    jpeg_create_decompress(&ctx_.cinfo);
    ctx_.cinfo.client_data = &ctx_;
    ctx_.progress.progress_monitor = brv_jpeg_progress;
    ctx_.cinfo.progress = &ctx_.progress;
  }
  ~Decompressor() { jpeg_destroy_decompress(&ctx_.cinfo); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  JpegContext& ctx() { return ctx_; }

 private:
  JpegContext ctx_{};
};

}  // namespace

std::expected<Rgba8888Image, FormatError> decode_jpeg(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::unexpected(FormatError::image("JPEG data is empty"));
  Decompressor dec;
  JpegContext& ctx = dec.ctx();
  if (!read_header(ctx, bytes.data(), bytes.size())) {
    return std::unexpected(FormatError::image(fmt::format("JPEG: {}", ctx.message)));
  }
  const std::uint32_t width = ctx.cinfo.image_width;
  const std::uint32_t height = ctx.cinfo.image_height;
  const std::uint64_t area = std::uint64_t{width} * height;
  if (area > base::limits::kMaxSurfacePixels) {
    return std::unexpected(FormatError::image(fmt::format("JPEG of {}x{} pixels exceeds the limit of {} pixels",
                                                          width, height, base::limits::kMaxSurfacePixels)));
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(area) * 4);
  if (!read_pixels(ctx, pixels.data(), std::size_t{width} * 4)) {
    return std::unexpected(FormatError::image(fmt::format("JPEG: {}", ctx.message)));
  }
  if (ctx.cinfo.output_width != width || ctx.cinfo.output_height != height) {
    return std::unexpected(FormatError::image("JPEG output size differs from its header"));
  }
  return Rgba8888Image::from_vec(width, height, std::move(pixels));
}

}  // namespace brv::formats
