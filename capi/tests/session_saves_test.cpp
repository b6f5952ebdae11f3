// Saving and loading by slot on small games written to disk: the record's exact bytes, titles,
// thumbnails decoded back from the file, the save root, time stamps, the load's two roads and
// their failures, and what a load revives.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <tuple>

#include <fmt/format.h>

#include "brenvoria/base/json.h"
#include "brenvoria/formats/image.h"
#include "brenvoria/test_support/fixed_clock.h"
#include "game_handle.h"
#include "session_game.h"

namespace brv::capi {
namespace {

namespace fs = std::filesystem;
using test_support::FixedClock;
using test_support::read_text;
using testing::ending_after_wait_script;
using testing::GameFixture;
using testing::HostEvent;
using testing::SessionGameTest;
using testing::waiting_script;
using testing::write_bytes;
using testing::write_game;
using vm::VarScope;
using vm::VarSlot;
using vm::VarType;
using vm::VmValue;
namespace qx = tools::qx;

const HostEvent kExit{"request_exit", "{}"};

// Two long waits: a state saved in the first resumes after it, in the second.
std::vector<std::uint8_t> two_waits_script() {
  tools::ScriptBuilder b;
  b.wait(qx::int_e(1'000'000));
  b.wait(qx::int_e(1'000'000));
  return b.bytes();
}

// 2026-03-05 07:08:09 UTC.
constexpr std::int64_t kSaveTimeNanos = 1'772'694'489'000'000'000;

std::vector<std::uint8_t> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const int v = value(c);
    if (v < 0) break;  // padding
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

std::string member_text(const base::JsonValue& record, std::string_view key) {
  const base::JsonValue* v = record.find(key);
  return v != nullptr && v->is_string() ? *v->as_string() : std::string("<missing>");
}

void set_global(vm::Vm& machine, const std::string& name, std::int32_t value, VarScope scope = VarScope::Global) {
  machine.global_slots.insert_or_assign(name, VarSlot::scalar(static_cast<std::uint8_t>(VarType::Int),
                                                              static_cast<std::uint8_t>(scope), VmValue::integer(value)));
}

VmValue global(const vm::Vm& machine, const std::string& name) {
  const auto it = machine.global_slots.find(name);
  return it == machine.global_slots.end() || it->second.data.empty() ? VmValue() : it->second.data.front();
}

class SessionSavesTest : public SessionGameTest {
 protected:
  // A booted session over the waiting game, stamped by the fixed clock, with no frame yet.
  std::unique_ptr<Session> running() {
    auto s = booted(waiting_script());
    s->clock = &clock_;
    clear_frame(*s);
    return s;
  }
  static void clear_frame(Session& s) {
    s.current_frame = std::make_shared<const FramePixels>();
    s.frame_width = 0;
    s.frame_height = 0;
  }
  // The record's "vm_state" as the session's state writes it now.
  static std::string vm_state_json(Session& s) {
    auto state = s.vm->snapshot_state(*s.runtime);
    EXPECT_TRUE(state.has_value());
    auto value = state->to_json_value();
    EXPECT_TRUE(value.has_value());
    return base::write_json(*value).value();
  }
  [[nodiscard]] base::JsonValue record_of(const std::string& name) const {
    auto parsed = base::parse_json(read_text(save() / name));
    EXPECT_TRUE(parsed.has_value()) << name;
    return parsed ? std::move(*parsed) : base::JsonValue();
  }

  FixedClock clock_{kSaveTimeNanos};
};

TEST_F(SessionSavesTest, SaveWritesTheWholeRecordForEachSlot) {
  struct Case {
    std::int32_t slot;
    std::string file;
    std::string title;
  };
  const Case cases[] = {{0, "quicksave.sav", "QuickSave"}, {7, "save007.sav", "Save 007"}, {1234, "save1234.sav", "Save 1234"}};
  auto s = running();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    s->runtime->save_slots.insert_or_assign(c.slot, runtime::SaveSlotEntry("cached", {}));
    fs::remove(save() / "save.dat");
    ASSERT_TRUE(s->save_slot(c.slot).has_value());
    const std::string expected = fmt::format(
        R"({{"engine":"brenvoria","format":"PVBVSAVE1","has_thumbnail":false,"pc":{},"script":"start.qrx","slot":{},)"
        R"("thumbnail_png_base64":"","timestamp":"2026-03-05 07:08:09","title":"{}","vm_state":{}}})",
        s->vm->ip, c.slot, c.title, vm_state_json(*s));
    EXPECT_EQ(read_text(save() / c.file), expected);
    // The runtime's cached copy of the slot is dropped; "save.dat" is rewritten.
    EXPECT_FALSE(s->runtime->save_slots.contains(c.slot));
    EXPECT_TRUE(fs::is_regular_file(save() / "save.dat"));
  }

