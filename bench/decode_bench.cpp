// Speed of the advanced-compression decoder alone, from memory: the stream of a compressed
// image (everything after its 12-byte header) is decoded to its end, again and again, in
// blocks and byte by byte; the rate is given in decoded bytes per second.
//
// Use: decode_bench IMAGE.td0 [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "kestrel.h"

namespace {

std::vector<uint8_t> Stream;  // the compressed stream of the image named on the command line

// Opens the stream as the input of a compressed image, as a run does after a "td" header.
bool openstream(benchmark::State& state) {
  resetstate();
  fpi = fmemopen(Stream.data(), Stream.size(), "rb");
  if (!fpi) {
    state.SkipWithError("fmemopen failed");
    return false;
  }
  init_decompress();
  return true;
}

void closestream() {
  fclose(fpi);
  fpi = nullptr;
}

// The whole stream in blocks of 8 KiB, the way the sector reader takes sector data.
void decodeblocks(benchmark::State& state) {
  static uint8_t block[8192];
  uint64_t total = 0;
  for (auto _ : state) {
    if (!openstream(state)) return;
    uint32_t got;
    while ((got = decodebytes(block, sizeof block)) > 0) total += got;
    benchmark::DoNotOptimize(block);
    closestream();
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(decodeblocks)->Unit(benchmark::kMillisecond);

// The whole stream byte by byte through getbyte, the way records are read.
void decodebytewise(benchmark::State& state) {
  uint64_t total = 0;
  for (auto _ : state) {
    if (!openstream(state)) return;
    uint64_t n = 0;
    while (getbyte() >= 0) ++n;
    benchmark::DoNotOptimize(n);
    total += n;
    closestream();
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(decodebytewise)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    fprintf(stderr, "Use: decode_bench IMAGE.td0 [benchmark options]\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "decode_bench: can't open %s\n", argv[1]);
    return 1;
  }
  uint8_t buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) Stream.insert(Stream.end(), buf, buf + got);
  fclose(f);
  if (Stream.size() < Hsize || Stream[0] != 't' || Stream[1] != 'd') {
    fprintf(stderr, "decode_bench: %s is not a compressed image\n", argv[1]);
    return 1;
  }
  Stream.erase(Stream.begin(), Stream.begin() + Hsize);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
