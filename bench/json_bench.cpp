// JSON benchmarks: parsing a 5 MB save-like document (records, texts, floats and long byte
// lists, as a snapshot taken during a transition holds) against nlohmann::json and RapidJSON
// parsing the same text in the same run, and writing byte lists against memcpy of the output
// size, and the saved records of the script machine (a slot map and an operation list) written
// and read on both roads. Ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>

#include "brenvoria/base/json.h"
#include "brenvoria/vm/save_json.h"
#include "ratio_reporter.h"

namespace {

// About 5 MB: a few large byte lists (surfaces) plus thousands of small records.
const std::string& save_like_document() {
  // Built once, on first use, by an immediately invoked lambda; the fixed seed makes the text the
  // same on every run.
  static const std::string doc = [] {
    std::mt19937_64 rng(1);
    brv::base::JsonValue root = brv::base::JsonValue::object();
    brv::base::JsonValue surfaces = brv::base::JsonValue::array();
    for (int s = 0; s < 3; ++s) {
      // Three surfaces of 400,000 random bytes each; writing them as JSON byte lists and parsing
      // back gives array nodes to store in the tree.
      std::vector<std::uint8_t> px(400'000);
      for (auto& b : px) b = static_cast<std::uint8_t>(rng());
      std::string list;
      brv::base::append_json_bytes(list, px);
      surfaces.push(*brv::base::parse_json(list));
    }
    root.set("surfaces", std::move(surfaces));
    brv::base::JsonValue comps = brv::base::JsonValue::array();
    // 6,000 small records mixing text, integers, floats, booleans and a mixed array.
    for (int i = 0; i < 6'000; ++i) {
      brv::base::JsonValue c = brv::base::JsonValue::object();
      c.set("name", fmt::format("component_{}", i));
      c.set("x", static_cast<long long>(rng() % 1920));
      // y falls in -540..539, so negative integers appear too.
      c.set("y", static_cast<long long>(rng() % 1080) - 540);
      // Thousandths over 7 give non-integer floats, e.g. 3 / 7.
      c.set("alpha", static_cast<double>(rng() % 1000) / 7.0);
      c.set("visible", rng() % 2 == 0);
      // Multibyte UTF-8, a newline and quotes make the writer and parsers handle escapes.
      c.set("text", "\xe3\x81\x82\xe3\x81\x84 line\nnext \"quoted\"");
      c.set("vars", brv::base::JsonValue(brv::base::JsonArray{1, 2.5, "x", nullptr}));
      comps.push(std::move(c));
    }
    root.set("components", std::move(comps));
    return *brv::base::write_json(root);
  }();
  return doc;
}

// Each parser's bytes processed are iterations times the same document size, so their throughputs
// compare directly.
void BM_JsonParse(benchmark::State& state) {
  const auto& doc = save_like_document();
  for (auto _ : state) {
    auto v = brv::base::parse_json(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseBaseline(benchmark::State& state) {
  const auto& doc = save_like_document();
  for (auto _ : state) {
    auto v = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_NlohmannParseBaseline)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParseBaseline(benchmark::State& state) {
  const auto& doc = save_like_document();
  for (auto _ : state) {
    rapidjson::Document d;
    // Parsed with an explicit length; only the error flag is kept to stop the parse being
    // discarded.
    d.Parse(doc.data(), doc.size());
    benchmark::DoNotOptimize(d.HasParseError());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_RapidJsonParseBaseline)->Unit(benchmark::kMillisecond);

// Reading a byte list on the text road, without a tree node per element.
void BM_JsonReadByteList(benchmark::State& state) {
  // 4 << 20 = 4,194,304 random bytes.
  std::vector<std::uint8_t> px(4 << 20);
  std::mt19937_64 rng(2);
  for (auto& b : px) b = static_cast<std::uint8_t>(rng());
  std::string text;
  brv::base::append_json_bytes(text, px);
  for (auto _ : state) {
    // A fresh reader each iteration, since reading consumes it.
    brv::base::JsonTextReader r(text);
    auto bytes = r.read_byte_list();
    benchmark::DoNotOptimize(bytes);
  }
  // Throughput counts the JSON text's bytes, not the decoded bytes.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonReadByteList)->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t>& write_input() {
  // 8 << 20 random bytes, built once and kept for the run.
  static std::vector<std::uint8_t> px = [] {
    std::vector<std::uint8_t> v(8 << 20);
    std::mt19937_64 rng(3);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return px;
}

// Set by BM_JsonWriteBytes so the memcpy baseline copies the same number of bytes; it depends on
// the write benchmark running first.
std::size_t g_written_size = 0;

void BM_JsonWriteBytes(benchmark::State& state) {
  const auto& px = write_input();
  std::string out;
  for (auto _ : state) {
    // clear() keeps the string's capacity, so later iterations mostly time formatting rather than
    // growth.
    out.clear();
    brv::base::append_json_bytes(out, px);
    benchmark::DoNotOptimize(out.data());
  }
  // The size of the last iteration's output, which is the same for each iteration since the input
  // never changes.
  g_written_size = out.size();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_JsonWriteBytes)->Unit(benchmark::kMillisecond);

void BM_MemcpyWriteBaseline(benchmark::State& state) {
  // When the write benchmark has not run, the size falls back to three bytes per input byte: 8 MiB
  // * 3 = 25,165,824.
  std::string src(g_written_size == 0 ? (8u << 20) * 3 : g_written_size, '1');
  std::string dst(src.size(), '\0');
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_MemcpyWriteBaseline)->Unit(benchmark::kMillisecond);

// A save's variables: 2,000 slots holding scalars, texts and small arrays and structs, plus
// 2,000 saved operations.
const brv::vm::SlotMap& bench_slots() {
  static const brv::vm::SlotMap slots = [] {
    using brv::vm::VmValue;
    std::mt19937_64 rng(4);
    brv::vm::SlotMap m;
    for (int i = 0; i < 2'000; ++i) {
      brv::vm::VarSlot s;
      // var_type is 1..4 and scope 0..3.
      s.var_type = static_cast<std::uint8_t>(1 + rng() % 4);
      s.scope = static_cast<std::uint8_t>(rng() % 4);
      // i % 4 picks the kind: integer, float, quoted text, or an 8-element array alternating
      // integers and a two-field struct.
      switch (i % 4) {
        case 0: s.data = {VmValue::integer(static_cast<std::int64_t>(rng() % 100'000) - 50'000)}; break;
        case 1: s.data = {VmValue::flt(static_cast<double>(rng() % 10'000) / 3.0)}; break;
        case 2: s.data = {VmValue::str(fmt::format("text {} \"q\"", rng() % 1000))}; break;
        default: {
          // One dimension of 8, matching the 8 values pushed below.
          s.dims = {8};
          VmValue::StructData st;
          st.emplace("a", VmValue::integer(1));
          st.emplace("b", VmValue::boolean(true));
          for (int k = 0; k < 8; ++k) s.data.push_back(k % 2 == 0 ? VmValue::integer(k) : VmValue::structure(st));
        }
      }
      m.emplace(fmt::format("var_{}", i), std::move(s));
    }
    return m;
  }();
  return slots;
}

const std::vector<brv::qrx::OpeData>& bench_ops() {
  static const std::vector<brv::qrx::OpeData> ops = [] {
    std::vector<brv::qrx::OpeData> v;
    for (int i = 0; i < 2'000; ++i) {
      brv::qrx::OpeData op;
      // Cycles through the first 21 operator values; only Func operations get a function id, i %
      // 171.
      op.op = static_cast<brv::qrx::Operator>(i % 21);
      op.target_var = fmt::format("t{}", i);
      if (op.op == brv::qrx::Operator::Func) op.func_id = static_cast<std::uint8_t>(i % 171);
      // Every operation has the same three arguments: an integer, a variable reference and a
      // float.
      op.args = {brv::qrx::Param(std::int32_t{i}), brv::qrx::Param(brv::qrx::VarRef{1, "x"}), brv::qrx::Param(2.5)};
      v.push_back(std::move(op));
    }
    return v;
  }();
  return ops;
}

void BM_RecordsWriteText(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    brv::vm::write_var_slot_map_json(bench_slots(), out);
    // The operations are appended one after another with no separators, unlike the array built for
    // reading below.
    for (const auto& op : bench_ops()) brv::vm::write_ope_data_json(op, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_RecordsWriteText)->Unit(benchmark::kMicrosecond);

// The same records built as JSON value trees instead of text.
void BM_RecordsBuildValue(benchmark::State& state) {
  for (auto _ : state) {
    auto slots = brv::vm::var_slot_map_to_json(bench_slots());
    benchmark::DoNotOptimize(slots);
    for (const auto& op : bench_ops()) {
      auto v = brv::vm::ope_data_to_json(op);
      benchmark::DoNotOptimize(v);
    }
  }
}
BENCHMARK(BM_RecordsBuildValue)->Unit(benchmark::kMicrosecond);

void BM_RecordsReadText(benchmark::State& state) {
  std::string slots_text;
  brv::vm::write_var_slot_map_json(bench_slots(), slots_text);
  // A JSON array: a comma goes before every element but the first, detected by size() > 1 after
  // the opening bracket.
  std::string ops_text = "[";
  for (const auto& op : bench_ops()) {
    if (ops_text.size() > 1) ops_text.push_back(',');
    brv::vm::write_ope_data_json(op, ops_text);
  }
  ops_text.push_back(']');
  for (auto _ : state) {
    brv::base::JsonTextReader r(slots_text);
    auto slots = brv::vm::read_var_slot_map_json(r);
    benchmark::DoNotOptimize(slots);
    brv::base::JsonTextReader r2(ops_text);
    auto ops = brv::vm::read_ope_data_list_json(r2);
    benchmark::DoNotOptimize(ops);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(slots_text.size() + ops_text.size()));
}
BENCHMARK(BM_RecordsReadText)->Unit(benchmark::kMicrosecond);

void BM_RecordsReadValue(benchmark::State& state) {
  // The trees are built once outside the loop, so only reading them is timed.
  const auto slots_value = brv::vm::var_slot_map_to_json(bench_slots());
  brv::base::JsonArray ops_items;
  for (const auto& op : bench_ops()) ops_items.push_back(brv::vm::ope_data_to_json(op));
  const brv::base::JsonValue ops_value(std::move(ops_items));
  for (auto _ : state) {
    auto slots = brv::vm::read_var_slot_map_json_value(slots_value);
    benchmark::DoNotOptimize(slots);
    auto ops = brv::vm::read_ope_data_list_json_value(ops_value);
    benchmark::DoNotOptimize(ops);
  }
}
BENCHMARK(BM_RecordsReadValue)->Unit(benchmark::kMicrosecond);

void print_speed(const brv::bench::RatioReporter& reporter, const char* what, const char* mine, const char* base,
                 const char* base_name) {
  const double t = reporter.best(mine);
  const double b = reporter.best(base);
  // A NaN means the benchmark did not run; t <= 0 also guards the division.
  if (std::isnan(t) || std::isnan(b) || t <= 0) {
    fmt::print("{}: not measured (filtered out)\n", what);
    return;
  }
  // Baseline time over this time, so above 1 is faster: e.g. a 30 ms baseline against 10 ms prints
  // 3.00.
  fmt::print("{}: {:.2f} x the speed of {}\n", what, b / t, base_name);
}

}  // namespace

int main(int argc, char** argv) {
  brv::bench::RatioReporter reporter;
  if (!brv::bench::run_benchmarks(argc, argv, reporter)) return 1;
  // Decimal megabytes, 1e6 bytes each.
  const double mb = static_cast<double>(save_like_document().size()) / 1e6;
  fmt::print("save-like document: {:.1f} MB\n", mb);
  print_speed(reporter, "parse save-like document", "BM_JsonParse", "BM_NlohmannParseBaseline", "nlohmann::json");
  print_speed(reporter, "parse save-like document", "BM_JsonParse", "BM_RapidJsonParseBaseline", "RapidJSON");
  print_speed(reporter, "write byte lists", "BM_JsonWriteBytes", "BM_MemcpyWriteBaseline", "memcpy of the output");
  const double w = reporter.best("BM_JsonWriteBytes");
  // E.g. 25,165,824 bytes written in 10 ms gives 25,165,824 / 0.01 / 1e9 = 2.52 GB/s.
  if (!std::isnan(w) && w > 0 && g_written_size > 0) {
    // best() is in the benchmark's unit (milliseconds).
    fmt::print("write byte lists: {:.2f} GB/s of output\n", static_cast<double>(g_written_size) / (w * 1e-3) / 1e9);
  }
  for (const char* name : {"BM_RecordsWriteText", "BM_RecordsBuildValue", "BM_RecordsReadText", "BM_RecordsReadValue"}) {
    const double t = reporter.best(name);
    // name + 3 drops the "BM_" prefix; t is in microseconds, and one iteration covers all of a
    // save's slots and operations.
    if (!std::isnan(t)) fmt::print("saved records, {}: {:.0f} us per save\n", name + 3, t);
  }
  // Exit status 1 when the reporter is not complete.
  return reporter.complete() ? 0 : 1;
}
