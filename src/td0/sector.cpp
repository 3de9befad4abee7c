// Reading one sector record into the track buffer.
#include <cstring>

#include "kestrel.h"

// Format notes:
// - A data block follows the sector header unless flag 0x10 (contents 0xE5) or 0x20 (no
//   data at all; it wins over 0x10) is set.
// - `offset` counts the method byte and the encoded data; GBcheck, loaded with
//   offset - 1 after the method byte, is 0 after decoding exactly when the block was read
//   to its end and not a byte further.
// - Units are decoded while Dtop is below the sector's end: a fragment that runs past it
//   stores all its bytes, and the surplus stays behind the sector in the data area.
// - The end of the input is fatal at a byte that steers the decoding (counts, codes,
//   repeats) and inside a pattern; a byte that only carries data reads as 0xFF.
// - A byte that would be stored at offset 65,536 or beyond ends the run; the test is made
//   when a unit is stored, after it has been read.
//
// Run-length fragments (method 2), each opening with a code byte c:
//   c = 0         count n, then n literal bytes
//   c = 1 to 13   repeat r, then a pattern of 2^c bytes, stored r times
//   c >= 14       refused: the pattern would exceed the largest sector
namespace {

constexpr int Maxcode = 13;  // highest run-length code: a pattern of 8192 bytes

// The data area can take len more bytes at Dtop.
void room(uint32_t len) {
  if (len > Dsize - Dtop) error("Track data too large");
}

void storefill(uint8_t value, uint32_t len) {
  room(len);
  memset(Dseg + Dtop, value, len);
  Dtop += len;
}

void storeblock(const uint8_t* data, uint32_t len) {
  room(len);
  memcpy(Dseg + Dtop, data, len);
  Dtop += len;
}

// A byte that only carries data: the end of the input reads as 0xFF.
uint8_t databyte() { return static_cast<uint8_t>(getbyte()); }

// A byte that steers the decoding: the end of the input is fatal.
uint8_t steerbyte() {
  uint8_t c;
  getblock(&c, 1, "sector data");
  return c;
}

void decoderaw(uint32_t end) {
  while (Dtop < end) {
    uint8_t c = databyte();
    storeblock(&c, 1);
  }
}

void decodepairs(uint32_t end) {
  while (Dtop < end) {
    uint32_t count = steerbyte();
    count |= uint32_t{steerbyte()} << 8;
    uint8_t pair[2] = {databyte(), databyte()};
    room(2 * count);
    for (uint32_t k = 0; k < count; ++k) {
      Dseg[Dtop++] = pair[0];
      Dseg[Dtop++] = pair[1];
    }
  }
}

void decoderuns(uint32_t end) {
  uint8_t pattern[1u << Maxcode];
  while (Dtop < end) {
    uint8_t code = steerbyte();
    if (code == 0) {
      uint8_t n = steerbyte();
      for (unsigned k = 0; k < n; ++k) pattern[k] = databyte();
      storeblock(pattern, n);
    } else if (code <= Maxcode) {
      uint32_t repeat = steerbyte();
      uint16_t len = static_cast<uint16_t>(1u << code);
      getblock(pattern, len, "sector data");
      room(repeat * len);
      for (uint32_t k = 0; k < repeat; ++k) storeblock(pattern, len);
    } else {
      error("Unknown run-length code: %02x\n", code);
    }
  }
}

}  // namespace

void process_sector() {
  ++Sectors;
  getblock(Shead, 6, "sector header");
  dump(Shead, Stemplate, 0x20);
  uint16_t i = Stop;
  Nmap[i] = Shead[Snum];
  Cmap[i] = Shead[Scyl];
  Hmap[i] = Shead[Sside];
  if (Shead[Sside] > 1) warn(Whead);
  uint8_t size = Shead[Ssize];
  Smap[i] = size;
  if (size > 6) error("Unknown sector size");
  uint8_t flag = Shead[Sflag];
  Fmap[i] = flag;
  uint32_t n = 128u << size;
  Stype[i] = static_cast<uint8_t>(1 + (flag & Fdeleted ? 2 : 0) + (flag & Fcrc ? 4 : 0));
  Doffset[i] = static_cast<uint16_t>(Dtop);

  bool block = false;
  if (flag & Fnodata) {
    Stype[i] = 0;
  } else if (flag & Fdos) {
    storefill(0xE5, n);
  } else {
    block = true;
    getblock(Dhead, 3, "data header");
    dump(Dhead, Dtemplate, 0x20);
    GBcheck = (Dhead[Doff] | Dhead[Doff + 1] << 8) - 1;
    uint32_t end = Dtop + n;
    switch (Dhead[Dmethod]) {
      case 0:
        decoderaw(end);
        break;
      case 1:
        decodepairs(end);
        break;
      case 2:
        decoderuns(end);
        break;
      default:
        error("Unknown data mode: %02x\n", Dhead[Dmethod]);
    }
  }
  if (Debug & 0x02) Dprintf(" %u %x %u\n", unsigned{i}, unsigned{Stype[i]}, Dtop);
  Stop = static_cast<uint16_t>(i + 1);
  if (block && GBcheck != 0) error("Sector data size/offset mismatch");
}
