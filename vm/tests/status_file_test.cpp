// The Status-variables file: files built byte by byte here (versions 102, 103 and 104) read at
// every truncation point, header errors with their exact messages, golden bytes written for a
// fixed VM state, and the way back: save, parse and apply restore variables and read marks,
// while the carried fields of the file read at boot survive a save, their texts byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/float80.h"
#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/vm/status_file.h"
#include "brenvoria/vm/vm.h"

namespace brv::vm {
namespace {

using base::Bytes;

// A file assembled field by field; each field remembers where it starts so a truncated file's
// error can be predicted: the first field that the cut reaches into is the one that fails.
struct Builder {
  Bytes bytes;
  struct Field {
    std::size_t start, size;
  };
  std::vector<Field> fields;

  Builder& raw(std::string_view s) {
    fields.push_back({bytes.size(), s.size()});
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Builder& u8(std::uint8_t v) { return raw(std::string(1, static_cast<char>(v))); }
  Builder& u32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return raw(s);
  }
  // A length and the bytes (the bytes as one more field when there are any).
  Builder& str(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    return s.empty() ? *this : raw(s);
  }
  Builder& f80(std::uint64_t mantissa, std::uint16_t word) {
    const auto b = base::f80_bytes(mantissa, word);
    return raw(std::string(b.begin(), b.end()));
  }
  // Status flag, AutoDelete flag and the two reserved fields.
  Builder& tail(std::uint8_t status, std::uint8_t auto_delete) { return u8(status).u8(auto_delete).u32(~0u).u8(0); }
};

std::string eof_message(std::uint64_t at, std::uint64_t needed, std::uint64_t had) {
  return VmError::script_parse(qrx::QrxError::unexpected_eof(at, needed, had)).message();
}

std::string outcome(const std::expected<StatusFile, VmError>& r) { return r ? "ok" : r.error().message(); }

VmValue I(std::int64_t v) { return VmValue::integer(v); }
VmValue F(double v) { return VmValue::flt(v); }
VmValue B(bool v) { return VmValue::boolean(v); }
VmValue S(std::string v) { return VmValue::str(std::move(v)); }

TEST(StatusFileRead, HeaderErrors) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"", eof_message(0, 9, 0)},
      {"Status10", eof_message(0, 9, 8)},
      {"Status103", eof_message(9, 4, 0)},
      {"STATUS103", "serialization error: invalid STATUSSAVEDATA magic: STATUS103"},
      {"Stat\xFFs103", "serialization error: invalid STATUSSAVEDATA magic: Stat\xEF\xBF\xBDs103"},
      {"Status1a3", "serialization error: invalid Status version '1a3'"},
      {"Status-12", "serialization error: invalid Status version '-12'"},
      {"Status 12", "serialization error: invalid Status version ' 12'"},
      {"Status\xE3\x81\x82", "serialization error: invalid Status version '\xE3\x81\x82'"},
      {"Status1\xFF" "3", "serialization error: non-UTF8 Status version"},
  };
  for (const Case& c : cases) {
    const Bytes b(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(outcome(StatusFile::parse(b)), c.message) << c.bytes;
  }
}