  // Saving again replaces the file.
  clock_.nanos = 0;
  ASSERT_TRUE(s->save_slot(7).has_value());
  EXPECT_EQ(member_text(record_of("save007.sav"), "timestamp"), "1970-01-01 00:00:00");
}

TEST_F(SessionSavesTest, TimeStampsAreUtcAndNeverBefore1970) {
  struct Case {
    std::int64_t nanos;
    std::string stamp;
  };
  const Case cases[] = {
      {0, "1970-01-01 00:00:00"},
      {-1, "1970-01-01 00:00:00"},
      {-86'400'000'000'000, "1970-01-01 00:00:00"},
      {951'782'400'999'999'999, "2000-02-29 00:00:00"},
      {kSaveTimeNanos, "2026-03-05 07:08:09"},
  };
  auto s = running();
  for (const Case& c : cases) {
    clock_.nanos = c.nanos;
    ASSERT_TRUE(s->save_slot(0).has_value());
    EXPECT_EQ(member_text(record_of("quicksave.sav"), "timestamp"), c.stamp) << c.nanos;
  }
}

TEST_F(SessionSavesTest, TitleIsTheLatestLineCutAt48Characters) {
  std::string sixty_multibyte;
  std::string forty_eight_multibyte;
  for (int i = 0; i < 60; ++i) {
    const char* ch = i % 3 == 0 ? "\xE3\x81\x82" : i % 3 == 1 ? "\xC3\xA9" : "\xF0\x9F\x98\x80";  // あ é 😀
    sixty_multibyte += ch;
    if (i < 48) forty_eight_multibyte += ch;
  }
  struct Case {
    std::string request;
    std::int32_t slot;
    std::string title;
  };
  const Case cases[] = {
      {"", 0, "QuickSave"},
      {"", 12, "Save 012"},
      {std::string(60, 'x'), 1, std::string(48, 'x')},
      {std::string(48, 'y'), 1, std::string(48, 'y')},
      {sixty_multibyte, 1, forty_eight_multibyte},
      {"  spaced out  ", 0, "  spaced out  "},
  };
  auto s = running();
  for (const Case& c : cases) {
    s->request_text = c.request;
    ASSERT_TRUE(s->save_slot(c.slot).has_value());
    EXPECT_EQ(member_text(record_of(save_file_name(c.slot)), "title"), c.title) << c.request;
  }
  EXPECT_GT(forty_eight_multibyte.size(), 48u);
}

TEST_F(SessionSavesTest, ThumbnailOfTheLastFrame) {
  struct Case {
    std::uint32_t width;
    std::uint32_t height;
    std::size_t bytes;  // of the frame buffer
    std::uint32_t thumb_width;  // 0: no thumbnail
    std::uint32_t thumb_height;
  };
  const Case cases[] = {
      {1280, 720, 1280 * 720 * 4, 160, 90},
      {100, 50, 100 * 50 * 4, 100, 50},
      {1000, 3, 1000 * 3 * 4, 160, 1},
      {0, 0, 0, 0, 0},                 // nothing published yet
      {64, 48, 64 * 48 * 4 - 4, 0, 0},  // the buffer does not match the size
      {0, 48, 64 * 48 * 4, 0, 0},
      {0x8000'0000u, 1, 16, 0, 0},     // a side beyond i32
  };
  auto s = running();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}x{}", c.width, c.height));
    std::vector<std::uint8_t> frame(c.bytes);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
      // Left half red, right half blue, so the scaled image shows where it sampled.
      const bool left = (i / 4) % std::max(c.width, 1u) < c.width / 2;
      frame[i] = left ? 200 : 10;
      frame[i + 2] = left ? 10 : 200;
      frame[i + 3] = 255;
    }
    s->current_frame = std::make_shared<const FramePixels>(frame.begin(), frame.end());
    s->frame_width = c.width;
    s->frame_height = c.height;
    ASSERT_TRUE(s->save_slot(2).has_value());
    const base::JsonValue record = record_of("save002.sav");
    const std::string base64 = member_text(record, "thumbnail_png_base64");
    ASSERT_NE(record.find("has_thumbnail"), nullptr);
    EXPECT_EQ(*record.find("has_thumbnail")->as_bool(), c.thumb_width != 0);
    if (c.thumb_width == 0) {
      EXPECT_EQ(base64, "");
      continue;
    }
    auto png = formats::decode_png(base64_decode(base64));
    ASSERT_TRUE(png.has_value()) << png.error().message();
    EXPECT_EQ(png->width, c.thumb_width);
    EXPECT_EQ(png->height, c.thumb_height);
    const std::size_t last = (std::size_t{png->width} - 1) * 4;
    EXPECT_EQ((std::array{png->data[0], png->data[2], png->data[3]}), (std::array<std::uint8_t, 3>{200, 10, 255}));
    EXPECT_EQ((std::array{png->data[last], png->data[last + 2]}), (std::array<std::uint8_t, 2>{10, 200}));
  }
}

