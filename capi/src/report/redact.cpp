// Path redaction for the state report.
#include "brenvoria/capi/redact.h"

#include "brenvoria/base/utf8.h"

namespace brv::capi {

namespace {

// Replaces each non-overlapping occurrence from left to right into a new string, and leaves text
// untouched when nothing matches.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  if (start == 0) return;  // no occurrence
  out.append(text, start);
  text = std::move(out);
}

// True for bytes of the form 10xxxxxx, which only continue a UTF-8 sequence.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }

}  // namespace

std::string redact_paths(std::string_view text, std::span<const PathMarker> paths) {
  std::string out(text);
  for (const auto& [path, marker] : paths) {
    const std::string path_text = base::utf8_lossy(path.native());
    // Paths shorter than kMinRedactedPathBytes, empty ones included, are skipped.
    if (path_text.size() < kMinRedactedPathBytes) continue;
    replace_all(out, path_text, marker);
  }
  if (out.size() > kMaxRedactedBytes) {
    std::size_t end = kMaxRedactedBytes;
    while (end > 0 && is_continuation_byte(out[end])) --end;
    out.resize(end);
  }
  return out;
}

}  // namespace brv::capi
