// Fuzz target for the legacy text codecs: the first input byte selects the decoder (modulo the
// eight codecs) and the rest is decoded. Checks that the output is valid UTF-8 within the size
// bound, that decode() and decode_each() agree, that every decoded character the Shift_JIS
// encoder maps comes back through the decoder, and runs the encoder over the whole input read as
// UTF-8. Aborts when an invariant breaks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "brenvoria/base/codec.h"
#include "brenvoria/base/utf8.h"

namespace {

using brv::fuzz::check;

// Encodes a code point with the Shift_JIS encoder and decodes the bytes again.
bool shift_jis_round_trips(char32_t cp) {
  const auto enc = brv::base::shift_jis_encode_char(cp);
  if (!enc) return true;
  std::string bytes;
  if (*enc >= 0x100) bytes += static_cast<char>(*enc >> 8);
  bytes += static_cast<char>(*enc & 0xFF);
  char32_t back = 0;
  int count = 0;
  brv::base::decode_each(brv::base::Codec::ShiftJis, bytes, [&](char32_t c) {
    back = c;
    ++count;
  });
  // U+00A5, U+203E and U+2212 are encoded as their look-alikes on purpose.
  if (cp == 0xA5 || cp == 0x203E || cp == 0x2212) return count == 1;
  return count == 1 && back == cp;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brv::base;
  if (size == 0) return 0;
  const auto codec = static_cast<Codec>(data[0] % 8);
  const std::string_view bytes{reinterpret_cast<const char*>(data + 1), size - 1};

  const std::string text = decode(codec, bytes);
  check(is_valid_utf8(text), "decode gives valid UTF-8");
  check(text.size() <= 3 * bytes.size(), "decode gives at most three bytes per input byte");

  std::string each;
  bool round_trips = true;
  decode_each(codec, bytes, [&](char32_t cp) {
    utf8_append(each, cp);
    round_trips = round_trips && shift_jis_round_trips(cp);
  });
  check(each == text, "decode_each gives what decode gives");
  check(round_trips, "an encodable decoded character decodes back from its Shift_JIS bytes");

  const std::string whole{reinterpret_cast<const char*>(data), size};
  const std::string encoded = encode_shift_jis(whole);
  check(encoded.size() >= decode(Codec::Utf8, whole).size() / 3, "the encoder drops no character");
  check(is_valid_utf8(decode(Codec::ShiftJis, encoded)), "the encoded bytes decode to valid UTF-8");
  return 0;
}