TEST_F(SessionSavesTest, RecordIsCompactWithSortedKeysAsJqWritesIt) {
  if (std::system("jq --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "jq is not installed";
  auto s = running();
  s->request_text = "A line / with \"quotes\"";
  ASSERT_TRUE(s->save_slot(5).has_value());
  const fs::path file = save() / "save005.sav";
  const fs::path sorted = dir_.path() / "sorted.json";
  const std::string command = fmt::format("jq -cSj . '{}' > '{}'", file.string(), sorted.string());
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string written = read_text(file);
  EXPECT_EQ(written, read_text(sorted));
  EXPECT_TRUE(written.starts_with(R"({"engine":"brenvoria","format":"PVBVSAVE1","has_thumbnail":false,"pc":)"));
}

TEST_F(SessionSavesTest, SaveRootIsCreatedOrFailsOverARegularFile) {
  write_game(game(), waiting_script());
  auto s = make_session();
  ASSERT_TRUE(s->boot().has_value());
  s->save_root = (dir_.path() / "deep" / "er" / "saves").string();
  ASSERT_TRUE(s->save_slot(1).has_value());
  EXPECT_TRUE(fs::is_regular_file(fs::path(s->save_root) / "save001.sav"));

  s->save_root = (dir_.path() / "plain").string();
  write_bytes(s->save_root, "not a directory");
  auto failed = s->save_slot(1);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "create save_root: Not a directory");
  EXPECT_EQ(read_text(s->save_root), "not a directory");
}

TEST_F(SessionSavesTest, NothingToSaveOrLoadBeforeBoot) {
  auto s = make_session();
  EXPECT_EQ(s->save_slot(1).error(), "Brenvoria runtime not started");
  EXPECT_EQ(s->load_slot(1).error(), "Brenvoria runtime not started");
  EXPECT_FALSE(fs::exists(save()));
}

// Makes the next writes to any file fail past `bytes` (EFBIG instead of the signal) until the
// guard goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST_F(SessionSavesTest, AFailedWriteLeavesTheOldSaveLoadable) {
  auto s = running();
  set_global(*s->vm, "marker", 1);
  ASSERT_TRUE(s->save_slot(1).has_value());
  const std::string before = read_text(save() / "save001.sav");

  set_global(*s->vm, "marker", 2);
  std::expected<void, std::string> failed;
  {
    const FileSizeLimit limit(16);
    failed = s->save_slot(1);
  }
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "write save001.sav: File too large");
  EXPECT_EQ(read_text(save() / "save001.sav"), before);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(save())) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"save.dat", "save001.sav"}));  // no temporary left

  ASSERT_EQ(s->load_slot(1), true);
  EXPECT_EQ(global(*s->vm, "marker"), VmValue::integer(1));
}

