// Throughput of the half-word rearrangement, in bytes per second, for
// buffers from one block to the conversion's chunk size and beyond.

#include <benchmark/benchmark.h>

#include <vector>

#include "rom/half_word_swap.h"

namespace {

void BM_SwapHalfWords(benchmark::State& state) {
  std::vector<char> buffer(static_cast<std::size_t>(state.range(0)), '\x5a');
  for (auto _ : state) {
    vortling::swapHalfWords(buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_SwapHalfWords)->RangeMultiplier(8)->Range(1024, 8 << 20);

}  // namespace

BENCHMARK_MAIN();
