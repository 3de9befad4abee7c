// In-process access to the library's parts: a source that hands out bytes in blocks of a
// chosen size, and an input stream over it with a console that collects what is printed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diag/diag.h"
#include "fixture.h"
#include "frontend/library.h"
#include "td0/decode.h"
#include "td0/input.h"

namespace fx {

// The block sizes the readers are tried with: single bytes, sizes around the decoder's
// 8-byte look-ahead, an odd large size and the program's own read size.
inline const std::vector<size_t> Blocksizes = {1, 7, 8, 9, 4095, 65536};

// Hands out data in blocks of `block` bytes, each copied into a buffer of exactly its
// size, so that a reader that looks past the end of a block reads freed or foreign memory
// (which the sanitizer build reports) instead of the next block's bytes.
struct Blocksource {
  Bytes data;
  size_t block;
  size_t at = 0;                   // bytes handed out so far
  std::unique_ptr<uint8_t[]> buf;  // the block last handed out
  bool opened = false, closed = false;

  Blocksource(Bytes d, size_t b) : data(std::move(d)), block(b) {}

  static bool open(void* user, const char*) {
    return static_cast<Blocksource*>(user)->opened = true;
  }
  static size_t read(void* user, const uint8_t** out) {
    auto* s = static_cast<Blocksource*>(user);
    size_t n = std::min(s->block, s->data.size() - s->at);
    if (n == 0) return 0;
    s->buf = std::make_unique<uint8_t[]>(n);
    std::copy(s->data.begin() + static_cast<long>(s->at),
              s->data.begin() + static_cast<long>(s->at + n), s->buf.get());
    s->at += n;
    *out = s->buf.get();
    return n;
  }
  static void close(void* user) { static_cast<Blocksource*>(user)->closed = true; }
  kestrel::Source source() { return {this, open, read, close}; }
};

// Collects the console bytes.
inline void collect(void* user, const char* data, size_t size) {
  static_cast<std::string*>(user)->append(data, size);
}

// An input stream over data as the run has it after the image header: plain, or started
// on the decoder when compressed.
struct Stream {
  Blocksource blocks;
  kestrel::Source src;
  std::string out;  // the console
  kestrel::Console console{&out, collect};
  kestrel::Diag diag;
  kestrel::Input in;
  std::unique_ptr<kestrel::Decoder> dec = std::make_unique<kestrel::Decoder>();

  explicit Stream(const Bytes& data, bool compressed = false, size_t block = 65536)
      : blocks(data, block), src(blocks.source()) {
    diag.console = &console;
    in.source = &src;
    in.diag = &diag;
    if (compressed) kestrel::init_decompress(*dec, in);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  long consumed() const { return static_cast<long>(kestrel::consumed(in)); }
};

}  // namespace fx
