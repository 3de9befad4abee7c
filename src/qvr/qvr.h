// The QVR writer: the text header, one track record per track, and the output buffer in
// front of the output sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diag/diag.h"
#include "kestrel/kestrel.h"
#include "td0/track.h"

namespace kestrel {

constexpr size_t Obufsize = 65536;  // bytes gathered before a write to the sink

// The output: whole tracks go out to the sink in few writes.
struct Output {
  const Sink* sink = nullptr;  // receives the bytes
  bool open = false;           // create() succeeded and close() is still to come
  size_t fill = 0;             // bytes waiting in buf
  uint8_t buf[Obufsize];       // bytes not yet handed to the sink
};

void flush(Output& o);
inline void put(Output& o, const uint8_t* data, size_t size) {
  if (size > Obufsize - o.fill) {
    flush(o);
    if (size >= Obufsize) {
      o.sink->write(o.sink->user, data, size);
      return;
    }
  }
  memcpy(o.buf + o.fill, data, size);
  o.fill += size;
}
inline void putc(Output& o, uint8_t c) {
  if (o.fill == Obufsize) flush(o);
  o.buf[o.fill++] = c;
}
// Hands out what is buffered and closes the sink; false when a write failed.
bool closeoutput(Output& o);

// Text header: "QVR ", the description line, the comment's lines (each ended by CR LF,
// a line feed of the text written as CR LF), then CR LF and 0x1A.
void writetext(Output& o, const char* text);
void writebreak(Output& o);  // CR LF
void writecommentchar(Output& o, uint8_t c);
void writetextend(Output& o);  // CR LF, 0x1A

// Recording mode of a track: rate index of the image (0 to 2), FM of the track header,
// FM of the image header.
uint16_t trackmode(unsigned rate, bool trackfm, bool imagefm, const Settings& s);
// Size code and maps over every entry of the track; mixed sizes end the run.
void checkentries(Diag& d, Track& t);
// Drops the entries that F=, M=, /RF or /RL remove; why[r] receives the reason for record
// r when why is given.
void remove_sectors(Track& t, const Settings& s, Counters& n, Removed* why);
// The warnings of the entries kept.
void warnentries(Diag& d, const Track& t);
// The track record; types[k] receives the data type byte written for entry k.
void writerecord(Output& o, const Track& t, uint8_t* types);
// One sector data record; returns its type byte.
uint8_t write_data(Output& o, const Track& t, uint16_t sector);
uint8_t issame(const uint8_t* data, uint8_t value, uint16_t count);

}  // namespace kestrel
