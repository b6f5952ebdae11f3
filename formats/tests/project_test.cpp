// Project files: every version gate read back from the writer, system variables with 80-bit
// floats, the optional extra entries, and the reader's exact errors.
#include "brenvoria/formats/project.h"

#include <gtest/gtest.h>

#include "brenvoria/test_support/print_formats.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <vector>

#include "brenvoria/base/bytes.h"
#include "brenvoria/tools/formats_bytes.h"
#include "brenvoria/tools/formats_project.h"

namespace brv::formats {
namespace {

using base::TextEncoding;
using base::Bytes;
using tools::QjnFixture;
using tools::QjnFixtureVar;

// Every truncation below is compared against this one error, whose label is "QJN", so the tests
// expect each cut, whatever field it lands in, to give the same end-of-file result.
const FormatError kEof = FormatError::unexpected_eof("QJN");

// Sets only the type code and name; the helpers below fill one value field each. expected_settings
// shows the codes: 1 int, 2 float, 3 bool, 4 string.
QjnFixtureVar var(std::uint8_t type_code, std::string name) {
  QjnFixtureVar v;
  v.type_code = type_code;
  v.name = std::move(name);
  return v;
}
QjnFixtureVar int_var(std::string name, std::int32_t value) {
  auto v = var(1, std::move(name));
  v.int_value = value;
  return v;
}
QjnFixtureVar float_var(std::string name, double value) {
  auto v = var(2, std::move(name));
  v.float_value = value;
  return v;
}
// Sets the ten stored bytes directly instead of a double, so a test can write exact 80-bit
// patterns such as infinity or NaN.
QjnFixtureVar raw_float_var(std::string name, std::array<std::uint8_t, 10> stored) {
  auto v = var(2, std::move(name));
  v.float_raw = stored;
  return v;
}
// Takes the stored byte, not a bool: expected_settings shows a stored 2 reading back true and 0
// reading back false.
QjnFixtureVar bool_var(std::string name, std::uint8_t stored) {
  auto v = var(3, std::move(name));
  v.bool_byte = stored;
  return v;
}
QjnFixtureVar str_var(std::string name, std::string value) {
  auto v = var(4, std::move(name));
  v.str_value = std::move(value);
  return v;
}

// Sets every version-gated field to a value that differs from its default. A field the reader
// skips below its gate then shows up as the default in expected_settings.
QjnFixture full_fixture(std::uint32_t version) {
  QjnFixture f;
  f.version = version;
  f.name = "Game";
  f.screen_width = 1280;
  f.screen_height = 720;
  f.value_3 = 3;
  f.value_4 = 4;
  f.entry_script = "start.qrx";
  f.text_3 = "t3";
  f.title = "Title";
  f.vsk_seed = 0xDEADBEEF;
  f.byte_104 = 14;
  f.byte_106 = 16;
  f.audio_extensions = ".ogg";
  f.byte_113 = 13;
  f.byte_114 = 24;
  // 0 here against a default of 1 below version 116, so this gate is visible too.
  f.byte_116 = 0;
  f.text_6 = "six";
  f.text_7 = "seven";
  // The string value is two Shift-JIS bytes; expected_settings wants them back as "あ".
  f.sys_vars = {
      int_var("count", -7), float_var("ratio", 1.5), bool_var("seen", 2), bool_var("off", 0),
      str_var("who", "\x82\xA0"),
  };
  f.extra_entries = std::vector<tools::QjnFixtureExtra>{{"x", 1}, {"y", 2}};
  return f;
}

// What the reader must give for full_fixture(version): the gated fields take their defaults
// below their version.
ProjectSettings expected_settings(std::uint32_t v) {
  ProjectSettings p;
  p.version = v;
  p.name = "Game";
  p.screen_width = 1280;
  p.screen_height = 720;
  p.value_3 = 3;
  p.value_4 = 4;
  p.entry_script = "start.qrx";
  // Example: for v = 109, audio_extensions is ".ogg" but text_3 stays empty, and byte_113,
  // byte_114 are 0 while byte_116 is 1.
  p.text_3 = v >= 110 ? "t3" : "";
  p.title = "Title";
  p.vsk_seed = 0xDEADBEEF;
  p.byte_104 = v >= 104 ? 14 : 0;
  p.byte_106 = v >= 106 ? 16 : 0;
  p.audio_extensions = v >= 109 ? ".ogg" : ".wav.wma.ogg.mid.mp3";
  p.byte_113 = v >= 113 ? 13 : 0;
  p.byte_114 = v >= 114 ? 24 : 0;
  p.byte_116 = v >= 116 ? 0 : 1;
  p.text_6 = "six";
  p.text_7 = "seven";
  p.sys_vars = {
      SysVarDef{"count", std::int32_t{-7}, 1}, SysVarDef{"ratio", 1.5, 2}, SysVarDef{"seen", true, 3},
      SysVarDef{"off", false, 3},              SysVarDef{"who", std::string{"あ"}, 4},
  };
  p.extra_entries = {{"x", 1}, {"y", 2}};
  return p;
}

TEST(Project, EveryVersionBandReadsBackWhatWasWritten) {
  // Each gate is paired with the version just below it (103/104, 105/106, 108/109, 109/110,
  // 112/113, 113/114, 115/116), with 100 and 300 as the accepted ends.
  for (const std::uint32_t v : {100u, 103u, 104u, 105u, 106u, 108u, 109u, 110u, 112u, 113u, 114u, 115u, 116u, 300u}) {
    const auto got = read_qjn_project(tools::write_qjn(full_fixture(v)), TextEncoding::ShiftJis);
    ASSERT_TRUE(got.has_value()) << v << ": " << got.error().message();
    EXPECT_EQ(*got, expected_settings(v)) << v;
  }
}

TEST(Project, VersionAndTypeErrorsAreExact) {
  // 99 and 301 sit just outside the accepted range 100..300; 0 and 0xFFFFFFFF are the extremes of
  // the u32.
  for (const std::uint32_t v : {99u, 301u, 0u, 0xFFFFFFFFu}) {
    const auto got = read_qjn_project(tools::write_qjn(full_fixture(v)), TextEncoding::ShiftJis);
    ASSERT_FALSE(got.has_value()) << v;
    EXPECT_EQ(got.error(), FormatError::invalid_data("QJN", fmt::format("unexpected QJN version {}", v)));
  }
  EXPECT_EQ(read_qjn_project(tools::write_qjn(full_fixture(99)), TextEncoding::ShiftJis).error().message(),
            "invalid QJN data: unexpected QJN version 99");
  // Three bytes can't hold the u32 version, so this fails as end of file before any version check.
  const Bytes three{100, 0, 0};
  EXPECT_EQ(read_qjn_project(three, TextEncoding::ShiftJis).error(), kEof);
  EXPECT_EQ(read_qjn_project(Bytes{}, TextEncoding::ShiftJis).error(), kEof);

  auto f = full_fixture(116);
  // Appended last, after valid variables; the error message shows the name decoded from Shift-JIS.
  f.sys_vars.push_back(var(5, "\x82\xA2var"));
  const auto got = read_qjn_project(tools::write_qjn(f), TextEncoding::ShiftJis);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "invalid QJN data: unknown sys_var type 5 for 'いvar'");
  // Code 0 is rejected too, so only the codes between 1 and 4 are read.
  f.sys_vars.back().type_code = 0;
  EXPECT_EQ(read_qjn_project(tools::write_qjn(f), TextEncoding::ShiftJis).error().message(),
            "invalid QJN data: unknown sys_var type 0 for 'いvar'");
}

TEST(Project, EveryCutIsAnEndOfFileError) {
  auto f = full_fixture(116);
  // With no extra entries the file ends right after the required fields, so every prefix is short
  // of something the reader needs.
  f.extra_entries.reset();
  const Bytes whole = tools::write_qjn(f);
  ASSERT_TRUE(read_qjn_project(whole, TextEncoding::ShiftJis).has_value());
  // Starting at 4 leaves the version readable, so each cut lands past the version check.
  for (std::size_t n = 4; n < whole.size(); ++n) {
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    const auto got = read_qjn_project(cut, TextEncoding::ShiftJis);
    ASSERT_FALSE(got.has_value()) << n;
    EXPECT_EQ(got.error(), kEof) << n;
  }
}

TEST(Project, ExtraEntriesOnlyWhenBytesRemain) {
  auto f = full_fixture(116);
  f.extra_entries.reset();
  auto got = read_qjn_project(tools::write_qjn(f), TextEncoding::ShiftJis);
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->extra_entries.empty());
  // One byte more: the count can't be read.
  f.trailing = "\x01";
  EXPECT_EQ(read_qjn_project(tools::write_qjn(f), TextEncoding::ShiftJis).error(), kEof);
  // Bytes after the extra entries are ignored.
  f.extra_entries = std::vector<tools::QjnFixtureExtra>{{"e", 9}};
  // The reader stops after the counted entries, so these bytes change nothing.
  f.trailing = "junk";
  got = read_qjn_project(tools::write_qjn(f), TextEncoding::ShiftJis);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->extra_entries, (std::vector<ProjectExtraEntry>{{"e", 9}}));
}

