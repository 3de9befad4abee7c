// Reading track headers and sector records into the track model.
#include "td0/sector.h"

#include <cstring>

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

// Format notes:
// - A data block follows the sector header unless flag 0x10 (contents 0xE5) or 0x20 (no
//   data at all; it wins over 0x10) is set.
// - `offset` counts the method byte and the encoded data; GBcheck, loaded with
//   offset - 1 after the method byte, is 0 after decoding exactly when the block was read
//   to its end and not a byte further.
// - Units are decoded while the stored count is below the sector's end: a fragment that runs past
// it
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

// The next free byte of the data area.
inline uint8_t* top(Track& t) { return t.data + t.leads + t.stored; }

// The data area can take len more bytes at its top.
void room(Input& in, const Track& t, uint32_t len) {
  if (len > Datasize - t.stored) error(*in.diag, Failure::sector, "Track data too large");
}

// Counts len bytes about to be stored against the run's budget: a run past it ends at
// once (the fuzz harness sets one, so that its timeout catches only real hangs).
inline void spend(Input& in, Track& t, uint32_t len) {
  t.spent += len;
  if (t.budget && t.spent > t.budget) error(*in.diag, Failure::budget, "Data budget exceeded\n");
}

void storefill(Input& in, Track& t, uint8_t value, uint32_t len) {
  room(in, t, len);
  spend(in, t, len);
  memset(top(t), value, len);
  t.stored += len;
}

void storeblock(Input& in, Track& t, const uint8_t* data, uint32_t len) {
  room(in, t, len);
  spend(in, t, len);
  memcpy(top(t), data, len);
  t.stored += len;
}

// A byte that only carries data: the end of the input reads as 0xFF.
uint8_t databyte(Input& in) { return static_cast<uint8_t>(getbyte(in)); }

// A byte that steers the decoding: the end of the input is fatal.
uint8_t steerbyte(Input& in) {
  int c = getbyte(in);
  if (c < 0) error(*in.diag, Failure::sector, "EOF reading %s", "sector data");
  return static_cast<uint8_t>(c);
}

// Stores len bytes that only carry data, taken from the input in one piece; the caller
// has made sure that they fit. Bytes past the end of the input are 0xFF, and each of
// their calls still counts in GBcheck.
void storedata(Input& in, Track& t, uint32_t len) {
  uint32_t got = getbytes(in, top(t), len);
  if (got < len) {
    countcalls(in, len - got - 1);
    memset(top(t) + got, 0xFF, len - got);
  }
  spend(in, t, len);
  t.stored += len;
}

// Stores `repeat` copies of a pattern of len bytes, doubling the part already stored.
// The caller has made sure that they fit.
void storepattern(Track& t, const uint8_t* pattern, uint32_t len, uint32_t repeat) {
  uint32_t total = len * repeat;
  if (total == 0) return;
  uint8_t* d = top(t);
  if (len <= 8) {  // 2, 4 or 8 bytes (pairs, codes 1 to 3): eight bytes of it at a time
    uint8_t word[8];
    for (uint32_t k = 0; k < 8; ++k) word[k] = pattern[k & (len - 1)];
    uint32_t k = 0;
    for (; k + 8 <= total; k += 8) memcpy(d + k, word, 8);
    memcpy(d + k, word, total - k);
    t.stored += total;
    return;
  }
  memcpy(d, pattern, len);
  for (uint32_t have = len; have < total;) {
    uint32_t k = have < total - have ? have : total - have;
    memcpy(d + have, d, k);
    have += k;
  }
  t.stored += total;
}

void decoderaw(Input& in, Track& t, uint32_t end) {
  if (t.stored >= end) return;
  uint32_t len = end - t.stored, fit = Datasize - t.stored;
  if (len <= fit) return storedata(in, t, len);
  storedata(in, t, fit);
  uint8_t c = databyte(in);  // the first byte that has no room
  storeblock(in, t, &c, 1);
}

