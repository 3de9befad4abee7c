// Speed of the advanced-compression decoder alone, from memory: the stream of a compressed
// image (everything after its 12-byte header) is decoded to its end, again and again, in
// blocks and byte by byte; the rate is given in decoded bytes per second.
//
// Use: decode_bench IMAGE.td0 [benchmark options]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "td0/decode.h"
#include "td0/header.h"
#include "td0/input.h"

namespace {

std::vector<uint8_t> Stream;  // the compressed stream of the image named on the command line

// The stream handed out whole, as the in-memory conversion does.
struct Whole {
  bool given = false;
  static bool open(void*, const char*) { return true; }
  static size_t read(void* user, const uint8_t** block) {
    Whole* w = static_cast<Whole*>(user);
    if (w->given) return 0;
    w->given = true;
    *block = Stream.data();
    return Stream.size();
  }
  static void close(void*) {}
};

// The input of a compressed image, as a run has it after a "td" header.
struct Open {
  Whole whole;
  kestrel::Source source{&whole, Whole::open, Whole::read, Whole::close};
  kestrel::Input in;
  std::unique_ptr<kestrel::Decoder> dec = std::make_unique<kestrel::Decoder>();
  Open() {
    in.source = &source;
    kestrel::init_decompress(*dec, in);
  }
};

// The whole stream in blocks of 8 KiB, the way the sector reader takes sector data.
void decodeblocks(benchmark::State& state) {
  std::vector<uint8_t> buffer(8192);
  uint8_t* block = buffer.data();
  uint64_t total = 0;
  for (auto _ : state) {
    Open o;
    uint32_t got;
    while ((got = kestrel::getbytes(o.in, block, 8192)) > 0) total += got;
    benchmark::DoNotOptimize(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(total));
}
BENCHMARK(decodeblocks)->Unit(benchmark::kMillisecond);

// The whole stream byte by byte through getbyte, the way records are read.
void decodebytewise(benchmark::State& state) {
  uint64_t total = 0;
  for (auto _ : state) {
    Open o;
    uint64_t n = 0;
    while (kestrel::getbyte(o.in) >= 0) ++n;
    benchmark::DoNotOptimize(n);
    total += n;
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
  if (Stream.size() < kestrel::Hsize || Stream[0] != 't' || Stream[1] != 'd') {
    fprintf(stderr, "decode_bench: %s is not a compressed image\n", argv[1]);
    return 1;
  }
  Stream.erase(Stream.begin(), Stream.begin() + kestrel::Hsize);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
