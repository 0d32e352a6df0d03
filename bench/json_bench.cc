// Decoding and writing a synthetic service answer: an array of objects
// holding strings and numbers, about 1 MB and 10 MB of compact text.
#include <benchmark/benchmark.h>

#include <string>

#include "json/json.h"

namespace {

// Builds an array of objects and returns its compact text; the array grows until the objects' own
// compact text reaches the given size, so the result is slightly larger once commas and brackets
// are added.
std::string answer(std::size_t bytes) {
  json::Array items;
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    json::Object o;
    o["id"] = "post-" + std::to_string(i);
    o["title"] = "标题 title number " + std::to_string(i) + " with <markup> & \"quotes\"";
    o["body"] = std::string(200, 'x') + "\n" + std::to_string(i * 7);
    o["bounty"] = static_cast<double>(i % 1000) * 1.25;
    o["score"] = 0.1 * i;
    o["tags"] = json::Value(json::Array{"a", "b", static_cast<double>(i)});
    o["open"] = i % 2 == 0;
    // Each object is also written into text only so the loop condition can measure the running
    // size.
    json::write(text, json::Value(o), json::Style::Compact);
    items.push_back(json::Value(std::move(o)));
  }
  return json::write(json::Value(std::move(items)), json::Style::Compact);
}

void decodeAnswer(benchmark::State& state) {
  // The argument is in MB: 1 << 20 gives 1,048,576 bytes, and 10 gives ten times that.
  const std::string text = answer(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto v = json::decode(text);
    if (!v.ok()) state.SkipWithError(v.error().c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void writeIndented(benchmark::State& state) {
  // Decoding happens once, outside the timed loop, so only writing is measured.
  auto v = json::decode(answer(static_cast<std::size_t>(state.range(0)) << 20));
  std::size_t written = 0;
  for (auto _ : state) {
    std::string out = json::write(*v, json::Style::Indented);
    written = out.size();
    benchmark::DoNotOptimize(out);
  }
  // Bytes are the indented output's, which is larger than the compact input.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

BENCHMARK(decodeAnswer)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(writeIndented)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
