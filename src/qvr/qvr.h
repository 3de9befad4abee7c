// The QVR writer: the text header, one track record per track, and the output buffer in
// front of the output sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diag/diag.h"
#include "frontend/library.h"
#include "td0/track.h"

namespace kestrel {

constexpr size_t Obufsize = 65536;  // bytes gathered before a write to the sink
constexpr size_t Maxpieces = 1024;  // pieces of one gather call (the usual writev limit)

// The output: whole tracks go out to the sink in few calls. With a sink that gathers, the
// sector data is not copied: a piece refers to it in the track's data area, which keeps
// it until the pieces have gone out (placetrack), and only the small fields are copied
// into buf; otherwise everything is copied into buf and written in blocks.
struct Output {
  const Sink* sink = nullptr;  // receives the bytes
  bool open = false;           // create() succeeded and close() is still to come
  size_t fill = 0;             // bytes waiting in buf
  size_t count = 0;            // pieces waiting in pieces (gathering sink only)
  Piece pieces[Maxpieces];     // the output not yet handed to a gathering sink
  uint8_t buf[Obufsize];       // bytes not yet handed to the sink
};

void flush(Output& o);
inline void putpiece(Output& o, const uint8_t* data, size_t size) {  // a piece of its own
  if (o.count == Maxpieces) flush(o);
  o.pieces[o.count++] = {data, size};
}
// Small fields: copied into buf (and, when gathering, into the piece that ends there).
inline void put(Output& o, const uint8_t* data, size_t size) {
  if (size > Obufsize - o.fill || (o.sink->gather && o.count == Maxpieces)) {
    flush(o);
    if (size >= Obufsize) {
      if (o.sink->gather) return putpiece(o, data, size), flush(o);
      o.sink->write(o.sink->user, data, size);
      return;
    }
  }
  uint8_t* at = o.buf + o.fill;
  memcpy(at, data, size);
  o.fill += size;
  if (!o.sink->gather) return;
  if (o.count && o.pieces[o.count - 1].data + o.pieces[o.count - 1].size == at)
    o.pieces[o.count - 1].size += size;
  else
    o.pieces[o.count++] = {at, size};
}
inline void putc(Output& o, uint8_t c) { put(o, &c, 1); }
// A record that lies in the track's data area, where it stays until the next placetrack
// (gathering sink only): it joins the last piece when it follows it.
inline void putrecord(Output& o, const uint8_t* data, size_t size) {
  if (o.count && o.pieces[o.count - 1].data + o.pieces[o.count - 1].size == data)
    o.pieces[o.count - 1].size += size;
  else
    putpiece(o, data, size);
}
// Places the data area of the next track and sets it empty: behind the data of the tracks
// whose pieces still wait, or at the start of the area once they have gone out.
void placetrack(Output& o, Track& t);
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
