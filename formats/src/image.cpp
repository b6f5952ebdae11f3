// Standard-image sniffing and dispatch, and PNG decoding through libpng.
//
// libpng reports fatal errors by long-jumping; as in jpeg.cpp, the frames that set the jump
// point hold only trivially destructible objects and the pixel vector lives in the caller.
#include "brenvoria/formats/image.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include <png.h>

#include <fmt/format.h>

#include <string>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/formats/jpeg.h"

namespace brv::formats {

namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Ancillary chunks (text, ICC profiles, ...) the PNG reader buffers at most: far above any real
// image's metadata, small enough that a hostile chunk length can't force a large allocation.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u * 1024 * 1024;

// Bytes one byte of deflate data inflates to at most: a match copies at most 258 bytes and
// costs at least two bits (the shortest length and distance codes).
constexpr std::uint64_t kMaxDeflateRatio = 1032;

bool starts_with(std::span<const std::uint8_t> b, std::string_view s) noexcept {
  return b.size() >= s.size() && std::memcmp(b.data(), s.data(), s.size()) == 0;
}

std::uint32_t be32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

FormatError too_large(std::string_view kind, std::uint64_t w, std::uint64_t h) {
  return FormatError::image(fmt::format("{} of {}x{} pixels exceeds the limit of {} pixels", kind, w, h,
                                        base::limits::kMaxSurfacePixels));
}

struct PngContext {
  png_structp png;
  png_infop info;
  std::jmp_buf jump;
  char message[256];
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

extern "C" void brv_png_error(png_structp png, png_const_charp msg) {
  auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(ctx->message, sizeof ctx->message, "%s", msg != nullptr ? msg : "unknown error");
  std::longjmp(ctx->jump, 1);
}

extern "C" void brv_png_warning(png_structp, png_const_charp) {}

extern "C" void brv_png_read(png_structp png, png_bytep out, png_size_t n) {
  auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
  if (n > ctx->size - ctx->pos) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, ctx->data + ctx->pos, n);
  ctx->pos += n;
}

// The bytes of filtered rows (a filter byte and the packed pixels of each row, per pass when
// interlaced) the image data of a PNG inflates to.
std::uint64_t png_raw_bytes(std::uint64_t w, std::uint64_t h, std::uint64_t bits_per_pixel, bool interlaced) {
  const auto rows_bytes = [&](std::uint64_t pw, std::uint64_t ph) {
    return pw == 0 || ph == 0 ? 0 : ph * ((pw * bits_per_pixel + 7) / 8 + 1);
  };
  if (!interlaced) return rows_bytes(w, h);
  struct Pass {
    std::uint64_t x0, y0, dx, dy;
  };
  static constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t sum = 0;
  for (const Pass& p : kAdam7) {
    const std::uint64_t pw = w > p.x0 ? (w - p.x0 + p.dx - 1) / p.dx : 0;
    const std::uint64_t ph = h > p.y0 ? (h - p.y0 + p.dy - 1) / p.dy : 0;
    sum += rows_bytes(pw, ph);
  }
  return sum;
}

// The bytes of image data (IDAT chunks) present in the file, up to the end chunk.
std::uint64_t png_idat_bytes(std::span<const std::uint8_t> b) {
  std::uint64_t sum = 0;
  std::uint64_t at = 8;
  while (at + 8 <= b.size()) {
    const std::uint64_t len = be32(b.data() + at);
    const std::uint8_t* type = b.data() + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) sum += std::min<std::uint64_t>(len, b.size() - at - 8);
    if (std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + len;
  }
  return sum;
}

bool png_read_header(PngContext& ctx, std::uint32_t* width, std::uint32_t* height) {
  if (setjmp(ctx.jump) != 0) return false;
  png_set_read_fn(ctx.png, &ctx, brv_png_read);
  png_set_user_limits(ctx.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_chunk_malloc_max(ctx.png, kMaxPngChunkBytes);
  png_read_info(ctx.png, ctx.info);
  *width = png_get_image_width(ctx.png, ctx.info);
  *height = png_get_image_height(ctx.png, ctx.info);
  return true;
}

// Sets every conversion to 8-bit RGBA: palette and low-bit grey expanded, tRNS to alpha, 16-bit
// scaled with rounding, grey to RGB, an opaque alpha added where there is none.
bool png_read_pixels(PngContext& ctx, png_bytep* rows) {
  if (setjmp(ctx.jump) != 0) return false;
  png_set_expand(ctx.png);
  png_set_scale_16(ctx.png);
  png_set_gray_to_rgb(ctx.png);
  png_set_add_alpha(ctx.png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(ctx.png);
  png_read_update_info(ctx.png, ctx.info);
  if (png_get_rowbytes(ctx.png, ctx.info) != std::size_t{png_get_image_width(ctx.png, ctx.info)} * 4) {
    png_error(ctx.png, "unexpected row layout after conversion");
  }
  png_read_image(ctx.png, rows);
  png_read_end(ctx.png, nullptr);
  return true;
}

class PngDecoder {
 public:
  PngDecoder(std::span<const std::uint8_t> bytes) {
    ctx_.message[0] = '\0';
    ctx_.data = bytes.data();
    ctx_.size = bytes.size();
    ctx_.pos = 0;
    ctx_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx_, brv_png_error, brv_png_warning);
    ctx_.info = ctx_.png != nullptr ? png_create_info_struct(ctx_.png) : nullptr;
  }
  ~PngDecoder() {
    if (ctx_.png != nullptr) png_destroy_read_struct(&ctx_.png, ctx_.info != nullptr ? &ctx_.info : nullptr, nullptr);
  }
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;
  PngContext& ctx() { return ctx_; }

 private:
  PngContext ctx_{};
};

}  // namespace

std::optional<ImageFormat> sniff_image_format(std::span<const std::uint8_t> b) noexcept {
  if (b.size() >= 8 && std::memcmp(b.data(), kPngSignature, 8) == 0) return ImageFormat::Png;
  if (b.size() >= 14 && starts_with(b, "BM")) return ImageFormat::Bmp;
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return ImageFormat::Jpeg;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return ImageFormat::Gif;
  if (b.size() >= 26) {
    static constexpr char kFooter[18] = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                                         'N', '-', 'X', 'F', 'I', 'L', 'E', '.', '\0'};
    if (std::memcmp(b.data() + b.size() - 18, kFooter, 18) == 0) return ImageFormat::Tga;
  }
  if (starts_with(b, "BM")) return ImageFormat::Bmp;
  // WebP, TIFF, PNM, ICO, DDS, HDR, EXR, farbfeld, AVIF and QOI are not read: they fall through.
  return std::nullopt;
}