TEST_F(SessionSavesTest, LoadRoads) {
  auto s = running();
  set_global(*s->vm, "marker", 1);
  ASSERT_TRUE(s->save_slot(3).has_value());
  const std::string record = read_text(save() / "save003.sav");
  fs::remove(save() / "save003.sav");
  const std::string bare = s->vm->snapshot_state(*s->runtime)->write_json().value();
  const std::string wrapped_bare = R"({"engine":"x","vm_state":)" + bare + "}";

  struct Case {
    std::string label;
    std::string file;  // written for the load of slot 3 (none when empty)
    std::string bytes;
    std::expected<bool, std::string> result;
  };
  const Case cases[] = {
      {"host record", "save003.sav", record, true},
      {"other letter case", "SAVE003.SAV", record, true},
      {"missing", "", "", false},
      {"another slot's file", "save004.sav", record, false},
      {"record of the script's save (no thumbnail, pc)", "save003.sav", wrapped_bare, true},
      {"bare state", "save003.sav", bare, true},
      // Whatever reads the record straight from its text keeps the untyped road's reading: the
      // last of a repeated name counts, a name may be spelt with escapes, and a bad document
      // fails on the road that names its fault.
      {"repeated vm_state, the last one good", "save003.sav", R"({"vm_state":{"version":"1"},"vm_state":)" + bare + "}",
       true},
      {"repeated vm_state, the last one bad", "save003.sav", R"({"vm_state":)" + bare + R"(,"vm_state":{"version":"1"}})",
       std::unexpected("decode PVBVSAVE1 vm_state failed: invalid type: string \"1\", expected u32")},
      {"name spelt with an escape", "save003.sav", R"({"vm\u005fstate":)" + bare + "}", true},
      {"text after the record", "save003.sav", record + " x",
       std::unexpected(fmt::format("decode VmSaveState failed: missing field `version` at line 1 column {}", record.size() + 1))},
      {"vm_state null", "save003.sav", R"({"format":"PVBVSAVE1","vm_state":null})",
       std::unexpected("decode PVBVSAVE1 vm_state failed: invalid type: null, expected struct VmSaveState")},
      {"vm_state bad", "save003.sav", R"({"vm_state":{"version":"1"}})",
       std::unexpected("decode PVBVSAVE1 vm_state failed: invalid type: string \"1\", expected u32")},
      {"object without the state", "save003.sav", R"({"format":"PVBVSAVE1","title":"x"})",
       std::unexpected("decode VmSaveState failed: missing field `version` at line 1 column 34")},
      {"truncated", "save003.sav", record.substr(0, 40),
       std::unexpected("decode VmSaveState failed: EOF while parsing a string at line 1 column 40")},
      {"not JSON", "save003.sav", "Status103",
       std::unexpected("decode VmSaveState failed: expected value at line 1 column 1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(save())) fs::remove(entry.path());
    if (!c.file.empty()) write_bytes(save() / c.file, c.bytes);
    set_global(*s->vm, "marker", 2);
    const std::uint64_t frames = s->frame_generation;
    EXPECT_EQ(s->load_slot(3), c.result);
    const bool loaded = c.result.has_value() && *c.result;
    EXPECT_EQ(global(*s->vm, "marker"), VmValue::integer(loaded ? 1 : 2));
    // A load publishes a new frame even when it looks like the last one.
    EXPECT_EQ(s->frame_generation, frames + (loaded ? 1 : 0));
  }
}

// A message stream whose one page holds a node of each kind with data and, in its variable
// node, an operation on a variable: every variant whose data is a record of named members.
vm::MesStreamState stream_with_every_record_variant() {
  namespace wd = qrx::wd;
  qrx::BrenParser expr;
  expr.ops.push_back(qrx::OpeData{qrx::Operator::Plus, "t", std::nullopt,
                                  {qrx::Param(std::int32_t{1}), qrx::Param(qrx::VarRef{7, "n"})}});
  qrx::TpWord page;
  page.version = 105;
  page.nodes = {
      qrx::WdNode{1, 0, wd::Char{qrx::TextRef(1u), 2, 0x41, 0, "A"}},
      qrx::WdNode{2, 0, wd::OpeDiv{3, wd::DivExtra{1, 2, 255}}},
      qrx::WdNode{3, 0, wd::OpeReturn{1}},
      qrx::WdNode{6, 0, wd::OpeEvent{"PAUSE"}},
      qrx::WdNode{7, 0, wd::OpeVar{false, 0, 9, qrx::TextRef(std::string("l")), qrx::NodeExpr(expr)}},
      qrx::WdNode{8, 0, wd::OpeAlign{2}},
      qrx::WdNode{9, 0,
                  qrx::Box<wd::Img>(wd::Img{qrx::TextRef(0u), 30, "a.png", 1, "m", wd::ImgExtra{{1, 2, 3, 4}, "t"}})},
  };
  vm::MesStreamState stream;
  stream.obj_name = "msg";
  stream.pages.push_back(std::move(page));
  return stream;
}

// Those variants with their members in declaration order, the order of their array form.
struct RecordVariant {
  std::string_view name;
  std::vector<std::string_view> members;
};
const RecordVariant kRecordVariants[] = {
    {"Char", {"link_ref", "glyph_param", "code", "cond_idx", "ch"}},
    {"OpeDiv", {"mode", "extra"}},
    {"OpeReturn", {"wait_flag"}},
    {"OpeEvent", {"event"}},
    {"OpeVar", {"is_hist_char", "cond_idx", "aux_u32", "link_ref", "expr"}},
    {"OpeAlign", {"align"}},
    {"Img", {"font_ref", "delay", "src", "align", "mask_or_hover", "extra_v105"}},
    {"Var", {"raw_tag", "name"}},
};

// Gives every {"<variant>":{...members...}} inside `v` its data in the array form.
void put_in_array_form(base::JsonValue& v, const RecordVariant& variant) {
  if (base::JsonObject* o = v.as_object()) {
    if (o->size() == 1 && o->begin()->first == variant.name && o->begin()->second.is_object()) {
      base::JsonArray data;
      for (const std::string_view member : variant.members) data.push_back(*o->begin()->second.find(member));
      o->begin()->second = base::JsonValue(std::move(data));
      return;
    }
    for (auto& [name, item] : *o) put_in_array_form(item, variant);
  } else if (base::JsonArray* a = v.as_array()) {
    for (auto& item : *a) put_in_array_form(item, variant);
  }
}

// Compact JSON text laid out again outside its strings: pretty-printed (a line and an
// indent per member and element) or with spaces around every bracket, comma and colon.
std::string laid_out(std::string_view compact, bool pretty) {
  std::string out;
  std::size_t depth = 0;
  bool in_string = false;
  const auto gap = [&] {
    if (pretty) {
      out.push_back('\n');
      out.append(depth * 2, ' ');
    } else {
      out.push_back(' ');
    }
  };
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\') {
        out.push_back(compact[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; out.push_back(c); break;
      case '{':
      case '[': out.push_back(c); ++depth; gap(); break;
      case '}':
      case ']': --depth; gap(); out.push_back(c); break;
      case ',': out.push_back(c); gap(); break;
      case ':': out.append(pretty ? ": " : " : "); break;
      default: out.push_back(c); break;
    }
  }
  out.push_back('\n');
  return out;
}

TEST_F(SessionSavesTest, ARecordLoadsInTheFormsOfTheUntypedRoadOnly) {
  auto s = running();
  set_global(*s->vm, "marker", 1);
  const vm::MesStreamState stream = stream_with_every_record_variant();
  s->vm->mes_streams.insert_or_assign("msg", stream);
  ASSERT_TRUE(s->save_slot(3).has_value());
  const std::string record = read_text(save() / "save003.sav");
  const std::string bare = s->vm->snapshot_state(*s->runtime)->write_json().value();
  s->vm->mes_streams.clear();

  struct Case {
    std::string label;
    std::string compact;  // the file, also loaded pretty-printed and with spaces
    std::expected<bool, std::string> result;
  };
  // The state of a record is read as its parsed value is: the data of a variant that holds a
  // record of named members is taken as an object only. A bare state is read from its text,
  // which takes the array form too.
  const std::string refused = "decode PVBVSAVE1 vm_state failed: invalid type: sequence, expected struct variant";
  std::vector<Case> cases = {{"the writer's own record", record, true}};
  for (const RecordVariant& variant : kRecordVariants) {
    base::JsonValue in_record = base::parse_json(record).value();
    put_in_array_form(in_record, variant);
    cases.push_back({fmt::format("record with {} as an array", variant.name), base::write_json(in_record).value(),
                     std::unexpected(refused)});
    base::JsonValue in_bare = base::parse_json(bare).value();
    put_in_array_form(in_bare, variant);
    cases.push_back(
        {fmt::format("bare state with {} as an array", variant.name), base::write_json(in_bare).value(), true});
  }
  for (const Case& c : cases) {
    for (const auto& [layout, bytes] : {std::pair{"compact", c.compact}, std::pair{"pretty", laid_out(c.compact, true)},
                                        std::pair{"spaced", laid_out(c.compact, false)}}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.label, layout));
      write_bytes(save() / "save003.sav", bytes);
      set_global(*s->vm, "marker", 2);
      s->vm->mes_streams.clear();
      const std::uint64_t frames = s->frame_generation;
      EXPECT_EQ(s->load_slot(3), c.result);
      const bool loaded = c.result.has_value();
      EXPECT_EQ(global(*s->vm, "marker"), VmValue::integer(loaded ? 1 : 2));
      EXPECT_EQ(s->frame_generation, frames + (loaded ? 1 : 0));
      if (loaded) {
        ASSERT_EQ(s->vm->mes_streams.size(), 1u);
        EXPECT_EQ(s->vm->mes_streams.begin()->second, stream);
      }
    }
  }
}

