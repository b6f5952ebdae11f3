// Tests of the legacy decoders and the Shift_JIS encoder against golden data made by
// tools/codec/gen_codec_tables.js from the WHATWG reference decoders (npm text-encoding, run
// under Node): every single byte and every lead x trail pair of each code page, GB18030 four-byte
// sequences, 100k random strings over every codec, and the encoder over the whole BMP. The file
// formats are described at the top of the generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "brenvoria/base/codec.h"
#include "brenvoria/base/hash.h"
#include "brenvoria/base/utf8.h"

namespace brv::base {
namespace {

// Returns the whole file. If it can't be opened, the check fails and an empty string comes back,
// so RecordReader's first read throws instead of comparing against nothing.
std::string read_golden(const char* name) {
  const auto path = std::filesystem::path(BRV_BASE_TEST_DATA) / "codec" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads the records of a golden file in order: a count byte, then 3-byte big-endian code points.
class RecordReader {
 public:
  explicit RecordReader(std::string_view data) : data_(data) {}
  [[nodiscard]] bool at_end() const { return pos_ >= data_.size(); }
  // A read past the end throws instead of returning zero, so a golden file shorter than the loops
  // expect stops the test rather than yielding made-up records.
  std::uint8_t byte() {
    if (pos_ >= data_.size()) throw std::runtime_error("golden file truncated");
    return static_cast<std::uint8_t>(data_[pos_++]);
  }
  // Little-endian: the bytes 01 02 00 00 give 0x0201. u64 reads eight bytes the same way.
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return v;
  }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(byte()) << (8 * i);
    return v;
  }
  // A count byte of zero gives an empty record, which matches an input that decodes to no code
  // points. Each code point takes three bytes, so 01 F6 00 is U+1F600.
  std::vector<char32_t> record() {
    std::vector<char32_t> cps(byte());
    for (auto& cp : cps) {
      const std::uint32_t a = byte(), b = byte(), c = byte();
      cp = (a << 16) | (b << 8) | c;
    }
    return cps;
  }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

std::string hex(std::string_view bytes) {
  std::string s;
  for (const char c : bytes) s += fmt::format("{}{:02X}", s.empty() ? "" : " ", static_cast<unsigned char>(c));
  return s;
}

std::string cps_text(const std::vector<char32_t>& cps) {
  std::string s;
  for (const char32_t cp : cps) s += fmt::format("{}U+{:04X}", s.empty() ? "" : " ", static_cast<std::uint32_t>(cp));
  return s.empty() ? "(nothing)" : s;
}

// Re-encodes the expected code points so that decode's UTF-8 output is checked against the same
// golden record as decode_each.
std::string to_utf8(const std::vector<char32_t>& cps) {
  std::string s;
  for (const char32_t cp : cps) utf8_append(s, cp);
  return s;
}

std::vector<char32_t> decode_cps(Codec codec, std::string_view bytes) {
  std::vector<char32_t> out;
  decode_each(codec, bytes, [&](char32_t cp) { out.push_back(cp); });
  return out;
}

// Compares one input with its golden decoding through both decode_each and decode; returns a
// description of the difference, empty when they agree.
std::string check_one(Codec codec, std::string_view in, const std::vector<char32_t>& want) {
  const auto got = decode_cps(codec, in);
  if (got != want) return fmt::format("input {}: want {}, decode_each gave {}", hex(in), cps_text(want), cps_text(got));
  const std::string text = decode(codec, in);
  if (text != to_utf8(want)) return fmt::format("input {}: decode gave UTF-8 {}", hex(in), hex(text));
  return {};
}

// Collects differences, reporting the first few in full.
class Mismatches {
 public:
  void add(std::string what) {
    if (what.empty()) return;
    // Only the first twelve differences are reported in full, so a wholly wrong table does not
    // flood the log; the rest are only counted.
    if (count_++ < 12) ADD_FAILURE() << what;
  }
  // Runs at the end of the test and turns any nonzero count into a failure, so unreported
  // differences still fail it.
  ~Mismatches() { EXPECT_EQ(count_, 0u) << "inputs decoded differently from the reference"; }