std::optional<ImageFormat> image_format_from_hint(std::string_view hint) noexcept {
  const std::string h = base::normalise_extension_hint(hint);
  if (h == "bmp" || h == "dib") return ImageFormat::Bmp;
  if (h == "png") return ImageFormat::Png;
  if (h == "jpg" || h == "jpeg") return ImageFormat::Jpeg;
  if (h == "gif") return ImageFormat::Gif;
  if (h == "tga") return ImageFormat::Tga;
  return std::nullopt;
}

std::expected<Rgba8888Image, FormatError> decode_png(std::span<const std::uint8_t> bytes) {
  // The header must be the first chunk: check its area before libpng allocates anything.
  if (bytes.size() >= 24 && std::memcmp(bytes.data(), kPngSignature, 8) == 0 &&
      std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    const std::uint64_t w = be32(bytes.data() + 16);
    const std::uint64_t h = be32(bytes.data() + 20);
    if (w * h > base::limits::kMaxSurfacePixels) return std::unexpected(too_large("PNG", w, h));
  }
  PngDecoder dec(bytes);
  PngContext& ctx = dec.ctx();
  if (ctx.png == nullptr || ctx.info == nullptr) return std::unexpected(FormatError::image("PNG: out of memory"));
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (!png_read_header(ctx, &width, &height)) {
    return std::unexpected(FormatError::image(fmt::format("PNG: {}", ctx.message)));
  }
  const std::uint64_t area = std::uint64_t{width} * height;
  if (area > base::limits::kMaxSurfacePixels) return std::unexpected(too_large("PNG", width, height));
  // Refuse, before the picture is allocated, rows that the image data can't inflate to.
  const std::uint64_t raw = png_raw_bytes(width, height,
                                          std::uint64_t{png_get_bit_depth(ctx.png, ctx.info)} *
                                              png_get_channels(ctx.png, ctx.info),
                                          png_get_interlace_type(ctx.png, ctx.info) != PNG_INTERLACE_NONE);
  const std::uint64_t idat = png_idat_bytes(bytes);
  if (raw > kMaxDeflateRatio * idat) {
    return std::unexpected(FormatError::image(
        fmt::format("PNG of {}x{} pixels is truncated: its {} bytes of rows can't come from {} bytes of image data",
                    width, height, raw, idat)));
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(area) * 4);
  std::vector<png_bytep> rows(height);
  for (std::uint32_t y = 0; y < height; ++y) rows[y] = pixels.data() + std::size_t{y} * width * 4;
  if (!png_read_pixels(ctx, rows.data())) {
    return std::unexpected(FormatError::image(fmt::format("PNG: {}", ctx.message)));
  }
  return Rgba8888Image::from_vec(width, height, std::move(pixels));
}

std::expected<DecodedImages, FormatError> decode_image_with_hint(std::span<const std::uint8_t> bytes,
                                                                 std::optional<std::string_view> hint) {
  std::optional<ImageFormat> format = sniff_image_format(bytes);
  if (!format && hint) format = image_format_from_hint(*hint);
  if (!format) return std::unexpected(FormatError::invalid_data("image", "unrecognized standard image format"));
  DecodedImages out;
  out.format = *format;
  if (*format == ImageFormat::Gif) {
    auto frames = decode_gif(bytes);
    if (!frames) return std::unexpected(std::move(frames.error()));
    out.frames = std::move(*frames);
  } else {
    std::expected<Rgba8888Image, FormatError> image = std::unexpected(FormatError{});
    switch (*format) {
      case ImageFormat::Png: image = decode_png(bytes); break;
      case ImageFormat::Jpeg: image = decode_jpeg(bytes); break;
      case ImageFormat::Bmp: image = decode_bmp(bytes); break;
      case ImageFormat::Tga: image = decode_tga(bytes); break;
      case ImageFormat::Gif: break;
    }
    if (!image) return std::unexpected(std::move(image.error()));
    out.frames.push_back(DecodedImage{std::move(*image), 0});
  }
  if (out.frames.empty()) return std::unexpected(FormatError::image("the image has no frame"));
  return out;
}

std::expected<Rgba8888Image, FormatError> decode_standard_image(std::span<const std::uint8_t> bytes,
                                                                std::optional<std::string_view> hint) {
  auto all = decode_image_with_hint(bytes, hint);
  if (!all) return std::unexpected(std::move(all.error()));
  return std::move(all->frames.front().image);
}

}  // namespace brv::formats
