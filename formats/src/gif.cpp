// GIF decoding through giflib's record-level API, composing every frame onto a canvas of the
// logical screen (disposal "restore to background" clears to transparent, "restore previous"
// puts back the canvas as it was before the frame).
//
// The records are read one by one, not slurped, so each frame's size and the bytes of all
// composed frames are checked before anything is allocated for them.
#include "brenvoria/formats/image.h"

#include <gif_lib.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "brenvoria/base/limits.h"

namespace brv::formats {

namespace {

// The caller's bytes and how many of them have been handed to giflib; pos never exceeds size.
struct GifInput {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

// giflib's read callback copies up to n bytes from the current position and returns how many it
// copied. At the end of input it returns a short count, which lets giflib report the truncation.
extern "C" int brv_gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  if (n <= 0) return 0;
  const std::size_t take = std::min(static_cast<std::size_t>(n), in->size - in->pos);
  // Empty input has no data pointer to copy from, not even zero bytes.
  if (take == 0) return 0;
  std::memcpy(out, in->data + in->pos, take);
  in->pos += take;
  return static_cast<int>(take);
}

// Owns the giflib decoder for one decode and closes it on every return path; open_error holds
// giflib's code when opening fails.
class GifHandle {
 public:
  explicit GifHandle(GifInput* in) { gif_ = DGifOpen(in, brv_gif_read, &open_error_); }
  ~GifHandle() {
    if (gif_ != nullptr) {
      int ignored = 0;
      DGifCloseFile(gif_, &ignored);
    }
  }
  GifHandle(const GifHandle&) = delete;
  GifHandle& operator=(const GifHandle&) = delete;
  GifFileType* get() const { return gif_; }
  int open_error() const { return open_error_; }

