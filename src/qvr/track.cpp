// The QVR writer: the text header, and each track as one QVR track record.
#include "qvr/qvr.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

// QVR track record, every field one byte:
//   OFFSET SIZE MEANING
//   0      1    mode: 0-2 FM at rate index 2, 1, 0; 3-5 MFM at rate index 2, 1, 0
//   1      1    cylinder of the track header
//   2      1    head: bit 0 head, 0x80 a cylinder map follows, 0x40 a head map follows
//   3      1    n, sectors in the record, 1 to 254
//   4      1    size code shared by the sectors
//   5      n    sector numbers
//   5+n    n    cylinder map, only with head bit 0x80
//   next   n    head map, only with head bit 0x40
//   next        one sector data record per sector (write_data)
constexpr uint8_t Cylmap = 0x80;   // head byte: a cylinder map follows
constexpr uint8_t Headmap = 0x40;  // head byte: a head map follows

// Rate index 1 takes the mode of rate 2 unless /L; a track is FM when its own header says
// so or, unless /F, when the image header does.
uint16_t trackmode(unsigned rate, bool trackfm, bool imagefm, const Settings& s) {
  uint16_t mode = static_cast<uint16_t>(5 - rate);
  if (mode == 4 && s.Lowden) mode = 3;
  if (trackfm || (imagefm && s.FM)) mode = static_cast<uint16_t>(mode - 3);
  return mode;
}

Qvrwriter::Qvrwriter(const Settings& s, const Sink& sink) : settings(s) { out.sink = &sink; }

void Qvrwriter::begin(const Imageinfo& facts) {
  image = facts;
  writetext(out, "QVR ");
  writetext(out, image.description.c_str());
}

// The date's line, then the text with every line feed as CR LF.
void Qvrwriter::comment(const Commentinfo& c) {
  writetext(out, " ");
  writetext(out, c.date.c_str());
  writebreak(out);
  for (char ch : c.text) writecommentchar(out, static_cast<uint8_t>(ch));
}

void Qvrwriter::headerend() {
  writetextend(out);
  markboundary(out);
}

// With a sink that gathers, the pieces of earlier tracks may still refer to their data: the
// next track's data go behind them while the area has room, and everything goes out first
// when it has not.
void Qvrwriter::place(Track& t) {
  if (!placedata(t, out.sink->gather != nullptr)) flush(out);
}

// Size and maps see every record of the track, also those that removal drops later.
// One pass over the entries; mixed sizes end the run before a map bit is set.
void Qvrwriter::check(Diag& d, const Track& t, Written& w) {
  mode = static_cast<uint8_t>(trackmode(image.rate, t.fm, image.fm, settings));
  w.mode = mode;
  size = t.size[0];
  unsigned sizes = 0, cyl = 0, head = 0;  // differences from the first size, cylinder, head
  for (unsigned k = 0; k < t.count; ++k) {
    sizes |= t.size[k] ^ size;
    cyl |= t.idcylinder[k] ^ t.cylinder;
    head |= t.idhead[k] ^ t.head;
  }
  if (sizes) error(d, Failure::mixed_sizes, "Cannot do mixed sector size within track");
  headbyte = static_cast<uint8_t>(t.head | (cyl ? Cylmap : 0) | (head ? Headmap : 0));
}

void Qvrwriter::write(const Track& t, Written& w) {
  uint8_t fixed[5] = {mode, t.cylinder, headbyte, static_cast<uint8_t>(t.count), size};
  put(out, fixed, sizeof fixed);
  put(out, t.number, t.count);
  if (headbyte & Cylmap) put(out, t.idcylinder, t.count);
  if (headbyte & Headmap) put(out, t.idhead, t.count);
  for (unsigned k = 0; k < t.count; ++k) w.type[k] = write_data(out, t, k);
  markboundary(out);
}

bool Qvrwriter::end() { return closeoutput(out); }

std::unique_ptr<Writer> makeqvr(const Settings& s, const Sink& sink) {
  return std::make_unique<Qvrwriter>(s, sink);
}

}  // namespace kestrel
