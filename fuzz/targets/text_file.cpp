// Fuzz target for decoding a text file by its byte-order mark (decode_text_file): the input is
// the file's bytes. Checks that the text is valid UTF-8, that the mark alone chose the decoder,
// that the mark never reaches the text, and that well-formed UTF-8 after a UTF-8 mark comes back
// byte for byte. Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/text_encoding.h"
#include "brenvoria/base/utf8.h"
#include "fuzz_check.h"

using brv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using brv::base::Codec;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const brv::base::DecodedTextFile d = brv::base::decode_text_file(bytes);
  check(brv::base::is_valid_utf8(d.text), "the text is valid UTF-8");
  Codec want = Codec::ShiftJis;
  std::string_view rest = bytes;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    want = Codec::Utf8;
    rest.remove_prefix(3);
  } else if (bytes.starts_with("\xFF\xFE")) {
    want = Codec::Utf16Le;
    rest.remove_prefix(2);
  } else if (bytes.starts_with("\xFE\xFF")) {
    want = Codec::Utf16Be;
    rest.remove_prefix(2);
  }
  check(d.codec == want, "the byte-order mark alone chooses the decoder");
  check(d.text == brv::base::decode(want, rest), "the text is the chosen decoder's output after the mark");
  if (want == Codec::Utf8) check(d.malformed != (d.text == rest), "well-formed UTF-8 comes back unchanged");
  if (!d.malformed && want == Codec::ShiftJis) {
    check(d.text.find("\xEF\xBF\xBD") == std::string_view::npos, "well-formed Shift_JIS has no U+FFFD");
  }
  return 0;
}