TEST_F(SessionSavesTest, AFifoUnderTheSlotsNameIsNotOpened) {
  auto s = running();
  // A FIFO under the slot's name: not a regular file, so the lookup passes over it.
  ASSERT_EQ(::mkfifo((save() / "save009.sav").c_str(), 0600), 0);
  EXPECT_EQ(s->load_slot(9), false);
}

TEST_F(SessionSavesTest, StatusVariablesKeepTheirLiveValuesThroughALoad) {
  auto s = running();
  set_global(*s->vm, "plain", 1);
  set_global(*s->vm, "kept", 1, VarScope::Status);
  ASSERT_TRUE(s->save_slot(0).has_value());
  set_global(*s->vm, "plain", 2);
  set_global(*s->vm, "kept", 2, VarScope::Status);
  ASSERT_EQ(s->load_slot(0), true);
  EXPECT_EQ(global(*s->vm, "plain"), VmValue::integer(1));
  EXPECT_EQ(global(*s->vm, "kept"), VmValue::integer(2));
}

TEST(SessionSavesGame, ALoadIntoAnEndedGameRunsItAndItsEndIsReportedAgain) {
  GameFixture f;
  testing::write_game(f.game(), ending_after_wait_script());
  ASSERT_EQ(f.start(), 0) << f.last_error();
  ASSERT_TRUE(f.session()->save_slot(1).has_value());
  EXPECT_EQ(f.tick(0.1), 0);
  EXPECT_EQ(f.host.take_events(), std::vector<HostEvent>{kExit});
  EXPECT_EQ(f.tick(0.1), 0);
  EXPECT_TRUE(f.host.take_events().empty());

  ASSERT_EQ(f.session()->load_slot(1), true);
  EXPECT_FALSE(f.session()->halted);
  EXPECT_EQ(f.tick(0.016), 1);
  EXPECT_TRUE(f.host.take_events().empty());
  EXPECT_EQ(f.tick(0.1), 0);
  EXPECT_EQ(f.host.take_events(), std::vector<HostEvent>{kExit});
}