 private:
  std::size_t count_ = 0;
};

struct PairFile {
  Codec codec;
  const char* file;
};

// Printed by its golden file's name, so the case's description holds no pointer bytes.
void PrintTo(const PairFile& p, std::ostream* os) { *os << p.file; }

class CodecGoldenPairs : public testing::TestWithParam<PairFile> {};

TEST_P(CodecGoldenPairs, EverySingleByteAndPairDecodesAsTheReference) {
  const std::string data = read_golden(GetParam().file);
  RecordReader r(data);
  Mismatches bad;
  // Records are read strictly in file order: 256 single bytes, then each lead from 0x80 to 0xFF
  // with all 256 trails, which is 32,768 pairs and 33,024 records in all. Changing either loop's
  // order or range misaligns every later record.
  for (unsigned b = 0; b < 0x100; ++b) bad.add(check_one(GetParam().codec, std::string(1, static_cast<char>(b)), r.record()));
  for (unsigned lead = 0x80; lead < 0x100; ++lead) {
    for (unsigned trail = 0; trail < 0x100; ++trail) {
      const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      bad.add(check_one(GetParam().codec, std::string_view(in, 2), r.record()));
    }
  }
  // Leftover records mean the loops and the golden file disagree on what was covered.
  EXPECT_TRUE(r.at_end()) << "golden file has extra records";
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecGoldenPairs,
                         testing::Values(PairFile{Codec::ShiftJis, "pairs_shift_jis.bin"},
                                         PairFile{Codec::EucKr, "pairs_euc_kr.bin"},
                                         PairFile{Codec::Gbk, "pairs_gbk.bin"},
                                         PairFile{Codec::Big5, "pairs_big5.bin"}),
                         [](const testing::TestParamInfo<PairFile>& info) {
                           // Drops the six-character "pairs_" prefix and the four-character ".bin"
                           // suffix, so "pairs_shift_jis.bin" names its case shift_jis.
                           return std::string(info.param.file).substr(6, std::string(info.param.file).size() - 10);
                         });

TEST(CodecGolden, Windows1251EveryByte) {
  const std::string data = read_golden("singles_windows_1251.bin");
  RecordReader r(data);
  Mismatches bad;
  for (unsigned b = 0; b < 0x100; ++b) bad.add(check_one(Codec::Windows1251, std::string(1, static_cast<char>(b)), r.record()));
  EXPECT_TRUE(r.at_end());
}

TEST(CodecGolden, Gb18030FourByteSamples) {
  const std::string data = read_golden("gb18030_four_byte_samples.bin");
  RecordReader r(data);
  // The file starts with a little-endian sample count. Each sample is four input bytes followed by
  // its record.
  const std::uint32_t count = r.u32();
  EXPECT_GT(count, 6000u);
  Mismatches bad;
  for (std::uint32_t i = 0; i < count; ++i) {
    char in[4];
    for (char& c : in) c = static_cast<char>(r.byte());
    bad.add(check_one(Codec::Gbk, std::string_view(in, 4), r.record()));
  }
  EXPECT_TRUE(r.at_end());
}

// Every well-shaped four-byte sequence (first 81..FE, second 30..39, third 81..FE, fourth
// 30..39), hashed per (first, second) group; a failing group is named by its two bytes.
TEST(CodecGolden, Gb18030EveryFourByteSequenceHashed) {
  const std::string data = read_golden("gb18030_four_byte_hashes.bin");
  RecordReader r(data);
  Mismatches bad;
  std::string utf8;
  // 126 first bytes times 10 second bytes give 1,260 hashes, and each covers the 1,260 sequences
  // of its group.
  for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1) {
    for (unsigned b2 = 0x30; b2 <= 0x39; ++b2) {
      // The hash restarts for each group, and each sequence's UTF-8 is folded into it in loop
      // order, so the stored hash depends on that order. utf8 is cleared so each sequence's bytes
      // are added once.
      std::uint64_t h = kFnv64Offset;
      for (unsigned b3 = 0x81; b3 <= 0xFE; ++b3) {
        for (unsigned b4 = 0x30; b4 <= 0x39; ++b4) {
          const char in[4] = {static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3), static_cast<char>(b4)};
          utf8.clear();
          decode_each(Codec::Gbk, std::string_view(in, 4), [&](char32_t cp) { utf8_append(utf8, cp); });
          h = fnv1a64(utf8, h);
        }
      }
      const std::uint64_t want = r.u64();
      if (h != want) bad.add(fmt::format("four-byte sequences {:02X} {:02X} xx xx decode differently", b1, b2));
    }
  }
  EXPECT_TRUE(r.at_end());
}

