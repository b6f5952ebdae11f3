// Program cache and script names: normalisation, cache keys, the retry with the given name,
// parse failures, label lookup and the branch tables of if-chains.
#include <gtest/gtest.h>

#include "brenvoria/test_support/print_vm.h"
#include "brenvoria/tools/mock_host.h"
#include "brenvoria/tools/qrx_writer.h"
#include "brenvoria/vm/program.h"

namespace brv::vm {
namespace {

using qrx::CommandKind;
using tools::ScriptBuilder;

// Puts one Label per name in order, so label i sits at command index i, then a closing comment so
// the last label is not the final command.
Bytes labelled_script(std::vector<std::string> labels) {
  ScriptBuilder b;
  for (auto& l : labels) b.label(l);
  b.comment("end");
  return b.bytes();
}

// Normalising trims spaces and swaps a trailing ".qry" in any case for ".qrx" only when it follows
// a dot: "qry" and "x.qryz" stay as they are. The cache key also lowercases and turns backslashes
// into slashes, so "Scene\\Start.QRY" keys as "scene/start.qrx".
TEST(ScriptNamesTest, NormaliseAndKey) {
  struct Case { const char* in; const char* norm; const char* key; };
  const Case cases[] = {
      {" Scene\\Start.QRY ", "Scene\\Start.qrx", "scene/start.qrx"},
      {"a.qry", "a.qrx", "a.qrx"},
      {".qry", ".qrx", ".qrx"},
      {"qry", "qry", "qry"},
      {"main.qrx", "main.qrx", "main.qrx"},
      {"x.qryz", "x.qryz", "x.qryz"},
      {"\xE3\x80\x80menu.Qry", "menu.qrx", "menu.qrx"},  // the ideographic space is trimmed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_script_name(c.in), c.norm) << c.in;
    EXPECT_EQ(script_cache_key(c.in), c.key) << c.in;
  }
}

// Both names reduce to the key "scene/start.qrx", so the second load is a hit and the host's bytes
// are read only once. The program keeps the name it was first loaded under. find uses the same
// key, so " SCENE/start.qrx" is found, while an absent key gives nullptr rather than an error.
TEST(ProgramCacheTest, CacheHitsIgnoreCaseAndSeparators) {
  tools::MockHost host;
  host.files["Scene\\Start.qrx"] = labelled_script({"a"});
  ProgramCache cache;
  auto first = cache.load("Scene\\Start.qrx", host);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ((*first)->name, "Scene\\Start.qrx");
  auto second = cache.load("scene/START.QRY", host);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get(), first->get());
  EXPECT_EQ(host.count_calls("load_script_bytes"), 1u);
  EXPECT_EQ(cache.find(" SCENE/start.qrx").get(), first->get());
  EXPECT_EQ(cache.find("other.qrx"), nullptr);
}

// Load asks the host for the normalised name first and then for the given name when the two
// differ. After bytes are found, script_encoding is asked once. The program is named by its
// normalised form even though the bytes came under "Menu.QRY".
TEST(ProgramCacheTest, RetriesTheGivenNameAndReturnsTheFirstFailure) {
  tools::MockHost host;
  host.files["Menu.QRY"] = labelled_script({"m"});
  ProgramCache cache;
  auto p = cache.load("Menu.QRY", host);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)->name, "Menu.qrx");
  EXPECT_EQ(host.calls, (std::vector<std::string>{"load_script_bytes(Menu.qrx)", "load_script_bytes(Menu.QRY)",
                                                  "script_encoding()"}));

  // Both fail: the failure for the normalised name is returned.
  host.calls.clear();
  auto missing = cache.load("Gone.qry", host);
  EXPECT_EQ(missing.error(), VmError::script_not_found("Gone.qrx"));
  EXPECT_EQ(host.count_calls("load_script_bytes"), 2u);

  // A name that is already normalised is asked once.
  host.calls.clear();
  EXPECT_EQ(cache.load("gone.qrx", host).error(), VmError::script_not_found("gone.qrx"));
  EXPECT_EQ(host.count_calls("load_script_bytes"), 1u);
}

// A parse failure is returned with kind ScriptParse and a "QRX parse error: " prefix, and nothing
// is stored. The second load therefore reads the host again, so the count is two and the cache
// stays empty.
TEST(ProgramCacheTest, ParseFailureIsNotCached) {
  tools::MockHost host;
  host.files["bad.qrx"] = {1, 2, 3};
  ProgramCache cache;
  auto r = cache.load("bad.qrx", host);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, VmError::Kind::ScriptParse);
  EXPECT_TRUE(r.error().message().starts_with("QRX parse error: "));
  EXPECT_FALSE(cache.load("bad.qrx", host));
  EXPECT_EQ(host.count_calls("load_script_bytes"), 2u);
  EXPECT_EQ(cache.size(), 0u);
}

// find_label tries an exact match first, taking the earliest, and then an ASCII case-blind match,
// again taking the earliest. Trace: "START" matches nothing exactly, and the case-blind pass hits
// index 0 "Start" before index 1 "start".
TEST(ProgramTest, Labels) {
  tools::MockHost host;
  host.files["l.qrx"] = labelled_script({"Start", "start", "Start", "Other"});
  ProgramCache cache;
  auto p = cache.load("l.qrx", host).value();
  EXPECT_EQ(p->find_label("Start"), 0u);  // first of the duplicates
  EXPECT_EQ(p->find_label("start"), 1u);  // exact match first
  EXPECT_EQ(p->find_label("START"), 0u);  // third case: the first lowered one
  EXPECT_EQ(p->find_label("other"), 3u);
  EXPECT_EQ(p->find_label("missing"), std::nullopt);
}

// Indexes run from c0 = 0 to last_if = 16, so n is 17. For an If, Elseif or Else, next_branch
// holds the next branch at the same level and block_end holds its Endif. An Else has both fields
// pointing at the Endif. Commands that start no chain, and an If left without an Endif, get n in
// both fields, which marks no target.
TEST(ProgramTest, BranchTables) {
  ScriptBuilder b;
  const auto c0 = b.comment("before");
  const auto if1 = b.if_({});          // indent 0
  const auto blk1 = b.comment("a");    // indent 1
  const auto if2 = b.if_({});          // nested, indent 1
  b.comment("b");
  const auto else2 = b.else_();
  b.comment("c");
  const auto end2 = b.endif();
  const auto elif1 = b.elseif({});
  b.comment("d");
  const auto else1 = b.else_();
  b.comment("e");
  const auto end1 = b.endif();
  const auto if3 = b.if_({});  // an If directly followed by another If at its level
  b.comment("f");
  const auto end3 = b.endif();
  const auto last_if = b.if_({});  // the last command of the script
  const auto prog = Program::build("t.qrx", b.script());
  const std::uint64_t n = prog.script.commands.size();
  ASSERT_EQ(last_if + 1, n);
  (void)blk1;
  struct Case { std::uint32_t at; std::uint64_t next; std::uint64_t end; };
  const Case cases[] = {
      {c0, n, n},
      {if1, elif1, end1},
      {if2, else2, end2},
      {else2, end2, end2},
      {elif1, else1, end1},
      {else1, end1, end1},
      {if3, end3, end3},
      {last_if, n, n},
  };
  // Both tables have one entry per command index, looked up directly by the command's position.
  for (const auto& c : cases) {
    EXPECT_EQ(prog.next_branch[c.at], c.next) << "command " << c.at;
    EXPECT_EQ(prog.block_end[c.at], c.end) << "command " << c.at;
  }
}

}  // namespace
}  // namespace brv::vm
