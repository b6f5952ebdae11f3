// The save-file report against hand-written expectations: Status files (parsed and not),
// own save records (slot from the member or the name, thumbnails), bare script-machine states,
// saves judged by their names, and data that gives no report.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "brenvoria/base/json.h"
#include "brenvoria/capi/inspect.h"
#include "brenvoria/vm/status_file.h"

namespace brv::capi {
namespace {

// Copies the characters of a text into a byte vector, the form inspect_save_file takes; an empty
// text gives an empty vector.
std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// The report as compact text, or "none".
std::string report(std::optional<std::string_view> name, const std::vector<std::uint8_t>& bytes) {
  // inspect_save_file gives an optional report; the rows that want "none" expect it to be empty.
  auto r = inspect_save_file(name, bytes);
  // The expected texts list members in alphabetical key order, so every comparison relies on
  // write_json writing them in that order.
  return r ? base::write_json(*r).value() : "none";
}

// The report members every case shares, around the ones that differ.
std::string expect(std::string_view comment, bool complete, std::string_view format, std::string_view script,
                   bool shared, std::size_t size, std::string_view slot, std::string_view title) {
  // The slot goes in unquoted, so callers pass "null" or a number as text. For example, expect("",
  // true, "PVBVSAVE1", "", false, 1, "null", "") yields ..."size":1,"slot":null,... while engine,
  // has_thumbnail, subtitle and timestamp stay fixed.
  return std::string(R"({"comment":")") + std::string(comment) + R"(","complete":)" + (complete ? "true" : "false") +
         R"(,"engine":"brenvoria","format":")" + std::string(format) + R"(","has_thumbnail":false,"script":")" +
         std::string(script) + R"(","shared":)" + (shared ? "true" : "false") + R"(,"size":)" +
         std::to_string(size) + R"(,"slot":)" + std::string(slot) + R"(,"subtitle":"","timestamp":"","title":")" +
         std::string(title) + R"("})";
}

TEST(InspectSaveFile, StatusFilesAndNames) {
  vm::StatusFile status;
  status.version = 104;
  // Twelve records and three read-range entries; the first case's comment "12 status vars, 3 read
  // pages" is the count of these.
  for (int i = 0; i < 12; ++i) status.records.push_back(vm::StatusRecord{"v" + std::to_string(i), 1, 3, {}, {}});
  for (int i = 0; i < 3; ++i) status.read_ranges.push_back(vm::StatusReadRanges{"s" + std::to_string(i), {{1, 2}}});
  const auto file = status.to_bytes();
  // Parsing is asserted first, so a mismatch below points at the inspection, not at to_bytes.
  ASSERT_TRUE(vm::StatusFile::parse(file));
  // Opens like a Status file but does not parse; its case expects an incomplete report whose
  // format is "Status10x".
  const auto broken = bytes_of("Status10x and then nothing that parses");
  // Builds a bare script-machine state around the given frames array, with every other member
  // empty and version 4.
  const auto state = [](std::string_view frames) {
    return bytes_of(std::string(R"({"backlog":[],"frames":)") + std::string(frames) +
                    R"(,"globals":{},"host_blob":[],"system_vars":{},"version":4})");
  };
  // With two frames, the case expects the script of the second, last frame ("scene/02.qrx"), not
  // the first.
  const auto two_frames =
      state(R"([{"script_path":"a.qrx","ip":0,"locals":{}},{"script_path":"scene/02.qrx","ip":4,"locals":{}}])");
  // No frames still gives a complete report, with an empty script.
  const auto no_frames = state("[]");
  struct Case {
    std::optional<std::string_view> name;
    std::vector<std::uint8_t> bytes;
    std::string want;
  };
  // Status data is reported as shared with title "StatusData" and slot null under any name or
  // none. JSON that is no known save gets a PVBVSAVE1 report only under a save name ("save001.sav"
  // gives slot 1, "game.sav" null), and an incomplete one when there are no bytes. "readme.txt" or
  // no name gives none, and "SAVE002.SAV" still yields slot 2.
  const Case cases[] = {
      {"save.dat", file,
       expect("12 status vars, 3 read pages", true, "Status104", "", true, file.size(), "null", "StatusData")},
      {std::nullopt, broken, expect("", false, "Status10x", "", true, broken.size(), "null", "StatusData")},
      {"x.bin", bytes_of("Status\xff\xfe\xfd\xfc"), expect("", false, "Status", "", true, 10, "null", "StatusData")},
      {"save.dat", bytes_of("Status10"), expect("", true, "Status103", "", true, 8, "null", "StatusData")},
      {"save001.sav", bytes_of(R"({"format":"other"})"), expect("", true, "PVBVSAVE1", "", false, 18, "1", "")},
      {"save001.sav", {}, expect("", false, "PVBVSAVE1", "", false, 0, "1", "")},
      {"game.sav", bytes_of("x"), expect("", true, "PVBVSAVE1", "", false, 1, "null", "")},
      {"readme.txt", bytes_of("neither Status nor JSON"), "none"},
      {std::nullopt, bytes_of("{}"), "none"},
      {"SAVE002.SAV", two_frames, expect("", true, "VmSaveState", "scene/02.qrx", false, two_frames.size(), "2", "")},
      {"save003.sav", no_frames, expect("", true, "VmSaveState", "", false, no_frames.size(), "3", "")},
  };
  for (const auto& c : cases) {
    // Several cases share a name or have none, so the trace label alone may not single one out;
    // the compared texts tell them apart.
    SCOPED_TRACE(c.name.value_or("<no name>"));
    EXPECT_EQ(report(c.name, c.bytes), c.want);
  }
}

