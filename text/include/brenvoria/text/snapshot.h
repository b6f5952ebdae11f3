// The text-layout snapshot: the text on screen as the host reads it. Each frame the scene turns
// every laid-out text box it wants the host to see into a TextBlockBody (to_text_block),
// gathers them into a TextBlockList (upsert) and publishes the list to the engine's one
// TextLayoutSnapshot, from which the host copies a compact JSON document at any time.
//
// The document is an external interface: its member order, escapes, number format, size cap
// and the return codes of copy_json are fixed. `sequence` only moves when what the document
// shows changes (positions count at a tenth of a pixel), so a host polling every frame sees the
// same revision while the same text stays on screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brenvoria/base/mutex.h"
#include "brenvoria/render/text_layout.h"

namespace brv::text {

// Bytes of a block id kept (longer ids are cut on a character boundary).
inline constexpr std::size_t kMaxBlockIdBytes = 64;
// Bytes of a block's visible text kept (longer texts are cut on a character boundary).
inline constexpr std::size_t kMaxBlockTextBytes = 8192;
// Clusters of one upsert examined; later ones are ignored.
inline constexpr std::size_t kMaxBlockClusters = 2048;
// Blocks one list holds; a new block beyond this is dropped.
inline constexpr std::size_t kMaxTextBlocks = 64;
// Bytes the JSON document may take; blocks that would pass it are left out.
inline constexpr std::size_t kMaxSnapshotJsonBytes = 262'144;

// One character box: bytes [s, e) of the block's text, and its box in canvas pixels.
struct TextCluster {
  std::uint32_t s = 0;
  std::uint32_t e = 0;
  float x = 0.0f;
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  friend bool operator==(const TextCluster&, const TextCluster&) = default;
};

enum class TextRole : std::uint8_t { Dialogue = 0, Speaker = 1, Choice = 2, Ui = 3 };
enum class WritingMode : std::uint8_t { Ltr = 0, Rtl = 1, VerticalRl = 2 };

// The names written into the document and hashed into the revision ("dialogue", "ltr", ...).
[[nodiscard]] std::string_view text_role_name(TextRole role) noexcept;
[[nodiscard]] std::string_view writing_mode_name(WritingMode mode) noexcept;

struct TextBlock {
  std::string block_id;  // at most kMaxBlockIdBytes
  TextRole role = TextRole::Dialogue;
  WritingMode writing_mode = WritingMode::Ltr;
  std::string utf8_text;  // at most kMaxBlockTextBytes
  std::vector<TextCluster> clusters;  // at most kMaxBlockClusters
  friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

// The text and character boxes of one laid-out text, in canvas pixels.
struct TextBlockBody {
  std::string text;
  bool right_to_left = false;  // some shaped run of the layout went right to left
  std::vector<TextCluster> clusters;  // byte offsets into `text`
  friend bool operator==(const TextBlockBody&, const TextBlockBody&) = default;
};

// The blocks of one frame in insertion order, keyed by block id.
class TextBlockList {
 public:
  // Validates and inserts one block, or replaces the block with the same (cut) id in place.
  // Does nothing when the text or the clusters are empty, the id or the text is not valid
  // UTF-8, no cluster is valid, or the list is full and the id is new. The text is cut to
  // kMaxBlockTextBytes and the id to kMaxBlockIdBytes on character boundaries; of the first
  // kMaxBlockClusters clusters, those with a byte range on character boundaries of the cut
  // text and finite numbers are kept, their w and h raised to at least 1.
  void upsert(std::string_view block_id, TextRole role, WritingMode writing_mode, std::string_view text,
              std::vector<TextCluster> clusters);

  [[nodiscard]] const std::vector<TextBlock>& blocks() const noexcept { return blocks_; }
  [[nodiscard]] bool empty() const noexcept { return blocks_.empty(); }

 private:
  std::vector<TextBlock> blocks_;
};

// The text of a layout drawn at (x, y) with the given scales: shaped runs first (their text cut
// into clusters spread evenly over the run's width), then the glyphs one per character, with a
// line feed between runs and between glyphs on different baselines. Ruby, inline images and
// decorations are not part of it. Scales that are not finite or not above 0.0001 count as 1.
[[nodiscard]] TextBlockBody to_text_block(const render::TextLayout& layout, float x, float y, float scale_x,
                                          float scale_y);

// The engine's one snapshot, shared between the frame step (publish) and the host's copy call
// (copy_json). Both take its own lock; a lock poisoned by a failure makes publish drop its list
// and copy_json answer -1 from then on.
class TextLayoutSnapshot {
 public:
  // Replaces the published blocks and canvas size and brings the revision up to date.
  void publish(TextBlockList list, std::uint32_t canvas_width, std::uint32_t canvas_height) noexcept;

  // Copies the document as a NUL-terminated string and stores the revision in *out_sequence
  // when given. Returns the document's length (also when `buffer` is null, so the host can size
  // its buffer: it needs length + 1 bytes), 0 with an empty string when nothing is on screen
  // (canvas 0 × 0 or no blocks), -2 with an empty string when `capacity` is not above the
  // length, -1 when the lock is poisoned.
  [[nodiscard]] std::int32_t copy_json(std::uint64_t* out_sequence, char* buffer, std::size_t capacity) noexcept;

 private:
  friend struct TextLayoutSnapshotProbe;  // tests reach the state to poison the lock or set the revision

  struct State {
    TextBlockList blocks;
    std::uint32_t canvas_width = 0;
    std::uint32_t canvas_height = 0;
    std::uint64_t sequence = 0;      // revision the host sees; never 0 once content was shown
    std::uint64_t content_hash = 0;  // hash of the content `sequence` stands for; 0 for none
    bool has_content = false;        // set once non-empty content was hashed
    bool stale = true;               // the blocks or canvas changed since the last revision
    bool shown = false;              // the last revision found non-empty content
    bool cached = false;             // cached_json holds the document of cached_sequence
    std::string cached_json;
    std::uint64_t cached_sequence = 0;

    // Brings `sequence` up to date with the content (the lock is held); returns it with
    // whether the content is non-empty. Only publish changes the content, so the content is
    // hashed once per publish, not again on every copy.
    std::pair<std::uint64_t, bool> revision() noexcept;
    void drop_cache() noexcept;
  };

  base::Mutex<State> state_;
};

}  // namespace brv::text
