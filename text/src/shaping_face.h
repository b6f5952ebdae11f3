// The private part of a shaping face: the rasteriser's face behind a lock (faces are shared by
// engines on different threads, and the font library's face is not thread-safe), and the
// shaping engine's face, made once and immutable, so concurrent shaping needs no lock.
#pragma once

#include <hb.h>

#include <memory>

#include "brenvoria/base/bytes.h"
#include "brenvoria/base/mutex.h"
#include "brenvoria/text/complex_shaping.h"
#include "brenvoria/text/font_face.h"

namespace brv::text {

struct ShapingFace::Impl {
  std::shared_ptr<const base::Bytes> bytes;
  std::uint32_t face_index = 0;
  base::Mutex<FaceHandle> font;  // every call into the rasteriser's face goes through this lock
  hb_face_t* hb_face = nullptr;   // over `bytes`, which outlive it
  float units_per_em = 0;
  std::optional<LineMetrics> line_units;

  Impl(std::shared_ptr<const base::Bytes> b, std::uint32_t index, FaceHandle f);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
};

}  // namespace brv::text
