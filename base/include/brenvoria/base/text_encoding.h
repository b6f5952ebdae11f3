// Legacy text encodings of game data and the decoding rules around them.
//
// `TextEncoding` names the code page of archive entry names, script text and resource-file
// strings. Two rule sets live here, each over the WHATWG codecs of codec.h:
//
// - Asset names: `parse_text_encoding` (the "encoding" setting), `decode_entry_name` (one
//   archive entry name) and `detect_name_encoding` / `name_encoding_score` (guessing the code
//   page of a whole archive name table; Shift_JIS is tried before UTF-8).
// - Resource-file strings: `decode_with_encoding` and `decode_text` with the guesses
//   `looks_korean_before_nul` and `looks_cyrillic_before_nul` (Korean is tested before
//   Cyrillic; valid UTF-8 is kept under code 0).
//
// - Text files: `decode_text_file`, the byte-order-mark rule over Shift_JIS and nothing else.
//
// Script text has a third, deliberately different rule set in script_text.h.
//
// Text bytes: names and resource strings are cut at their end marker before decoding. A text
// that starts with a UTF-16 byte-order mark (FF FE or FE FF) ends at its first 16-bit 0x0000
// unit counted from the mark; any other text ends at its first NUL byte. (Cutting UTF-16 at
// the first NUL byte would destroy every such text: "A" is 41 00.)
//
// Byte-order marks: EF BB BF selects UTF-8, FF FE UTF-16LE and FE FF UTF-16BE over the
// caller's code page; the mark is dropped and the rest is decoded with no further sniffing.
// Every decoder replaces malformed input by U+FFFD; nothing here fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brenvoria/base/codec.h"

namespace brv::base {

enum class TextEncoding : std::uint8_t {
  ShiftJis = 0,   // WHATWG Shift_JIS (code page 932); the default everywhere
  Korean = 1,     // WHATWG EUC-KR (code page 949)
  Chinese = 2,    // GBK, read by the WHATWG GB18030 decoder
  Big5 = 3,       // WHATWG Big5
  Cyrillic = 4,   // windows-1251
  Utf8 = 5,
  Auto = 255,     // resolved from the game's archives when a game is opened
};

// The "encoding" setting: White_Space trimmed, A-Z lowered, spaces, "-" and "_" removed, then
// matched exactly against the known names; anything else (the empty text included) is Auto.
[[nodiscard]] TextEncoding parse_text_encoding(std::string_view text);

// One archive entry name. Codes 0-4 decode by the byte-order-mark rule with their code page;
// code 5 keeps valid UTF-8 byte for byte (a leading U+FEFF included) and otherwise applies
// the byte-order-mark rule with UTF-8. Auto and unknown codes decode as Shift_JIS, the
// system's default code page.
[[nodiscard]] std::string decode_entry_name(std::string_view raw, TextEncoding code);

// The code page of an archive's name table: ShiftJis, Korean, Chinese, Cyrillic or Utf8 (never
// Big5 or Auto).
[[nodiscard]] TextEncoding detect_name_encoding(std::span<const std::string> names);
[[nodiscard]] TextEncoding detect_name_encoding(std::span<const std::string_view> names);

// Error score of reading the non-ASCII names as EUC-KR (code Korean) or GBK (code Chinese; any
// other code selects EUC-KR): 8 per U+FFFD or private-use character (U+E000..U+F8FF), 2 per
// half-width katakana (U+FF61..U+FF9F).
[[nodiscard]] std::uint64_t name_encoding_score(std::span<const std::string> names, TextEncoding code);
[[nodiscard]] std::uint64_t name_encoding_score(std::span<const std::string_view> names,
                                                TextEncoding code);

// The decoder of a code 0..5; any other code (Auto included) gives the Shift_JIS decoder.
[[nodiscard]] Codec codec_for(TextEncoding code) noexcept;

// A resource-file string under a known code: cut at its end, valid UTF-8 kept under code 5,
// then the byte-order-mark rule with the code's decoder. Unknown codes decode as Shift_JIS.
[[nodiscard]] std::string decode_with_encoding(std::string_view bytes, TextEncoding code);

// As decode_with_encoding, but code 0 (and any code outside 0..5) first keeps all-ASCII and
// valid UTF-8 text as it stands and otherwise guesses Korean (looks_korean_before_nul) before
// Cyrillic (looks_cyrillic_before_nul), falling back to Shift_JIS.
[[nodiscard]] std::string decode_text(std::string_view bytes, TextEncoding code);

// The two guesses of decode_text, over the bytes before the first NUL (the text of a
// resource-file string); script_text.h has the guesses over every byte.
[[nodiscard]] bool looks_korean_before_nul(std::string_view bytes);
[[nodiscard]] bool looks_cyrillic_before_nul(std::string_view bytes);

// A text file's bytes as text: a UTF-8, UTF-16LE or UTF-16BE byte-order mark selects that
// decoder (the mark is not part of the text), any other file is Shift_JIS. No other guessing
// and no end marker: every byte after the mark is decoded, malformed input as U+FFFD.
struct DecodedTextFile {
  std::string text;
  Codec codec = Codec::ShiftJis;  // the decoder that was used
  bool malformed = false;         // some input was malformed and became U+FFFD
};
[[nodiscard]] DecodedTextFile decode_text_file(std::string_view bytes);

}  // namespace brv::base