// A file of each version with a record of every type, an empty-named record, an Alias record and
// one of an unknown type, two scripts' ranges, the carried fields and one table entry.
Builder sample(std::string_view version, std::size_t* end_of_required) {
  Builder b;
  b.raw("Status").raw(version);
  b.u32(8);
  b.u8(1).str("i").u32(1).u32(2).u32(2).u32(7).u32(0xFFFF'FFFEu).tail(1, 0);
  b.u8(2).str("f").u32(0).u32(1).f80(0xC000'0000'0000'0000ull, 0x3FFF).tail(0, 1);
  b.u8(3).str("b").u32(0).u32(2).u8(0).u8(9).tail(0, 0);
  b.u8(4).str("s").u32(0).u32(1).str("\x82\xA0x").tail(1, 1);
  b.u8(4).str("");  // dropped
  b.u8(0).str("al").u32(0).str("zz").u8(5).u32(6).tail(1, 0);
  b.u8(9).str("odd").u32(1).u32(3).str("").u8(0).u32(0).tail(1, 0);
  b.u8(1).str("i").u32(0).u32(1).u32(5).tail(1, 0);  // a second record of the same name
  b.u32(2).str("main.qrx").u32(2).u32(1).u32(3).u32(7).u32(7).str("b").u32(0);
  b.str("\x83\x41").u32(11).u32(12).str("tb");
  if (version >= "103") b.u8(0x42);
  *end_of_required = b.bytes.size();
  b.u32(100).u32(5).u8(0).str("tab");
  return b;
}

TEST(StatusFileRead, VersionsAndEveryTruncation) {
  for (const std::string_view version : {"102", "103", "104"}) {
    SCOPED_TRACE(version);
    std::size_t required = 0;
    const Builder b = sample(version, &required);
    const auto full = StatusFile::parse(b.bytes);
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->version, static_cast<std::uint32_t>(std::stoul(std::string(version))));
    ASSERT_EQ(full->records.size(), 7u);
    EXPECT_EQ(full->records[0], (StatusRecord{"i", 1, 3, {2}, {I(7), I(-2)}}));
    EXPECT_EQ(full->records[1], (StatusRecord{"f", 2, 1, {}, {F(1.5)}}));
    EXPECT_EQ(full->records[2], (StatusRecord{"b", 3, 0, {}, {B(false), B(true)}}));
    EXPECT_EQ(full->records[3], (StatusRecord{"s", 4, 3, {}, {S("\xE3\x81\x82x")}}));
    EXPECT_EQ(full->records[4], (StatusRecord{"al", 0, 3, {}, {VmValue()}}));
    EXPECT_EQ(full->records[5], (StatusRecord{"odd", 4, 3, {3}, {VmValue()}}));
    ASSERT_EQ(full->read_ranges.size(), 2u);
    EXPECT_EQ(full->read_ranges[0], (StatusReadRanges{"main.qrx", {{1, 3}, {7, 7}}}));
    EXPECT_EQ(full->read_ranges[1], (StatusReadRanges{"b", {}}));
    EXPECT_EQ(full->text_a, (Bytes{0x83, 0x41}));
    EXPECT_EQ(full->number_a, 11u);
    EXPECT_EQ(full->number_b, 12u);
    EXPECT_EQ(full->text_b, (Bytes{'t', 'b'}));
    EXPECT_EQ(full->extra_byte, version == "102" ? std::nullopt : std::optional<std::uint8_t>(0x42));

    // Every cut: before the required part ends, the field it reaches into fails; from there on
    // the file loads, except where a table entry's name is cut (a byte of the entry is there).
    const std::size_t name_start = required + 8 + 1;
    for (std::size_t len = 9; len < b.bytes.size(); ++len) {
      const Bytes cut(b.bytes.begin(), b.bytes.begin() + static_cast<std::ptrdiff_t>(len));
      std::string want = "ok";
      if (len < required || len > name_start - 1) {
        for (const auto& f : b.fields) {
          if (f.start + f.size > len) {
            want = eof_message(f.start, f.size, len - f.start);
            break;
          }
        }
      }
      ASSERT_EQ(outcome(StatusFile::parse(cut)), want) << "cut at " << len << " of " << b.bytes.size();
    }
  }
}

TEST(StatusFileRead, QuietEnds) {
  // Ends right after the extra byte, with fewer than 8 bytes after it, and with a table count
  // of 5 but a single complete entry; bytes after the table section are ignored.
  std::size_t required = 0;
  const Bytes full = sample("103", &required).bytes;
  for (const std::size_t len : {required, required + 7, full.size()}) {
    EXPECT_TRUE(StatusFile::parse(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len))));
  }
  Builder b;
  b.raw("Status103").u32(0).u32(0).str("").u32(0).u32(0).str("").u8(0).u32(100).u32(1).u8(0).str("t").raw("junk");
  EXPECT_TRUE(StatusFile::parse(b.bytes));
  // A version-103 file that ends right after text B misses its extra byte.
  Builder c;
  c.raw("Status103").u32(0).u32(0).str("").u32(0).u32(0).str("");
  EXPECT_EQ(outcome(StatusFile::parse(c.bytes)), eof_message(c.bytes.size(), 1, 0));
  // A damaged count reserves nothing beyond the data.
  Builder d;
  d.raw("Status103").u32(0xFFFF'FFFFu).u8(1).str("x").u32(0xFFFF'FFFFu);
  EXPECT_EQ(outcome(StatusFile::parse(d.bytes)), eof_message(d.bytes.size(), 4, 0));
}

// ---- Writing ----

VarSlot status_slot(std::uint8_t type, std::vector<VmValue> values, std::vector<std::uint64_t> dims = {}) {
  VarSlot s;
  s.var_type = type;
  s.scope = static_cast<std::uint8_t>(VarScope::Status);
  s.dims = std::move(dims);
  s.data = std::move(values);
  return s;
}