// The xorshift32 generator and string shape of the generator script.
struct Xorshift32 {
  std::uint32_t x;
  // Shifts and xors the state in place. A state of zero stays zero, so every draw would be zero.
  std::uint32_t operator()() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  }
};

// Draws come in a fixed order: the length first, then a shape draw and a value draw for each byte.
// One extra or missing call shifts every later string. Lengths run from 1 to 24, and the shapes
// are any byte, printable ASCII 0x20..0x7E, a high byte 0x80..0xFF, or a digit.
std::string random_string(Xorshift32& next) {
  const std::uint32_t len = 1 + next() % 24;
  std::string s;
  for (std::uint32_t i = 0; i < len; ++i) {
    switch (next() % 4) {
      case 0: s += static_cast<char>(next() & 0xFF); break;
      case 1: s += static_cast<char>(0x20 + next() % 0x5F); break;
      case 2: s += static_cast<char>(0x80 + next() % 0x80); break;
      default: s += static_cast<char>(0x30 + next() % 10); break;
    }
  }
  return s;
}

TEST(CodecGolden, RandomStringsOverEveryCodec) {
  constexpr Codec kCodecs[] = {Codec::ShiftJis, Codec::EucKr,   Codec::Gbk,     Codec::Big5,
                               Codec::Windows1251, Codec::Utf8, Codec::Utf16Le, Codec::Utf16Be};
  const std::string data = read_golden("random_strings.bin");
  RecordReader r(data);
  // The file holds the seed, then the count, then one little-endian 32-bit hash for each string.
  Xorshift32 next{r.u32()};
  const std::uint32_t count = r.u32();
  EXPECT_EQ(count, 100'000u);
  Mismatches bad;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string in = random_string(next);
    // Codecs take turns, so each of the eight gets 12,500 of the 100,000 strings.
    const Codec codec = kCodecs[i % 8];
    const std::string got = decode(codec, in);
    const std::uint32_t want = r.u32();
    // Only an FNV-1a hash of the reference's UTF-8 is stored, so a mismatch can print the actual
    // output but not the expected one.
    if (fnv1a32(got) != want) {
      bad.add(fmt::format("string {} (codec {}) input {}: decoded to {}, which differs from the reference", i,
                          static_cast<int>(codec), hex(in), hex(got)));
    }
  }
  EXPECT_TRUE(r.at_end());
}

TEST(ShiftJisEncoderGolden, EveryBmpCodePointEncodesAsTheReference) {
  const std::string data = read_golden("shift_jis_encoder.bin");
  // Two bytes per BMP code point, low byte first: 0x10000 × 2 = 0x20000. A stored 0xFFFF means no
  // encoding, which is also what an empty result is mapped to below.
  ASSERT_EQ(data.size(), 0x20000u);
  Mismatches bad;
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    const auto want = static_cast<std::uint16_t>(static_cast<unsigned char>(data[2 * cp]) |
                                                 (static_cast<unsigned char>(data[2 * cp + 1]) << 8));
    const auto got = shift_jis_encode_char(cp);
    const std::uint32_t got_v = got ? *got : 0xFFFF;
    if (got_v != want) bad.add(fmt::format("U+{:04X}: want {:04X}, got {:04X}", static_cast<std::uint32_t>(cp), want, got_v));
  }
  // Code points past the BMP, including one past U+10FFFF, must have no encoding.
  for (const char32_t cp : {char32_t{0x10000}, char32_t{0x1F600}, char32_t{0x10FFFF}, char32_t{0x110000}}) {
    EXPECT_FALSE(shift_jis_encode_char(cp)) << static_cast<std::uint32_t>(cp);
  }
}

}  // namespace
}  // namespace brv::base