TEST(Project, HugeCountsFailCleanly) {
  auto f = full_fixture(116);
  // A count far beyond the bytes present ends in the same EOF error as a cut file.
  f.sys_var_count = 0xFFFFFFFF;
  EXPECT_EQ(read_qjn_project(tools::write_qjn(f), TextEncoding::ShiftJis).error(), kEof);
  f = full_fixture(116);
  f.extra_count = 0xFFFFFFFF;
  EXPECT_EQ(read_qjn_project(tools::write_qjn(f), TextEncoding::ShiftJis).error(), kEof);
}

TEST(Project, FloatVariablesUseTheExtendedReader) {
  struct Case {
    std::array<std::uint8_t, 10> stored;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Exponent 0x7FFF with only the integer bit gives infinity, and with any fraction bit NaN.
  // 0x8000 sets just the sign with a zero exponent, a magnitude far below the double range, so
  // -0.0 is expected.
  const Case cases[] = {
      {tools::extended_bytes(1.5), 1.5},
      {tools::extended_bytes(-0.1), -0.1},
      {tools::extended_bytes(0x8000'0000'0000'0000ull, 0x7FFF), std::numeric_limits<double>::infinity()},
      {tools::extended_bytes(0x8000'0000'0000'0001ull, 0x7FFF), nan},
      {tools::extended_bytes(0x8000'0000'0000'0000ull, 0x8000), -0.0},
      // 2^-1000: its power of two (2^-1063) is in the band the exact rule keeps.
      {tools::extended_bytes(0x8000'0000'0000'0000ull, 16383 - 1000), std::ldexp(1.0, -1000)},
  };
  for (const auto& c : cases) {
    auto f = full_fixture(116);
    f.sys_vars = {raw_float_var("f", c.stored)};
    const auto got = read_qjn_project(tools::write_qjn(f), TextEncoding::ShiftJis);
    ASSERT_TRUE(got.has_value());
    // std::get throws if the value isn't a double, so a float variable read as another type fails
    // here.
    const double value = std::get<double>(got->sys_vars.at(0).value);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      // NaN never compares equal, hence the branch above. EXPECT_EQ treats -0.0 and 0.0 as equal,
      // so the sign is checked separately.
      EXPECT_EQ(value, c.expected);
      EXPECT_EQ(std::signbit(value), std::signbit(c.expected));
    }
  }
}

// Detected texts (name, title, text_6, text_7) guess their code page under code 0; code-page
// texts (entry_script, text_3, audio_extensions, variable names and strings) don't.
TEST(Project, DetectedAndCodePageTexts) {
  const std::string korean = "\xB0\xA1\xB3\xAA\xB4\xD9";  // "가나다" in CP949
  auto f = full_fixture(116);
  f.name = korean;
  f.title = korean;
  f.text_6 = korean;
  // Valid UTF-8 in a detected text is kept as is.
  f.text_7 = "utf8 \xE2\x9C\x93";
  f.entry_script = korean;
  f.sys_vars = {str_var(korean, korean)};
  auto got = read_qjn_project(tools::write_qjn(f), TextEncoding::ShiftJis);
  ASSERT_TRUE(got.has_value());
  // Under Shift-JIS each of the six CP949 bytes is a single-byte halfwidth katakana, giving six
  // characters.
  const std::string katakana = "\uFF70\uFF61\uFF73\uFF6A\uFF74\uFF99";
  EXPECT_EQ(got->name, "가나다");
  EXPECT_EQ(got->title, "가나다");
  EXPECT_EQ(got->text_6, "가나다");
  EXPECT_EQ(got->text_7, "utf8 ✓");
  EXPECT_EQ(got->entry_script, katakana);
  EXPECT_EQ(got->sys_vars.at(0).name, katakana);
  EXPECT_EQ(std::get<std::string>(got->sys_vars.at(0).value), katakana);
  // Under the Korean code page both kinds decode as Korean.
  got = read_qjn_project(tools::write_qjn(f), TextEncoding::Korean);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->entry_script, "가나다");
  EXPECT_EQ(got->name, "가나다");
}

}  // namespace
}  // namespace brv::formats