TEST(StatusFileWrite, GoldenBytesOfAFixedState) {
  Vm vm(256, 12000);
  vm.global_slots.insert_or_assign("a_int", status_slot(1, {I(3'000'000'000), S("12"), S("x"), F(2.5), F(-3.5),
                                                             I(-3'000'000'000), B(true), F(std::nan(""))}, {8}));
  vm.global_slots.insert_or_assign("b_flt", status_slot(2, {F(1.5), F(-2.0), F(0.0), S("0.25"), I(3)}));
  vm.global_slots.insert_or_assign("c_bool", status_slot(3, {I(2), S("")}));
  vm.global_slots.insert_or_assign("d_str", status_slot(4, {S("\xF0\x9F\x98\x80"), I(5), B(false)}));
  vm.global_slots.insert_or_assign("e_alias", status_slot(0, {I(1)}));
  vm.global_slots.insert_or_assign("global", VarSlot::scalar(1, 0, I(1)));
  for (const std::uint64_t at : {1ull, 2ull, 3ull, 7ull}) vm.mark_position_read("Main.QRX", at);

  Builder want;
  want.raw("Status103").u32(5);
  want.u8(1).str("a_int").u32(1).u32(8).u32(8);
  for (const std::uint32_t v : {0x7FFF'FFFFu, 12u, 0u, 2u, static_cast<std::uint32_t>(-4), 0x8000'0000u, 1u, 0u}) {
    want.u32(v);
  }
  want.tail(1, 0);
  want.u8(2).str("b_flt").u32(0).u32(5);
  want.f80(0xC000'0000'0000'0000ull, 0x3FFF).f80(0x8000'0000'0000'0000ull, 0xC000).f80(0, 0);
  want.f80(0x8000'0000'0000'0000ull, 0x3FFD).f80(0xC000'0000'0000'0000ull, 0x4000).tail(1, 0);
  want.u8(3).str("c_bool").u32(0).u32(2).u8(1).u8(0).tail(1, 0);
  want.u8(4).str("d_str").u32(0).u32(3).str("&#128512;").str("5").str("FALSE").tail(1, 0);
  want.u8(0).str("e_alias").u32(0).str("").u8(0).u32(0).tail(1, 0);
  want.u32(1).str("main.qrx").u32(2).u32(1).u32(3).u32(7).u32(7);
  want.str("").u32(0).u32(0).str("").u8(0).u32(100).u32(0);
  EXPECT_EQ(StatusFile::from_vm(vm).to_bytes(), want.bytes);
}

TEST(StatusFileWrite, ExtendedFloatsAndTheirRange) {
  // The written form reads back exactly down to the reader's bands; below them, as zero.
  const double cases[] = {1.5, -2.0, 0x1p-900, -0x1p-958, 0x1p+1023, std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::infinity(), -0.0};
  for (const double v : cases) {
    StatusFile f;
    f.records.push_back({"v", 2, 3, {}, {F(v)}});
    const auto back = StatusFile::parse(f.to_bytes());
    ASSERT_TRUE(back);
    const double got = back->records[0].values[0].as_float();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(v)) << v;
  }
  for (const double tiny : {0x1p-990, std::numeric_limits<double>::denorm_min()}) {
    StatusFile f;
    f.records.push_back({"v", 2, 3, {}, {F(tiny)}});
    EXPECT_EQ(StatusFile::parse(f.to_bytes())->records[0].values[0], F(0.0)) << tiny;
  }
  StatusFile nan;
  nan.records.push_back({"v", 2, 3, {}, {F(-std::numeric_limits<double>::quiet_NaN())}});
  const Bytes b = nan.to_bytes();
  const std::size_t at = 9 + 4 + 1 + 4 + 1 + 4 + 4;
  EXPECT_EQ(Bytes(b.begin() + at, b.begin() + at + 10), Bytes({0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}));
}

// ---- Both ways ----

TEST(StatusFileRoundTrip, SaveParseApplyRestores) {
  Vm vm(256, 12000);
  vm.global_slots.insert_or_assign("arr", status_slot(1, {I(1), I(-2), I(3), I(4)}, {2, 2}));
  vm.global_slots.insert_or_assign("f", status_slot(2, {F(0.1)}));
  vm.global_slots.insert_or_assign("flag", status_slot(3, {B(true)}));
  vm.global_slots.insert_or_assign("\xE6\x97\xA5", status_slot(4, {S("\xE3\x81\x82\xF0\x9F\x98\x80")}));
  vm.global_slots.insert_or_assign("al", status_slot(0, {S("anything")}));
  vm.global_slots.insert_or_assign("z_after", status_slot(1, {I(9)}));
  for (const std::uint64_t at : {0ull, 1ull, 2ull, 5ull, 4294967295ull}) vm.mark_position_read("a.qrx", at);
  vm.mark_position_read("B.qrx", 10);

  const auto parsed = StatusFile::parse(StatusFile::from_vm(vm).to_bytes());
  ASSERT_TRUE(parsed) << parsed.error().message();
  Vm fresh(256, 12000);
  parsed->apply_to_vm(fresh);

  EXPECT_EQ(*fresh.find_var_slot("arr"), *vm.find_var_slot("arr"));
  EXPECT_EQ(*fresh.find_var_slot("f"), *vm.find_var_slot("f"));
  EXPECT_EQ(*fresh.find_var_slot("flag"), *vm.find_var_slot("flag"));
  EXPECT_EQ(fresh.find_var_slot("\xE6\x97\xA5")->data, (std::vector<VmValue>{S("\xE3\x81\x82&#128512;")}));
  EXPECT_EQ(fresh.find_var_slot("al")->data, (std::vector<VmValue>{VmValue()}));  // loadable, one Null
  EXPECT_EQ(*fresh.find_var_slot("z_after"), *vm.find_var_slot("z_after"));
  for (const std::uint64_t at : {0ull, 1ull, 2ull, 5ull, 4294967295ull}) EXPECT_TRUE(fresh.is_position_read("A.QRX", at)) << at;
  for (const std::uint64_t at : {3ull, 6ull, 4294967294ull}) EXPECT_FALSE(fresh.is_position_read("a.qrx", at)) << at;
  EXPECT_TRUE(fresh.is_position_read("b.qrx", 10));
}

TEST(StatusFileRoundTrip, ApplyingRanges) {
  StatusFile f;
  f.read_ranges = {{"Whole.qrx", {{0, 4294967295u}}}, {"s", {{1, 3}, {7, 7}, {9, 8}}}};
  f.records = {{"x", 1, 3, {}, {I(1)}}, {"x", 1, 0, {}, {I(2)}}};
  Vm vm(256, 12000);
  f.apply_to_vm(vm);
  const auto& whole = vm.read_positions.by_key().at("whole.qrx");
  EXPECT_EQ(whole.ranges(), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 4294967295u}}));
  EXPECT_EQ(vm.read_positions.by_key().at("s").ranges(),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 3}, {7, 7}}));
  EXPECT_EQ(*vm.find_var_slot("x"), VarSlot::scalar(1, 0, I(2)));  // the later record wins
  // And back out as the same ranges.
  EXPECT_EQ(StatusFile::from_vm(vm).read_ranges,
            (std::vector<StatusReadRanges>{{"s", {{1, 3}, {7, 7}}}, {"whole.qrx", {{0, 4294967295u}}}}));
}