TEST(InspectSaveFile, OwnSaveRecords) {
  // The slot member text is spliced in before "script" and must end with a comma; "" leaves the
  // slot out. The wanted report still says engine "brenvoria" and complete true despite engine
  // "other" and an unusable vm_state object.
  auto record = [](std::string_view slot_member) {
    return bytes_of(std::string(R"({"engine":"other","format":"PVBVSAVE1",)") + std::string(slot_member) +
                    R"("script":"main.qrx","thumbnail_png_base64":"iVBO","timestamp":"2026-03-05 07:08:09",)"
                    R"("title":"Chapter 1","vm_state":{"broken":true}})");
  };
  // Unlike expect(), an own save record's report carries thumbnail_png_base64, copied through, and
  // has_thumbnail true.
  auto want = [](std::size_t size, std::string_view slot) {
    return std::string(R"({"comment":"","complete":true,"engine":"brenvoria","format":"PVBVSAVE1",)") +
           R"("has_thumbnail":true,"script":"main.qrx","shared":false,"size":)" + std::to_string(size) +
           R"(,"slot":)" + std::string(slot) +
           R"(,"subtitle":"","thumbnail_png_base64":"iVBO","timestamp":"2026-03-05 07:08:09","title":"Chapter 1"})";
  };
  // With no slot member, the slot comes from the name: quicksave gives 0, no name gives null,
  // save999 gives 999.
  const std::pair<std::optional<std::string_view>, std::string_view> no_slot[] = {
      {"quicksave.sav", "0"}, {std::nullopt, "null"}, {"save999.sav", "999"}};
  for (const auto& [name, slot] : no_slot) {
    const auto b = record("");
    EXPECT_EQ(report(name, b), want(b.size(), slot));
  }
  // A slot member of 3 or -2 is reported as is, and 4294967297 (2^32 + 1) reports 1. A fraction, a
  // string, or 18446744073709551615 (2^64 - 1) falls back to the name's 999.
  const std::pair<std::string_view, std::string_view> slots[] = {
      {R"("slot":3,)", "3"}, {R"("slot":4294967297,)", "1"}, {R"("slot":-2,)", "-2"},
      {R"("slot":2.5,)", "999"}, {R"("slot":"3",)", "999"}, {R"("slot":18446744073709551615,)", "999"}};
  for (const auto& [member, slot] : slots) {
    const auto b = record(member);
    EXPECT_EQ(report("save999.sav", b), want(b.size(), slot)) << member;
  }
  // Members of other types count as absent; a null state is not complete.
  const auto bare = bytes_of(R"({"format":"PVBVSAVE1","title":7,"vm_state":null,"thumbnail_png_base64":[]})");
  // These 74 bytes still produce the thumbnail_png_base64 member (as "") that only own records
  // show, so the record was recognized even with every member unusable.
  EXPECT_EQ(report(std::nullopt, bare),
            R"({"comment":"","complete":false,"engine":"brenvoria","format":"PVBVSAVE1","has_thumbnail":false,)"
            R"("script":"","shared":false,"size":74,"slot":null,"subtitle":"","thumbnail_png_base64":"",)"
            R"("timestamp":"","title":""})");
  // White space or a byte-order mark before the brace: judged by the name.
  for (const std::string_view lead : {" ", "\xEF\xBB\xBF"}) {
    // The member slot 5 is not used: the report takes slot 1 from "save001.sav" and has no
    // thumbnail member, like the name-only cases.
    const auto b = bytes_of(std::string(lead) + R"({"format":"PVBVSAVE1","slot":5})");
    EXPECT_EQ(report("save001.sav", b), expect("", true, "PVBVSAVE1", "", false, b.size(), "1", ""));
  }
}

}  // namespace
}  // namespace brv::capi
