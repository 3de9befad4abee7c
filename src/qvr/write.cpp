// The output buffer, the text header and the sector data records of the QVR file.
#include <cstring>

#include "qvr/qvr.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

void flush(Output& o) {
  if (o.sink->gather) {
    if (o.count) o.sink->gather(o.sink->user, o.pieces, o.count);
    o.count = 0;
  } else if (o.fill) {
    o.sink->write(o.sink->user, o.buf, o.fill);
  }
  o.fill = 0;
}

bool closeoutput(Output& o) {
  flush(o);
  return o.sink->close(o.sink->user);
}

void writetext(Output& o, const char* text) {
  put(o, reinterpret_cast<const uint8_t*>(text), strlen(text));
}

void writebreak(Output& o) { put(o, reinterpret_cast<const uint8_t*>("\r\n"), 2); }

void writecommentchar(Output& o, uint8_t c) {
  if (c == '\n') putc(o, '\r');
  putc(o, c);
}

void writetextend(Output& o) { put(o, reinterpret_cast<const uint8_t*>("\r\n\x1a"), 3); }

// Sector data record: a type byte, then nothing (type 0), one fill byte (even types: all
// bytes equal) or all the sector's bytes (odd types).
//   TYPE  SECTOR
//   0     no data field
//   1, 2  normal data
//   3, 4  deleted address mark
//   5, 6  CRC error
//   7, 8  deleted address mark and CRC error

// Whether the count bytes at data all equal value (255) or not (0). Eight bytes at a time
// against the value repeated, the rest in blocks of 32 with one test each and a last word
// that ends at count: the browser build's library compares byte by byte, and most sectors
// of mixed contents differ in the first word already.
uint8_t issame(const uint8_t* data, uint8_t value, uint16_t count) {
  if (count == 0) return 255;
  if (data[0] != value) return 0;
  if (count < 8) return memcmp(data, data + 1, count - 1u) == 0 ? 255 : 0;
  const uint64_t fill = 0x0101010101010101u * value;
  auto differs = [data, fill](size_t at) {
    uint64_t word;
    memcpy(&word, data + at, 8);
    return word ^ fill;
  };
  if (differs(0)) return 0;
  size_t at = 8;
  for (; at + 32 <= count; at += 32)
    if (differs(at) | differs(at + 8) | differs(at + 16) | differs(at + 24)) return 0;
  for (; at + 8 <= count; at += 8)
    if (differs(at)) return 0;
  return differs(count - 8u) ? 0 : 255;
}

// For a sink that gathers, the record is written in place: its type byte into the entry's
// lead byte, right before the data (an even type's fill byte is the data's first byte).
uint8_t write_data(Output& o, const Track& t, unsigned k) {
  uint8_t type = datakind(t.flags[k]);
  uint8_t* data = t.data + t.offset[k];
  uint32_t size = contentsize(t, k);
  uint32_t len = size;  // bytes of the record after its type byte
  if (type == 0) {
    len = 0;
  } else if (issame(data + 1, data[0], static_cast<uint16_t>(size - 1))) {
    ++type;
    len = 1;
  }
  if (o.sink->gather) {
    data[-1] = type;
    putrecord(o, data - 1, 1 + len);
  } else {
    putc(o, type);
    put(o, data, len);
  }
  return type;
}

}  // namespace kestrel