TEST(StatusFileRoundTrip, CarriedFieldsSurviveASave) {
  std::size_t required = 0;
  for (const std::string_view version : {"102", "104"}) {
    const auto boot = StatusFile::parse(sample(version, &required).bytes);
    ASSERT_TRUE(boot);
    Vm vm(256, 12000);
    boot->apply_to_vm(vm);
    const StatusFile saved = StatusFile::from_vm(vm, *boot);
    EXPECT_EQ(saved.version, 103u);
    EXPECT_EQ(saved.text_a, (Bytes{0x83, 0x41}));
    EXPECT_EQ(saved.number_a, 11u);
    EXPECT_EQ(saved.number_b, 12u);
    EXPECT_EQ(saved.text_b, (Bytes{'t', 'b'}));
    EXPECT_EQ(saved.extra_byte, version == "102" ? 0 : 0x42);
    // Records whose scope was not Status are dropped, and so are the table names.
    std::vector<std::string> names;
    for (const StatusRecord& r : saved.records) names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"al", "i", "odd", "s"}));
    const auto again = StatusFile::parse(saved.to_bytes());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->to_bytes(), saved.to_bytes());
  }
  // Without a boot file the carried fields are blank.
  const StatusFile blank = StatusFile::from_vm(Vm(256, 12000));
  EXPECT_EQ(blank, (StatusFile{103, {}, {}, {}, 0, 0, {}, 0}));
}

// The carried texts are bytes the engine gives no meaning to: whatever they hold (bytes no code
// page decodes, a lead byte cut at the end, UTF-8, nothing) a file read at boot and written back
// by a save with no change in between comes back byte for byte.
TEST(StatusFileRoundTrip, CarriedTextsKeepTheirBytes) {
  const std::string_view texts[][2] = {
      {"\xFF", ""},
      {"a\xFF\x80\xA0z", "\x81"},
      {"\x83\x41\xFD\xFE", "\xE3\x81\x82\xEF\xBF\xBD&#65533;"},
  };
  for (const auto& [a, b] : texts) {
    Builder file;
    file.raw("Status103").u32(1);
    file.u8(1).str("v").u32(0).u32(1).u32(9).tail(1, 0);
    file.u32(1).str("main.qrx").u32(1).u32(0).u32(4);
    file.str(a).u32(7).u32(8).str(b).u8(3);
    file.u32(100).u32(0);
    const auto read = StatusFile::parse(file.bytes);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(read->to_bytes(), file.bytes) << a;
    Vm vm(256, 12000);
    read->apply_to_vm(vm);
    EXPECT_EQ(StatusFile::from_vm(vm, *read).to_bytes(), file.bytes) << a;
  }
}

}  // namespace
}  // namespace brv::vm
