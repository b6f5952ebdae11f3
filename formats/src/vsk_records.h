// Memory accounting shared by the two header readers of layered images and the decoder: what
// one frame or layer record costs once decoded, beside its pixels.
#pragma once

#include <cstdint>

#include "brenvoria/formats/vsk.h"

namespace brv::formats::detail {

// A frame's records: the read record, its result record and its list of decoded layers.
inline constexpr std::uint64_t kVskFrameRecordBytes =
    sizeof(VeskFrame) + sizeof(VeskFrameImage) + sizeof(std::vector<DecodedLayer>);
// A layer's records: the read record, its layer image record and its decoded planes record.
inline constexpr std::uint64_t kVskLayerRecordBytes = sizeof(VeskLayer) + sizeof(VeskLayerImage) + sizeof(DecodedLayer);

}  // namespace brv::formats::detail