// A game that saves and then waits for a click, under a button whose press runs `press` and
// whose idle handler counts "idle"; a load resumes at a page that shows a message.
struct HandlerLoadGame {
  GameFixture f;
  explicit HandlerLoadGame(std::string_view press) {
    namespace body = qrx::body;
    tools::ScriptBuilder b;
    b.var_new("idle", 0, qx::int_e(0), static_cast<std::uint8_t>(VarScope::Global));
    b.wait(qx::int_e(100));  // the test puts up the button and the window meanwhile
    b.game_save(qx::int_e(1), "page", qx::str_e("T"));
    b.wait(qx::int_e(0));
    b.label("page");
    b.text(tools::tw::ascii_page("Loaded"), qx::str_e("msg"));
    b.wait(qx::int_e(0));
    b.label("load");
    b.add(qrx::CommandKind::GameLoad, body::GameLoad{qx::int_e(1)});
    b.add(qrx::CommandKind::Exit, body::Exit{});
    b.label("hold");  // a handler that waits for input
    b.wait(qx::int_e(0));
    b.add(qrx::CommandKind::Exit, body::Exit{});
    b.label("idle");
    b.calc(qx::binary(qrx::Operator::Plus, qx::var_p("idle"), qx::int_p(1), "idle"));
    b.add(qrx::CommandKind::Exit, body::Exit{});
    testing::write_game(f.game(), b.bytes());
    EXPECT_EQ(f.start(), 0) << f.last_error();
    put_up_scene(press);
    for (int i = 0; i < 10; ++i) f.tick(0.05);  // past the save, into the wait
  }
  // A session reference is let go before the next tick.
  void put_up_scene(std::string_view press) {
    auto s = f.session();
    runtime::Runtime& rt = *s->runtime;
    rt.create_object("TButton", "btn");
    rt.create_object("TMessage", "msg");
    for (const auto& [name, prop, value] : std::vector<std::tuple<std::string, std::string, VmValue>>{
             {"btn", "width", VmValue::integer(20)},
             {"btn", "height", VmValue::integer(20)},
             {"btn", "onlbtndown", VmValue::str("start.qrx:" + std::string(press))},
             {"btn", "onidle", VmValue::str("start.qrx:idle")},
             {"msg", "y", VmValue::integer(24)},
             {"msg", "width", VmValue::integer(60)},
             {"msg", "height", VmValue::integer(20)}}) {
      EXPECT_TRUE(rt.set_prop(name, prop, value)) << name << "." << prop;
    }
  }
  std::int64_t idle_count() { return global(*f.session()->vm, "idle").to_int(); }
  std::string message() { return f.session()->runtime->components.get("msg")->text; }
  void click() { f.session()->pointer_event(PointerAction::Press, 5, 5, kPointerLeft); }
};

