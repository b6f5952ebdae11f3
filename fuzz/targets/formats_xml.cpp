// Fuzz target for the resource-file XML tokenizer: the input is taken as the document. Checks
// that every event consumes input (the stream ends within size + 1 events), that tags have
// names, that values and texts are valid UTF-8, and that the open-element count stays within
// the depth limit. Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_check.h"
#include "brenvoria/base/limits.h"
#include "brenvoria/base/utf8.h"
#include "brenvoria/formats/xml.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::formats;
  const std::string_view doc{reinterpret_cast<const char*>(data), size};
  XmlTokenizer tokenizer{doc};
  for (std::size_t n = 0; n <= size + 1; ++n) {
    const auto ev = tokenizer.next();
    check(tokenizer.depth() <= brv::base::limits::kMaxXmlDepth, "depth within the limit");
    if (!ev) {
      check(!ev.error().message().empty(), "errors have a message");
      check(ev.error().offset <= size, "error offsets lie in the input");
      return 0;
    }
    switch (ev->kind) {
      case XmlEventKind::End: return 0;
      case XmlEventKind::Text:
        check(brv::base::is_valid_utf8(ev->text), "text is UTF-8");
        break;
      case XmlEventKind::StartTag:
      case XmlEventKind::EmptyTag:
        for (const auto& a : ev->attributes) {
          check(!a.name.empty(), "attributes have names");
          check(brv::base::is_valid_utf8(a.value), "attribute values are UTF-8");
        }
        [[fallthrough]];
      case XmlEventKind::EndTag:
        check(!ev->name.empty(), "tags have names");
        break;
    }
  }
  check(false, "the event stream ends");
  return 0;
}
