// Test-support compressor for TD0 images in advanced compression: LZSS over a 4096-byte
// ring with literals and match lengths on one adaptive Huffman tree, positions on the
// fixed prefix code. It is its own model of the format, written apart from the program's
// decoder, so that round trips through the two catch a mistake in either.
//
// Format notes:
// - The history starts as 4096 spaces; the first byte of the data goes to ring position
//   4036. A match copies 3 to 60 bytes from 1 to 4096 bytes back and may overlap the
//   bytes it produces itself; it is coded as its length symbol (253 + length) and then
//   its position p = distance - 1.
// - Symbol codes are paths from the root of the tree: bit 0 takes a node's first child,
//   bit 1 its second. After every symbol the tree is updated as the decoder updates it,
//   rebuilt with halved leaf counts whenever the root's count has reached 0x8000.
// - A position is the prefix code of its upper 6 bits followed by its lower 6 bits, every
//   field most significant bit first. The last byte is padded with zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fixture.h"

namespace fx {

// A streaming compressor: input may come in pieces, and the coded bytes can be taken out
// as they are produced, so that images of many MiB need not be held whole.
class Compressor {
 public:
  Compressor();
  ~Compressor();
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  void put(const uint8_t* data, size_t n);  // more input
  void put(const Bytes& data) { put(data.data(), data.size()); }
  Bytes take();    // the bytes coded so far and not yet taken
  Bytes finish();  // codes the rest of the input, pads the last byte, returns take()

  uint64_t symbols() const;   // symbols coded so far (literals and matches)
  uint64_t matches() const;   // of which matches
  int rebuilds() const;       // times the tree was rebuilt
  uint16_t rootfreq() const;  // the root's count now

 private:
  struct State;
  std::unique_ptr<State> st;
};

// The whole of data compressed into one stream.
Bytes compress(const Bytes& data);

// The compressed twin of a plain TD0 image: signature "td", the header CRC recomputed,
// everything after the 12-byte header compressed.
Bytes compressimage(const Bytes& plain);

// The same header change on its own: a plain 12-byte image header made into the header
// of a compressed image.
Bytes compressedheader(const Bytes& plainheader);

}  // namespace fx