// A pair fragment's four bytes in one block: the count steers (the end of the input there
// is fatal), the pair only carries data (read as 0xFF past the end, each call counted).
void decodepairs(Input& in, Track& t, uint32_t end) {
  while (t.stored < end) {
    uint8_t head[4];
    uint32_t got = getbytes(in, head, 4);
    if (got < 2) error(*in.diag, Failure::sector, "EOF reading %s", "sector data");
    if (got < 4) {
      countcalls(in, 4 - got - 1);
      memset(head + got, 0xFF, 4 - got);
    }
    uint32_t count = head[0] | uint32_t{head[1]} << 8;
    const uint8_t* pair = head + 2;
    room(in, t, 2 * count);
    spend(in, t, 2 * count);
    storepattern(t, pair, 2, count);
  }
}

void decoderuns(Input& in, Track& t, uint32_t end) {
  uint8_t pattern[1u << Maxcode];
  while (t.stored < end) {
    uint8_t code = steerbyte(in);
    if (code == 0) {
      uint8_t n = steerbyte(in);
      if (n <= Datasize - t.stored) {
        storedata(in, t, n);
      } else {
        for (unsigned k = 0; k < n; ++k) pattern[k] = databyte(in);
        storeblock(in, t, pattern, n);
      }
    } else if (code <= Maxcode) {
      uint32_t repeat = steerbyte(in);
      uint16_t len = static_cast<uint16_t>(1u << code);
      getblock(in, pattern, len, "sector data");
      room(in, t, repeat * len);
      spend(in, t, repeat * len);
      storepattern(t, pattern, len, repeat);
    } else {
      error(*in.diag, Failure::sector, "Unknown run-length code: %02x\n", code);
    }
  }
}

}  // namespace

bool readtrackheader(Input& in, Records& r) { return getfixed<4>(in, r.Thead, nullptr) >= 0; }

// Format notes: the track header's CRC compares only the low 8 bits of the CRC-16.
void testtrackheader(Diag& d, const Records& r, bool nocrc) {
  bool crcok = nocrc || (compute_crc(r.Thead, 3, 0) & 0xFF) == r.Thead[Tcrc];
  if (!crcok) error(d, Failure::track, "Track header CRC error");
  if (r.Thead[Tside] & 0x7E) error(d, Failure::track, "Unknown track-side indicator");
}

void begintrack(const Records& r, Track& t) {
  t.cylinder = r.Thead[Tcyl];
  t.head = r.Thead[Tside] & 1;
  t.fm = (r.Thead[Tside] & 0x80) != 0;
}

void process_sector(Input& in, Records& r, Track& t, Diag& d, Counters& n) {
  ++n.sectors;
  getfixed<6>(in, r.Shead, "sector header");
  if (d.Debug & 0x20) dump(d, r.Shead, Stemplate, 0x20);
  uint16_t i = t.count;
  t.number[i] = r.Shead[Snum];
  t.idcylinder[i] = r.Shead[Scyl];
  t.idhead[i] = r.Shead[Sside];
  if (r.Shead[Sside] > 1) warn(d, Whead, t.cylinder, t.head);
  uint8_t size = r.Shead[Ssize];
  t.size[i] = size;
  if (size > 6) error(d, Failure::sector, "Unknown sector size");
  uint8_t flag = r.Shead[Sflag];
  t.flags[i] = flag;
  uint32_t bytes = 128u << size;
  ++t.leads;
  t.offset[i] = t.leads + t.stored;

  bool block = false;
  if (flag & Fnodata) {
    // nothing is stored
  } else if (flag & Fdos) {
    storefill(in, t, 0xE5, bytes);
  } else {
    block = true;
    getfixed<3>(in, r.Dhead, "data header");
    if (d.Debug & 0x20) dump(d, r.Dhead, Dtemplate, 0x20);
    in.GBcheck = (r.Dhead[Doff] | r.Dhead[Doff + 1] << 8) - 1;
    uint32_t end = t.stored + bytes;
    switch (r.Dhead[Dmethod]) {
      case 0:
        decoderaw(in, t, end);
        break;
      case 1:
        decodepairs(in, t, end);
        break;
      case 2:
        decoderuns(in, t, end);
        break;
      default:
        error(d, Failure::sector, "Unknown data mode: %02x\n", r.Dhead[Dmethod]);
    }
  }
  if (d.Debug & 0x02) Dprintf(d, " %u %x %u\n", unsigned{i}, unsigned{datakind(flag)}, t.stored);
  t.count = static_cast<uint16_t>(i + 1);
  if (block && in.GBcheck != 0) error(d, Failure::sector, "Sector data size/offset mismatch");
}

}  // namespace kestrel
