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

#ifdef KESTREL_FUZZ
// Bytes a fuzz run may store in all its tracks together: a run past it ends at once, so
// that the fuzzer's timeout catches only real hangs, not images that decode for long.
constexpr uint64_t Fuzzbudget = uint64_t{64} << 20;
#endif

// Counts len bytes about to be stored (fuzz build only).
void spend([[maybe_unused]] uint32_t len) {
#ifdef KESTREL_FUZZ
  Fuzzstored += len;
  if (Fuzzstored > Fuzzbudget) endrun(-1);
#endif
}

void storefill(uint8_t value, uint32_t len) {
  room(len);
  spend(len);
  memset(Dseg + Dtop, value, len);
  Dtop += len;
}

void storeblock(const uint8_t* data, uint32_t len) {
  room(len);
  spend(len);
  memcpy(Dseg + Dtop, data, len);
  Dtop += len;
}

// A byte that only carries data: the end of the input reads as 0xFF.
uint8_t databyte() { return static_cast<uint8_t>(getbyte()); }

// A byte that steers the decoding: the end of the input is fatal.
uint8_t steerbyte() {
  int c = getbyte();
  if (c < 0) error("EOF reading %s", "sector data");
  return static_cast<uint8_t>(c);
}

// Stores len bytes that only carry data, taken from the input in one piece; the caller
// has made sure that they fit. Bytes past the end of the input are 0xFF, and each of
// their calls still counts in GBcheck.
void storedata(uint32_t len) {
  uint32_t got = getbytes(Dseg + Dtop, len);
  if (got < len) {
    countcalls(len - got - 1);
    memset(Dseg + Dtop + got, 0xFF, len - got);
  }
  spend(len);
  Dtop += len;
}

// Stores `repeat` copies of a pattern of len bytes, doubling the part already stored.
// The caller has made sure that they fit.
void storepattern(const uint8_t* pattern, uint32_t len, uint32_t repeat) {
  uint32_t total = len * repeat;
  if (total == 0) return;
  uint8_t* d = Dseg + Dtop;
  memcpy(d, pattern, len);
  for (uint32_t have = len; have < total;) {
    uint32_t k = have < total - have ? have : total - have;
    memcpy(d + have, d, k);
    have += k;
  }
  Dtop += total;
}

void decoderaw(uint32_t end) {
  if (Dtop >= end) return;
  uint32_t len = end - Dtop, fit = Dsize - Dtop;
  if (len <= fit) return storedata(len);
  storedata(fit);
  uint8_t c = databyte();  // the first byte that has no room
  storeblock(&c, 1);
}

void decodepairs(uint32_t end) {
  while (Dtop < end) {
    uint32_t count = steerbyte();
    count |= uint32_t{steerbyte()} << 8;
    uint8_t pair[2] = {databyte(), databyte()};
    room(2 * count);
    spend(2 * count);
    storepattern(pair, 2, count);
  }
}

void decoderuns(uint32_t end) {
  uint8_t pattern[1u << Maxcode];
  while (Dtop < end) {
    uint8_t code = steerbyte();
    if (code == 0) {
      uint8_t n = steerbyte();
      if (n <= Dsize - Dtop) {
        storedata(n);
      } else {
        for (unsigned k = 0; k < n; ++k) pattern[k] = databyte();
        storeblock(pattern, n);
      }
    } else if (code <= Maxcode) {
      uint32_t repeat = steerbyte();
      uint16_t len = static_cast<uint16_t>(1u << code);
      getblock(pattern, len, "sector data");
      room(repeat * len);
      spend(repeat * len);
      storepattern(pattern, len, repeat);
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