 private:
  GifFileType* gif_ = nullptr;
  int open_error_ = 0;
};

FormatError gif_error(int code) {
  const char* text = GifErrorString(code);
  return FormatError::image(fmt::format("GIF: {}", text != nullptr ? text : "unknown error"));
}

struct Rect {
  std::uint32_t left, top, width, height;
};

// Clears r to transparent black, clipped to the canvas: on a 10x10 canvas, a rect at left 8 with
// width 5 clears only columns 8 and 9.
void clear_rect(std::vector<std::uint8_t>& canvas, std::uint32_t cw, std::uint32_t ch, const Rect& r) {
  const std::uint32_t x1 = std::min<std::uint64_t>(std::uint64_t{r.left} + r.width, cw);
  const std::uint32_t y1 = std::min<std::uint64_t>(std::uint64_t{r.top} + r.height, ch);
  for (std::uint32_t y = r.top; y < y1; ++y) {
    // A rect starting at or past the right edge clears nothing.
    if (r.left >= x1) break;
    std::memset(canvas.data() + (std::size_t{y} * cw + r.left) * 4, 0, std::size_t{x1 - r.left} * 4);
  }
}

}  // namespace

std::expected<std::vector<DecodedImage>, FormatError> decode_gif(std::span<const std::uint8_t> bytes) {
  GifInput in{bytes.data(), bytes.size(), 0};
  GifHandle handle(&in);
  GifFileType* gif = handle.get();
  if (gif == nullptr) return std::unexpected(gif_error(handle.open_error()));

  // Negative screen sizes become 0, and the first frame then supplies the size.
  std::uint32_t cw = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
  std::uint32_t ch = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
  std::vector<std::uint8_t> canvas;
  std::vector<std::uint8_t> saved;  // the canvas before a "restore previous" frame
  std::vector<std::uint8_t> indexes;
  std::vector<DecodedImage> frames;
  std::uint64_t total_bytes = 0;

  // The graphics control block read since the last image applies only to the next image, and is
  // reset after each frame.
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  int prev_disposal = DISPOSAL_UNSPECIFIED;
  Rect prev_rect{0, 0, 0, 0};

  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      // ext[0] is the block's length, and shorter blocks are ignored. A block that fails to parse
      // falls back to the defaults.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_ERROR) {
          gcb = GraphicsControlBlock{};
          gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        }
      }
      // The remaining sub-blocks are all read, so the next record starts at the right byte.
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
      }
      continue;
    }
    // Other record types carry nothing that is read here.
    if (type != IMAGE_DESC_RECORD_TYPE) continue;

    if (DGifGetImageDesc(gif) == GIF_ERROR) return std::unexpected(gif_error(gif->Error));
    const GifImageDesc& desc = gif->Image;
    const Rect rect{static_cast<std::uint32_t>(std::max(desc.Left, 0)), static_cast<std::uint32_t>(std::max(desc.Top, 0)),
                    static_cast<std::uint32_t>(std::max(desc.Width, 0)),
                    static_cast<std::uint32_t>(std::max(desc.Height, 0))};
    // Checked before this frame's index buffer is allocated.
    const std::uint64_t frame_area = std::uint64_t{rect.width} * rect.height;
    if (frame_area > base::limits::kMaxSurfacePixels) {
      return std::unexpected(FormatError::image(fmt::format("GIF frame of {}x{} pixels exceeds the limit of {} pixels",
                                                            rect.width, rect.height,
                                                            base::limits::kMaxSurfacePixels)));
    }
    // The canvas is sized once, at the first frame, and keeps that size for every later frame.
    if (canvas.empty()) {
      // A screen without a size takes the first frame's extent.
      if (cw == 0 || ch == 0) {
        // For example, a first frame at left 10, top 0, 20x30 on a 0x0 screen gives a 30x30
        // canvas.
        cw = rect.left + rect.width;
        ch = rect.top + rect.height;
      }
      const std::uint64_t area = std::uint64_t{cw} * ch;
      if (area == 0) return std::unexpected(FormatError::image("GIF: empty image"));
      if (area > base::limits::kMaxSurfacePixels) {
        return std::unexpected(FormatError::image(fmt::format("GIF of {}x{} pixels exceeds the limit of {} pixels", cw,
                                                              ch, base::limits::kMaxSurfacePixels)));
      }
      canvas.assign(static_cast<std::size_t>(area) * 4, 0);
    }
    const std::uint64_t canvas_bytes = canvas.size();
    // Each frame stores a whole canvas, so the cap counts canvas bytes per frame. It is checked
    // before the frame is decoded.
    if (total_bytes + canvas_bytes > base::limits::kMaxGifFrameBytes) {
      return std::unexpected(FormatError::image(
          fmt::format("GIF frames exceed the limit of {} bytes", base::limits::kMaxGifFrameBytes)));
    }

    indexes.assign(static_cast<std::size_t>(frame_area), 0);
    if (rect.width > 0) {
      if (desc.Interlace) {
        // Interlaced rows arrive in four passes, and each line is written at its real row. For
        // height 10 the passes give rows 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7 and 9.
        static constexpr std::uint32_t kStart[4] = {0, 4, 2, 1};
        static constexpr std::uint32_t kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
          for (std::uint32_t y = kStart[pass]; y < rect.height; y += kStep[pass]) {
            if (DGifGetLine(gif, indexes.data() + std::size_t{y} * rect.width, desc.Width) == GIF_ERROR) {
              return std::unexpected(gif_error(gif->Error));
            }
          }
        }
      } else {
        for (std::uint32_t y = 0; y < rect.height; ++y) {
          if (DGifGetLine(gif, indexes.data() + std::size_t{y} * rect.width, desc.Width) == GIF_ERROR) {
            return std::unexpected(gif_error(gif->Error));
          }
        }
      }
    }

    // The previous frame leaves the canvas as its disposal says.
    if (prev_disposal == DISPOSE_BACKGROUND) {
      clear_rect(canvas, cw, ch, prev_rect);
    } else if (prev_disposal == DISPOSE_PREVIOUS && saved.size() == canvas.size()) {
      // saved stays empty until some frame asks for a snapshot, so there is nothing to restore
      // before then.
      canvas = saved;
    }
    // The snapshot is taken before drawing, so the next frame returns to the canvas as it was.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;

    // A local colour map takes precedence over the global one; with neither, colours is 0 and no
    // pixel is drawn.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    const int colours = map != nullptr ? map->ColorCount : 0;
    for (std::uint32_t y = 0; y < rect.height; ++y) {
      const std::uint64_t cy = std::uint64_t{rect.top} + y;
      // Rows and columns beyond the canvas are clipped.
      if (cy >= ch) break;
      for (std::uint32_t x = 0; x < rect.width; ++x) {
        const std::uint64_t cx = std::uint64_t{rect.left} + x;
        if (cx >= cw) break;
        const int idx = indexes[std::size_t{y} * rect.width + x];
        // Transparent and out-of-range indexes leave the canvas pixel unchanged.
        if (idx == gcb.TransparentColor || idx >= colours) continue;
        std::uint8_t* px = canvas.data() + (static_cast<std::size_t>(cy) * cw + static_cast<std::size_t>(cx)) * 4;
        px[0] = map->Colors[idx].Red;
        px[1] = map->Colors[idx].Green;
        px[2] = map->Colors[idx].Blue;
        px[3] = 255;
      }
    }

    auto image = Rgba8888Image::from_vec(cw, ch, canvas);
    if (!image) return std::unexpected(std::move(image.error()));
    // giflib gives the delay in hundredths of a second.
    frames.push_back(DecodedImage{std::move(*image), static_cast<std::uint32_t>(std::max(gcb.DelayTime, 0)) * 10});
    // Added only once the frame is kept, matching the check made before decoding.
    total_bytes += canvas_bytes;

    // This frame's disposal and area are kept for the next image, whose decode applies them.
    prev_disposal = gcb.DisposalMode;
    prev_rect = rect;
    gcb = GraphicsControlBlock{};
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
  }
  // A stream that ends without any image record is an error, even if extensions came before it.
  if (frames.empty()) return std::unexpected(FormatError::image("GIF: the file holds no image"));
  return frames;
}

}  // namespace brv::formats
