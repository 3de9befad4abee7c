// The QVR writer: the text header, one track record per track, and the output buffer in
// front of the output sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "diag/diag.h"
#include "frontend/library.h"
#include "track/track.h"
#include "writer/writer.h"

namespace kestrel {

constexpr size_t Obufsize = 65536;  // bytes gathered before a write to the sink
constexpr size_t Maxpieces = 1024;  // pieces of one gather call (the usual writev limit)

// The output: whole tracks go out to the sink in few calls. With a sink that gathers, the
// sector data is not copied: a piece refers to it in the track's data area, which keeps
// it until the pieces have gone out (Qvrwriter::place), and only the small fields are copied
// into buf; otherwise everything is copied into buf and written in blocks.
struct Output {
  const Sink* sink = nullptr;  // receives the bytes
  size_t fill = 0;             // bytes waiting in buf
  size_t count = 0;            // pieces waiting in pieces (gathering sink only)
  uint64_t handed = 0;         // bytes of output so far, delivered or waiting
  Piece pieces[Maxpieces];     // the output not yet handed to a gathering sink
  uint8_t buf[Obufsize];       // bytes not yet handed to the sink
};

void flush(Output& o);
inline void putpiece(Output& o, const uint8_t* data, size_t size) {  // a piece of its own
  o.handed += size;
  if (o.count == Maxpieces) flush(o);
  o.pieces[o.count++] = {data, size};
}
// Small fields: copied into buf (and, when gathering, into the piece that ends there).
inline void put(Output& o, const uint8_t* data, size_t size) {
  if (size > Obufsize - o.fill || (o.sink->gather && o.count == Maxpieces)) {
    flush(o);
    if (size >= Obufsize) {
      if (o.sink->gather) return putpiece(o, data, size), flush(o);
      o.handed += size;
      o.sink->write(o.sink->user, data, size);
      return;
    }
  }
  o.handed += size;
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
// A record that lies in the track's data area, where it stays until the next place
// (gathering sink only): it joins the last piece when it follows it.
inline void putrecord(Output& o, const uint8_t* data, size_t size) {
  if (o.count && o.pieces[o.count - 1].data + o.pieces[o.count - 1].size == data) {
    o.handed += size;
    o.pieces[o.count - 1].size += size;
  } else {
    putpiece(o, data, size);
  }
}
// Tells the sink where a record ends: at the output's current end.
inline void markboundary(Output& o) {
  if (o.sink->boundary) o.sink->boundary(o.sink->user, o.handed);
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
// One sector data record of entry k; returns its type byte.
uint8_t write_data(Output& o, const Track& t, unsigned k);
uint8_t issame(const uint8_t* data, uint8_t value, uint16_t count);

// The QVR writer (writer/writer.h).
class Qvrwriter final : public Writer {
 public:
  Qvrwriter(const Settings& s, const Sink& sink);
  void begin(const Imageinfo& facts) override;
  void comment(const Commentinfo& comment) override;
  void headerend() override;
  void place(Track& t) override;
  void check(Diag& d, const Track& t, Written& w) override;
  void write(const Track& t, Written& w) override;
  bool end() override;

 private:
  const Settings& settings;  // /L and /F decide the modes
  Imageinfo image;           // the image header's facts
  uint8_t mode = 0;          // the track's recording mode, 0 to 5
  uint8_t headbyte = 0;      // the track record's head byte: head, 0x80 and 0x40 map bits
  uint8_t size = 0;          // the size code of the track's records
  Output out;                // the buffered output
};

std::unique_ptr<Writer> makeqvr(const Settings& s, const Sink& sink);

}  // namespace kestrel
