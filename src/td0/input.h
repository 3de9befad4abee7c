// The input stream: the source's blocks read a byte at a time, the length count of the
// sector reader, the switch to the decoder, and the CRC-16 of records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diag/diag.h"
#include "frontend/library.h"

namespace kestrel {

struct Decoder;

// Progress is reported each time this many more bytes of the input have been consumed.
constexpr uint64_t Progressstep = uint64_t{1} << 20;

// Format notes:
// - GBcheck counts getbyte calls, not bytes delivered: a call that returns -1 counts too.
// - The end of the input is final: once -1, always -1. A read error counts as the end.
// - Every multi-byte TD0 value is little-endian.
// - CRC-16: polynomial 0xA097, most significant bit first, start 0, no final inversion.
//   The image header and the comment compare all 16 bits; a track header only the low 8.
struct Input {
  const Source* source = nullptr;  // hands out the blocks
  const uint8_t* p = nullptr;      // next unread byte of the current block
  const uint8_t* end = nullptr;    // end of the bytes readable before refill(): the block's
                                   // end, or the next progress mark if that comes first
  const uint8_t* start = nullptr;  // first byte of the current block
  const uint8_t* last = nullptr;   // end of the current block
  uint64_t before = 0;             // bytes of the blocks before the current one
  uint64_t mark = UINT64_MAX;      // consumed count of the next progress call
  void (*progress)(void*, uint64_t) = nullptr;  // the caller's progress callback, or null
  void* progress_user = nullptr;                // its user pointer
  bool ended = false;                           // the source has met its end: final
  bool compressed = false;                      // the image is known to use advanced compression
  bool Eof = false;                             // the decoder's bit reader met the end of the input
  int32_t GBcheck = 0;     // down by one on every getbyte call; the sector reader loads it
  int readerror = 0;       // the system's error number of a read that ended the input, or 0
  Decoder* Dec = nullptr;  // the decoder, once compressed is set
  Diag* diag = nullptr;    // the fatal path of the block readers
};

// Input bytes consumed so far.
inline uint64_t consumed(const Input& in) {
  return in.before + static_cast<uint64_t>(in.p - in.start);
}

int refill(Input& in);  // next byte once the readable bytes are used up, or -1
inline int readbyte(Input& in) { return in.p < in.end ? *in.p++ : refill(in); }

int decodebyte(Decoder& dec, Input& in);  // the decoder's byte producer

// GBcheck runs freely between data blocks, so an image of 2^31 bytes and more takes it
// past its lowest value: it wraps around (unsigned arithmetic) instead of overflowing.
inline int getbyte(Input& in) {
  in.GBcheck = static_cast<int32_t>(static_cast<uint32_t>(in.GBcheck) - 1u);
  if (!in.compressed) return readbyte(in);
  if (in.Eof) return -1;
  int c = decodebyte(*in.Dec, in);
  return in.Eof ? -1 : c;
}

// GBcheck down by n calls, wrapping around like getbyte's single steps.
inline void countcalls(Input& in, uint32_t n) {
  in.GBcheck = static_cast<int32_t>(static_cast<uint32_t>(in.GBcheck) - n);
}

// len getbyte calls into buf. With a name, the end of the input inside the block ends the
// run ("EOF reading <name>"); without one, -1 is returned at once and the bytes read so
// far stay in buf.
int getblock(Input& in, uint8_t* buf, uint16_t len, const char* name);

// getblock of a record of fixed size N (the headers): while the readable bytes hold it
// whole, a copy of constant size, which the compiler turns into a few moves (wide ones, so
// that a field read back at once is forwarded from the store).
template <uint16_t N>
inline int getfixed(Input& in, uint8_t* buf, const char* name) {
  if (!in.compressed && in.end - in.p >= N) {
    memcpy(buf, in.p, N);
    in.p += N;
    countcalls(in, N);
    return 0;
  }
  return getblock(in, buf, N, name);
}

// getbytes where the readable bytes do not hold the block whole, or the image is compressed.
uint32_t getbytesrest(Input& in, uint8_t* buf, uint32_t len);

// As len getbyte calls into buf, stopping after the first that returns -1 (it counts in
// GBcheck); returns the bytes stored. The fast path of blocks and sector data: a block
// that the readable bytes hold whole is one copy from the read-ahead.
inline uint32_t getbytes(Input& in, uint8_t* buf, uint32_t len) {
  if (!in.compressed && static_cast<size_t>(in.end - in.p) >= len) {
    if (len) memcpy(buf, in.p, len);
    in.p += len;
    countcalls(in, len);
    return len;
  }
  return getbytesrest(in, buf, len);
}

uint16_t compute_crc(const uint8_t* buf, uint16_t len, uint16_t crc);

}  // namespace kestrel