// After a load from inside a handler no handler is running: the loaded page's message plays
// and idle handlers run again, whether a handler loaded it or the host did while one waited.
TEST(SessionSavesGame, ALoadFromAHandlerLeavesNoHandlerRunning) {
  for (const std::string_view road : {"script", "host"}) {
    SCOPED_TRACE(road);
    HandlerLoadGame g(road == "script" ? "load" : "hold");
    ASSERT_TRUE(fs::exists(g.f.save() / "save001.sav"));
    EXPECT_GT(g.idle_count(), 0);
    g.click();
    g.f.tick(0.05);
    if (road == "host") {
      EXPECT_EQ(g.f.session()->vm->event_depth, 1);  // the handler waits
      ASSERT_EQ(g.f.session()->load_slot(1), true);
    }
    EXPECT_EQ(g.f.session()->vm->event_depth, 0);
    const std::int64_t idle_after_load = g.idle_count();
    for (int i = 0; i < 60; ++i) g.f.tick(0.05);
    EXPECT_EQ(g.message(), "Loaded");
    EXPECT_GT(g.idle_count(), idle_after_load);
  }
}

TEST(SessionSavesGame, ALoadAfterAFaultedTickRunsTheGameAgain) {
  GameFixture f;
  testing::write_game(f.game(), two_waits_script());
  ASSERT_EQ(f.start(), 0) << f.last_error();
  ASSERT_TRUE(f.session()->save_slot(1).has_value());
  {
    auto s = f.session();
    s->fault_message = "Brenvoria VM fault at start.qrx:0: broken";
    s->halted = true;
  }
  EXPECT_EQ(f.tick(0.1), -1);
  ASSERT_EQ(f.session()->load_slot(1), true);
  EXPECT_FALSE(f.session()->fault_message);
  const std::uint64_t clock = f.session()->vm->clock_ms;
  EXPECT_EQ(f.tick(0.1), 1);
  EXPECT_EQ(f.session()->vm->clock_ms, clock + 100);
}

TEST(SessionSavesGame, ALoadAfterAFailedFirstStepBootsTheGame) {
  GameFixture f;
  tools::ScriptBuilder first;
  first.comment("saved in the wait below");
  first.wait(qx::int_e(1'000'000));
  testing::write_game(f.game(), first.bytes());
  ASSERT_EQ(f.start(), 0) << f.last_error();
  ASSERT_TRUE(f.session()->save_slot(1).has_value());

  // The game now fails in its first step; the saved position lies beyond the failing command.
  tools::ScriptBuilder failing;
  failing.calc(qx::expr({qx::func(255, "")}));  // no builtin has this id
  failing.wait(qx::int_e(1'000'000));
  failing.wait(qx::int_e(1'000'000));
  testing::write_game(f.game(), failing.bytes());
  auto restarted = f.session()->restart();
  ASSERT_FALSE(restarted.has_value());
  EXPECT_TRUE(restarted.error().starts_with("Brenvoria boot step failed: ")) << restarted.error();
  EXPECT_FALSE(f.session()->booted);
  EXPECT_EQ(f.tick(0.1), -1);

  ASSERT_EQ(f.session()->load_slot(1), true);
  EXPECT_TRUE(f.session()->booted);
  EXPECT_FALSE(f.session()->fault_message);
  const std::uint64_t clock = f.session()->vm->clock_ms;
  EXPECT_EQ(f.tick(0.1), 1);
  EXPECT_EQ(f.session()->vm->clock_ms, clock + 100);
}

}  // namespace
}  // namespace brv::capi
