// The bundled demo game, written with the fixture writers: see demo_game.h for what it shows.
#include "brenvoria/tools/demo_game.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "brenvoria/render/surface.h"
#include "brenvoria/tools/archive_writer.h"
#include "brenvoria/tools/formats_project.h"
#include "brenvoria/tools/formats_wvk.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/tools/wav_builder.h"

namespace brv::tools {

namespace {

namespace fs = std::filesystem;
using qrx::CommandKind;
using qrx::Operator;

constexpr std::uint32_t kScreenWidth = 640;
constexpr std::uint32_t kScreenHeight = 360;

// The bitmap font: 5x7 cells drawn at twice their size, one column and one row of spacing.
constexpr const char* kFontName = "DemoFont";
constexpr int kCellWidth = 5;
constexpr int kCellHeight = 7;
constexpr int kFontScale = 2;
constexpr std::uint16_t kGlyphAdvance = (kCellWidth + 1) * kFontScale;

// The 5x7 cells of the characters the demo's text uses, one row per byte (bit 4 the left
// column), top row first.
const std::map<char, std::array<std::uint8_t, kCellHeight>>& font_cells() {
  static const std::map<char, std::array<std::uint8_t, kCellHeight>> cells = {
      {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
      {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
      {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
      {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
      {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
      {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
      {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
      {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
      {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
      {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
      {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
      {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
      {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
      {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
      {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
  };
  return cells;
}

// The demo's lines.
constexpr const char* kLineWelcome = "WELCOME TO THE DEMO.";
constexpr const char* kLineChoice = "PICK A DOOR BELOW.";
constexpr const char* kLineFirst = "YOU TOOK THE FIRST DOOR.";
constexpr const char* kLineSecond = "YOU TOOK THE SECOND DOOR.";
constexpr const char* kLineMusic = "A NEW PLACE, WITH MUSIC.";
constexpr const char* kLineSaved = "THE GAME WAS SAVED.";
constexpr const char* kLineEnd = "THE END.";

// ---- Files ----

std::vector<std::uint8_t> png_of(const render::RgbaSurface& surface) {
  auto png = surface.encode_png();
  if (!png) throw std::runtime_error("cannot encode a demo image: " + png.error().message());
  return std::move(*png);
}

render::RgbaSurface filled(std::uint32_t width, std::uint32_t height, render::Packed colour) {
  auto s = render::RgbaSurface::new_filled(width, height, colour);
  if (!s) throw std::runtime_error("cannot make a demo image: " + s.error().message());
  return std::move(*s);
}

// A background: a vertical gradient between two colours with a band across the middle, so a
// frame between two backgrounds differs from both.
std::vector<std::uint8_t> background_png(std::array<std::uint8_t, 3> top, std::array<std::uint8_t, 3> bottom) {
  render::RgbaSurface s = filled(kScreenWidth, kScreenHeight, render::pack_rgba(0, 0, 0, 255));
  for (std::uint32_t y = 0; y < kScreenHeight; ++y) {
    auto mix = [&](int i) {
      return static_cast<std::uint8_t>((top[i] * (kScreenHeight - 1 - y) + bottom[i] * y) / (kScreenHeight - 1));
    };
    s.fill_rect(render::Rect{0, static_cast<std::int32_t>(y), kScreenWidth, 1}, render::pack_rgba(mix(0), mix(1), mix(2), 255));
  }
  s.fill_rect(render::Rect{0, kScreenHeight / 3, kScreenWidth, 8}, render::pack_rgba(255, 255, 255, 255));
  return png_of(s);
}

// A button: a framed rectangle with one to three dots, the door's number.
std::vector<std::uint8_t> button_png(int number, render::Packed colour) {
  render::RgbaSurface s = filled(120, 48, colour);
  s.stroke_rect(render::Rect{0, 0, 120, 48}, 3, render::pack_rgba(255, 255, 255, 255));
  for (int i = 0; i < number; ++i) {
    s.fill_rect(render::Rect{50 + i * 14, 20, 8, 8}, render::pack_rgba(255, 255, 255, 255));
  }
  return png_of(s);
}

// The bitmap font with exactly the glyphs of the given lines.
std::vector<std::uint8_t> font_wvk(const std::vector<std::string>& lines) {
  std::map<char, std::array<std::uint8_t, kCellHeight>> used;
  for (const std::string& line : lines) {
    for (const char c : line) {
      const auto it = font_cells().find(c);
      if (it == font_cells().end()) throw std::logic_error(fmt::format("the demo font has no glyph for '{}'", c));
      used.insert(*it);
    }
  }
  WvkFixture font;
  font.face_name = kFontName;
  constexpr int kWidth = kCellWidth * kFontScale;
  constexpr int kHeight = kCellHeight * kFontScale;
  for (const auto& [c, rows] : used) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth * kHeight), 0);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool on = (rows[static_cast<std::size_t>(y / kFontScale)] >> (kCellWidth - 1 - x / kFontScale)) & 1;
        pixels[static_cast<std::size_t>(y * kWidth + x)] = on ? 255 : 0;
      }
    }
    WvkFixtureGlyph g;
    g.code = static_cast<std::uint16_t>(static_cast<unsigned char>(c));
    g.width = kWidth;
    g.height = kHeight;
    g.bearing_y = kHeight;
    g.advance_x = kGlyphAdvance;
    g.bitmap_offset = static_cast<std::uint32_t>(font.bitmap.size());
    const std::vector<std::uint8_t> stored = wvk_glyph_rows(g.width, g.height, pixels);
    font.bitmap.insert(font.bitmap.end(), stored.begin(), stored.end());
    font.glyphs.push_back(g);
  }
  return write_wvk(font);
}

// A 16-bit mono WAV of a sine tone fading out over its length.
std::vector<std::uint8_t> tone_wav(double hertz, double seconds, double amplitude) {
  constexpr std::uint32_t kRate = 22050;
  const auto count = static_cast<std::uint32_t>(seconds * kRate);
  std::vector<std::uint8_t> data;
  data.reserve(static_cast<std::size_t>(count) * 2);
  for (std::uint32_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double fade = 1.0 - static_cast<double>(i) / count;
    const double v = amplitude * fade * std::sin(2.0 * std::numbers::pi * hertz * t);
    WavBuilder::put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))));
  }
  return WavBuilder().fmt(1, 1, kRate, 16).data(data).build();
}

// ---- Scripts ----

std::uint8_t prop_id(std::string_view name) {
  for (std::uint16_t id = 0; id < qrx::kPropertyIdCount; ++id) {
    if (qrx::qrx_property_name(id) == name) return static_cast<std::uint8_t>(id);
  }
  throw std::logic_error(fmt::format("no property {}", name));
}

qrx::PropExpr prop(std::string_view name, qrx::BrenParser value) { return qrx::PropExpr{prop_id(name), std::move(value)}; }

// A page of the line in the demo font, white.
qrx::TpWord line_page(std::string_view text) {
  qrx::TpWord page = tw::ascii_page(text);
  qrx::WdCondition cond;
  cond.size = 14;
  cond.argb_or_color = 0xFFFFFF;
  cond.border_color = -1;
  cond.shadow_color = -1;
  cond.font_name = kFontName;
  cond.unk_2c = 0;
  cond.unk_10 = 0;
  page.conditions = {cond};
  return page;
}

// Where an expression that assigns no variable leaves its result: a temporary, as the
// authoring tool's compiler names them. A temporary is no variable of the game, so constants
// and conditions leave nothing behind in its variables or its saves.
constexpr const char* kTemp = "____1";

qrx::BrenParser int_e(std::int32_t v) { return qx::value(qx::int_p(v), kTemp); }
qrx::BrenParser str_e(std::string v) { return qx::value(qx::str_p(std::move(v)), kTemp); }
qrx::BrenParser flag_e(bool v) { return qx::value(qx::flag_p(v), kTemp); }

qrx::BrenParser equals(std::string var, qrx::Param value) {
  return qx::binary(Operator::Equal, qx::var_p(std::move(var)), std::move(value), kTemp);
}

// Shows a line in the message window and waits for a click at its end.
void show_line(ScriptBuilder& b, std::string_view text) {
  b.text(line_page(text), str_e("msg"), flag_e(true), flag_e(true));
}

qrx::BrenParser assign(std::string var, qrx::Param value) { return qx::value(std::move(value), std::move(var)); }

constexpr std::uint8_t kVarInt = 1;
constexpr std::uint8_t kVarBool = 3;
constexpr std::uint8_t kScopeGlobal = 0;
constexpr std::uint8_t kScopeStatus = 3;

std::vector<std::uint8_t> start_script() {
  ScriptBuilder b;
  // Boot: the loaded-once flag lives in the Status scope, which a load keeps, and starts clear.
  b.var_new("loaded_once", kVarBool, flag_e(false), kScopeStatus);
  b.calc(assign("loaded_once", qx::flag_p(false)));
  b.var_new("door", kVarInt, int_e(0), kScopeGlobal);
  b.component(CommandKind::ImgNew, {prop("PR_NAME", str_e("bg")), prop("PR_SOURCE", str_e("bg1.png")),
                                    prop("PR_PRIORITY", int_e(0))});
  b.component(CommandKind::MesNew,
              {prop("PR_NAME", str_e("msg")), prop("PR_LEFT", int_e(20)), prop("PR_TOP", int_e(250)),
               prop("PR_WIDTH", int_e(600)), prop("PR_HEIGHT", int_e(90)), prop("PR_COLOR", int_e(0x402010)),
               prop("PR_ALPHA", int_e(200)), prop("PR_PRIORITY", int_e(10)),
               prop("PR_FONTNAME", str_e(kFontName)), prop("PR_FONTHEIGHT", int_e(14))});
  // The set-up runs on within one step (a command without the flag ends the tick), so the first
  // frame already shows the first background and its window.
  for (std::uint32_t i = 0; i < b.size(); ++i) b.set_flags(i, false, true);

  // Text: two lines, each waiting for a click.
  show_line(b, kLineWelcome);
  show_line(b, kLineChoice);

  // The choice: two buttons whose handlers set "door". The first runs on into the second, so
  // both appear in the same frame.
  for (int i = 1; i <= 2; ++i) {
    const std::uint32_t button = b.component(
        CommandKind::Button,
        {prop("PR_NAME", str_e(fmt::format("door{}", i))), prop("PR_SOURCE", str_e(fmt::format("door{}.png", i))),
         prop("PR_LEFT", int_e(i == 1 ? 160 : 360)), prop("PR_TOP", int_e(150)), prop("PR_PRIORITY", int_e(20)),
         prop("PR_ONLBTNUP", str_e(fmt::format("choice.qrx:door{}", i)))});
    if (i == 1) b.set_flags(button, false, true);
  }
  b.while_(equals("door", qx::int_p(0)));
  b.wait(int_e(50), equals("door", qx::int_p(0)));
  b.end_while();
  // Both buttons leave in the same frame too.
  b.set_flags(b.add(CommandKind::ObjDel, qrx::body::ObjDel{str_e("door1")}), false, true);
  b.add(CommandKind::ObjDel, qrx::body::ObjDel{str_e("door2")});
  b.if_(equals("door", qx::int_p(1)));
  show_line(b, kLineFirst);
  b.else_();
  show_line(b, kLineSecond);
  b.endif();

  // The transition: the second background waits under the marker until the fade shows it.
  b.component(CommandKind::ImgNew, {prop("PR_NAME", str_e("bg2")), prop("PR_PARENT", str_e("\x01")),
                                    prop("PR_SOURCE", str_e("bg2.png")), prop("PR_PRIORITY", int_e(0))});
  qrx::body::Flip flip;
  flip.effect = int_e(1);  // fade
  flip.time = int_e(500);
  flip.expr3 = int_e(0);
  flip.expr4 = int_e(0);  // the targets themselves are selected (an empty expression would invert)
  flip.params = {str_e("bg")};
  flip.expr5 = flag_e(true);  // the old background is deleted
  b.add(CommandKind::Flip, flip);

  // Audio: music and a sound effect.
  b.component(CommandKind::Sound, {prop("PR_NAME", str_e("bgm")), prop("PR_SOURCE", str_e("music.wav")),
                                   prop("PR_REPEAT", flag_e(true))});
  b.component(CommandKind::Sound, {prop("PR_NAME", str_e("se")), prop("PR_SOURCE", str_e("chime.wav"))});
  b.add(CommandKind::MediaPlay, qrx::body::MediaPlay{str_e("bgm")});
  b.add(CommandKind::MediaPlay, qrx::body::MediaPlay{str_e("se")});
  show_line(b, kLineMusic);

  // Save, a line, then once a load of that save: the line shows again and the game goes on.
  b.add(CommandKind::TextClr, qrx::body::TextClr{str_e("msg")});
  b.game_save(int_e(1), "saved", str_e("DEMO SAVE"));
  b.label("saved");
  show_line(b, kLineSaved);
  b.if_(equals("loaded_once", qx::flag_p(false)));
  b.calc(assign("loaded_once", qx::flag_p(true)));
  b.add(CommandKind::GameLoad, qrx::body::GameLoad{int_e(1)});
  b.endif();

  // The end: the script runs out.
  show_line(b, kLineEnd);
  return b.bytes();
}

// The buttons' handlers.
std::vector<std::uint8_t> choice_script() {
  ScriptBuilder b;
  for (int i = 1; i <= 2; ++i) {
    b.label(fmt::format("door{}", i));
    b.calc(assign("door", qx::int_p(i)));
    b.add(CommandKind::Exit, qrx::body::Exit{});
  }
  return b.bytes();
}

std::vector<std::uint8_t> project_file() {
  QjnFixture project;
  project.name = "Demo";
  project.title = "Brenvoria demo";
  project.entry_script = "start.qrx";
  project.screen_width = kScreenWidth;
  project.screen_height = kScreenHeight;
  return write_qjn(project);
}

void write_text_file(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::vector<std::string> demo_shown_lines() {
  return {kLineWelcome, kLineChoice, kLineFirst, kLineMusic, kLineSaved, kLineSaved, kLineEnd};
}

std::string demo_input_text() {
  return "# brv-host actions for the demo game: SECONDS keys TEXT | SECONDS command ID VALUE | SECONDS click X Y\n"
         "1.0 keys \\n\n"
         "2.0 keys \\n\n"
         "3.0 keys 1\n"
         "4.0 keys \\n\n"
         "# save to slot 2 and load it again (host commands 15 and 16)\n"
         "5.5 command 15 2\n"
         "5.8 command 16 2\n"
         "6.5 keys \\n\n"
         "7.5 keys \\n\n"
         "8.5 keys \\n\n"
         "9.5 keys \\n\n";
}

void write_demo_game(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error(fmt::format("cannot create {}: {}", dir.string(), ec.message()));
  std::vector<std::string> lines = demo_shown_lines();
  lines.emplace_back(kLineSecond);
  const std::vector<VfFixtureEntry> entries = {
      {.name = "game.qjn", .data = project_file()},
      {.name = "start.qrx", .data = start_script()},
      {.name = "choice.qrx", .data = choice_script()},
      {.name = "bg1.png", .data = background_png({30, 60, 140}, {10, 20, 60})},
      {.name = "bg2.png", .data = background_png({200, 120, 40}, {90, 30, 20})},
      {.name = "door1.png", .data = button_png(1, render::pack_rgba(40, 120, 60, 255))},
      {.name = "door2.png", .data = button_png(2, render::pack_rgba(140, 40, 60, 255))},
      {.name = "DemoFont.wvk", .data = font_wvk(lines)},
      {.name = "music.wav", .data = tone_wav(220.0, 4.0, 0.3)},
      {.name = "chime.wav", .data = tone_wav(880.0, 0.5, 0.5)},
  };
  (void)write_plain_archive(dir / kDemoArchiveName, entries);
  write_text_file(dir / kDemoInputName, demo_input_text());
}

}  // namespace brv::tools
