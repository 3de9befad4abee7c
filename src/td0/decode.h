// The advanced-compression decoder: its state and its byte producer.
#pragma once

#include <cstdint>

#include "td0/input.h"

namespace kestrel {

constexpr int Nchar = 314;            // symbols: 256 literals and match lengths 3 to 60
constexpr int Tsize = 2 * Nchar - 1;  // nodes of the tree, 627; the root is Tsize - 1
constexpr int Root = Tsize - 1;       // the root node, 626
constexpr int Ringsize = 4096;        // bytes of the window
constexpr unsigned Maxfreq = 0x8000;  // root frequency at which the tree is rebuilt

struct Decoder {
  uint16_t freq[Tsize + 17];           // node counts; freq[627] on are 0xFFFF sentinels
  uint16_t son[Tsize];                 // first child of a node, or 627 + 2 * symbol for a leaf
  uint16_t parent[Tsize + 2 * Nchar];  // parent of each son[] value (a leaf has two slots)
  uint16_t top[256];                   // the walk's first 8 bits (see decode.cpp)
  uint8_t depth[Tsize];                // depth of a node below the root, 8 for 8 and more
  uint8_t ring_buff[Ringsize];         // the window, initially all spaces
  int32_t writepos;                    // write position in the ring, 0 to 4095
  bool copying;                        // a match is being copied (else: decode a new symbol)
  int32_t matchfrom;                   // ring position of the current match's source
  int32_t matchlength;                 // length of the current match, 3 to 60
  int32_t matchdone;                   // bytes of the current match delivered so far
  uint16_t Bitbuff;                    // bits read and not consumed, next bit in bit 15
  int Bits;                            // number of bits held in Bitbuff
};

// Starts the decoder on the input: the fresh tree, the ring of spaces, the input switched to it.
void init_decompress(Decoder& dec, Input& in);
// getbytes of the compressed form.
uint32_t decodebytes(Decoder& dec, Input& in, uint8_t* buf, uint32_t len);

}  // namespace kestrel
