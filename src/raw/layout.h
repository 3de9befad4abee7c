// The layout of a raw sector image: where every sector of the disk stands in a file that
// holds nothing but sector bytes, decided from the image as a whole after removal.
//
// The tracks go in one at a time, in the order they were read, with the records that
// removal kept; the layout copies what it needs (the first track at each position) and
// keeps nothing of the caller's. Once the last track is in, decide() picks the geometry
// and places the sectors; from then on every sector of the disk can be read back with
// what it holds and why.
//
// Rules:
// - A track stands at the position (cylinder, head) of its track header, head bit 0; the
//   cylinder and head of the sector IDs do not move it. The first track read at a
//   position takes it, also one that kept no record.
// - Geometry: each track that kept records votes for its triple (size code, lowest and
//   highest sector number of its records of that size); its size code is the one most of
//   its records have (on a tie, the earliest record's). The triple most tracks vote for
//   wins; on a tie, the one of the earliest of those tracks. Cylinders 0 to the highest
//   cylinder of a track that kept records; two heads when such a track has head 1.
// - Sector n of a position holds the first record of number n and the geometry's size
//   on the track at that position: its data as read (CRC errors and deleted marks
//   included; a record not allocated holds 0xE5 bytes, as the reader stored them).
// - Filled with zero bytes: a number no such record has (missing), a record without a
//   data field (no data), every sector of a position no track stands at (no track).
// - Left out: a record of another size, one whose number lies outside the geometry's
//   range, a later record of a number already placed (repeat), and every record of a
//   later track at a position already taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kestrel {

// One record of a track, as removal left it.
struct LayoutRecord {
  uint8_t number = 0;             // sector number of its ID
  uint8_t size = 0;               // size code: 128 << size bytes, 0 to 6
  uint8_t flags = 0;              // TD0 status flags (0x02 CRC error, 0x04 deleted, ...)
  uint8_t index = 0;              // its place among the track's records as read, from 0
  const uint8_t* data = nullptr;  // its 128 << size bytes; null: no data field
};

// What fills a sector of the raw image.
enum class Fill : uint8_t {
  record,   // a record's data
  missing,  // zero bytes: no record of this number and size on the track
  nodata,   // zero bytes: the record has no data field
  notrack,  // zero bytes: no track at this position
};

// Why a record stays out of the raw image.
enum class Leftout : uint8_t {
  size,      // its size is not the geometry's
  number,    // its number lies outside the geometry's range
  repeat,    // a record of its number was placed before it
  position,  // an earlier track took its position
};

// Texts of the two, as the console and the report give them: "missing", "no data",
// "no track"; "size", "number", "repeat", "position". (Fill::record: "".)
const char* filltext(Fill why);
const char* leftouttext(Leftout why);

struct Geometry {
  unsigned cylinders = 0;  // cylinders 0 to cylinders - 1
  unsigned heads = 0;      // 1 or 2
  unsigned first = 0;      // lowest sector number (L)
  unsigned last = 0;       // highest sector number (H), first <= last <= 255
  unsigned size = 0;       // size code (Z): every sector holds 128 << size bytes
  uint32_t sectorbytes() const { return 128u << size; }
  unsigned sectors() const { return last - first + 1; }  // per track
  uint64_t bytes() const {                               // of the whole raw image
    return uint64_t{cylinders} * heads * sectors() * sectorbytes();
  }
};

// One sector of the raw image, read back.
struct LayoutSector {
  Fill fill = Fill::notrack;      // what its bytes are
  uint8_t flags = 0;              // TD0 status flags of the record placed (0 when none)
  const uint8_t* data = nullptr;  // its sectorbytes() bytes; null: all zero
};

// A sector filled with zero bytes.
struct FilledSector {
  uint8_t cylinder, head, sector;  // its position and number
  Fill why;                        // missing, nodata or notrack
};

// A record left out.
struct LeftoutRecord {
  uint32_t track;                  // its track's place among the tracks read, from 0
  uint8_t index;                   // its place among that track's records as read
  uint8_t cylinder, head, sector;  // its track's position and its own number
  Leftout why;
};

class Layout {
 public:
  Layout();
  ~Layout();
  Layout(const Layout&) = delete;
  Layout& operator=(const Layout&) = delete;

  // The next track read (every track, also one without records, so that the places of
  // the tracks count right): its header's cylinder and head (bit 0 is used) and the
  // records removal kept, in track order. Copies what it keeps. Not after decide().
  void add(unsigned cylinder, unsigned head, const LayoutRecord* records, size_t count);

  // Picks the geometry and places every sector; false when no track kept a record (there
  // is then no geometry and nothing to read). Call after the last add(); a later call
  // gives the same answer and changes nothing.
  bool decide();

  // After a successful decide():
  const Geometry& geometry() const;
  // Sector `number` of (cylinder, head), within the geometry.
  LayoutSector sector(unsigned cylinder, unsigned head, unsigned number) const;
  // Every filled sector, in file order; every record left out, in the order read.
  const std::vector<FilledSector>& filled() const;
  const std::vector<LeftoutRecord>& leftout() const;
  // True when a track stands at (cylinder, head) (within the geometry).
  bool hastrack(unsigned cylinder, unsigned head) const;

 private:
  struct State;
  std::unique_ptr<State> st;
};

}  // namespace kestrel
