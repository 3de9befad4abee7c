// The input stream after the image header, its small readers, and the CRC-16 of records.
#include <cstring>

#include "kestrel.h"

// Format notes:
// - GBcheck counts getbyte calls, not bytes delivered: a call that returns -1 counts too.
// - The end of a plain file is final: once -1, always -1.
// - Every multi-byte TD0 value is little-endian.
// - CRC-16: polynomial 0xA097, most significant bit first, start 0, no final inversion.
//   The image header and the comment compare all 16 bits; a track header only the low 8.

int refill() {
  if (Iended) return -1;
  Ipos = 0;
  Iend = static_cast<uint32_t>(fread(Ibuf, 1, Ibufsize, fpi));
  if (Iend == 0) {
    Iended = 0xFF;
    return -1;
  }
  return Ibuf[Ipos++];
}

// A missing byte counts as 0xFF in its half.
uint16_t getword() {
  unsigned lo = static_cast<unsigned>(getbyte()) & 0xFF;
  unsigned hi = static_cast<unsigned>(getbyte()) & 0xFF;
  return static_cast<uint16_t>(lo | hi << 8);
}

// With a name, the end of the input inside the block ends the run; without one, -1 is
// returned at once and the bytes read so far stay in buf. Records of a few bytes go byte
// by byte unless the read-ahead holds them whole, longer blocks through getbytes.
int getblock(uint8_t* buf, uint16_t len, const char* name) {
  if (!Advcomp && Iend - Ipos >= len) {
    memcpy(buf, Ibuf + Ipos, len);
    Ipos += len;
    countcalls(len);
    return 0;
  }
  if (len > 16) {
    if (getbytes(buf, len) == len) return 0;
    if (name) error("EOF reading %s", name);
    return -1;
  }
  for (uint16_t i = 0; i < len; ++i) {
    int c = getbyte();
    if (c < 0) {
      if (name) error("EOF reading %s", name);
      return -1;
    }
    buf[i] = static_cast<uint8_t>(c);
  }
  return 0;
}

// Plain form: whole runs of the read-ahead are copied at once; the call that meets the end
// of the file is the last one made.
uint32_t getbytes(uint8_t* buf, uint32_t len) {
  if (Advcomp) return decodebytes(buf, len);
  uint32_t done = 0;
  while (done < len) {
    if (Ipos == Iend) {
      int c = refill();
      if (c < 0) {
        countcalls(done + 1);
        return done;
      }
      buf[done++] = static_cast<uint8_t>(c);
      continue;
    }
    uint32_t k = Iend - Ipos < len - done ? Iend - Ipos : len - done;
    memcpy(buf + done, Ibuf + Ipos, k);
    Ipos += k;
    done += k;
  }
  countcalls(len);
  return len;
}

namespace {
struct Crctable {
  uint16_t t[256];
  Crctable() {
    for (unsigned b = 0; b < 256; ++b) {
      unsigned crc = b << 8;
      for (int k = 0; k < 8; ++k) crc = (crc & 0x8000 ? crc << 1 ^ 0xA097 : crc << 1) & 0xFFFF;
      t[b] = static_cast<uint16_t>(crc);
    }
  }
} const Crc;
}  // namespace

uint16_t compute_crc(const uint8_t* buf, uint16_t len, uint16_t crc) {
  for (uint16_t i = 0; i < len; ++i)
    crc = static_cast<uint16_t>(crc << 8 ^ Crc.t[(crc >> 8 ^ buf[i]) & 0xFF]);
  return crc;
}
