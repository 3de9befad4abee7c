// The track model: one track between its reader and a writer, in no file format's terms.
//
// A reader fills it (the TD0 reader: td0/sector.h), removal thins it (removesectors), the
// run checks it (warnrecords) and a writer reads the records that are left (writer/writer.h).
// Nothing here knows an output format; a writer needs nothing from the reader but this.
//
// The records are parallel tables of 256 entries, in recorded order while the track is
// read; removal moves entries down, and origin[] tells where each kept entry came from.
// Their contents lie in a data area: each record's bytes are led by one spare byte that is
// not part of the track's Datasize bytes, which a writer may fill with a byte of its own
// record (the QVR writer puts its type byte there), so that a record lies whole in the area
// and records that follow each other are one piece of output.
#pragma once

#include <cstdint>

#include "diag/diag.h"
#include "frontend/library.h"
#include "track/flags.h"

namespace kestrel {

constexpr uint32_t Datasize = 65536;           // bytes of sector data one track may hold
constexpr uint32_t Dataspan = Datasize + 256;  // bytes it spans with its records' lead bytes
constexpr uint32_t Areasize = 262144;          // bytes of the area that holds the data of the
                                               // track and of those whose output is still to go

struct Track {
  Track() {}                // the tables are written before they are read
  uint8_t cylinder = 0;     // cylinder of the track header
  uint8_t head = 0;         // head of the track header: 0 or 1
  bool fm = false;          // the track header marks the track FM
  uint16_t count = 0;       // entries in use, 0 to 255
  uint8_t number[256];      // sector number of each entry's ID
  uint8_t idcylinder[256];  // cylinder of each entry's ID
  uint8_t idhead[256];      // head of each entry's ID, as stored (0 to 255)
  uint8_t size[256];        // size code of each entry: 128 << size bytes, 0 to 6
  uint8_t flags[256];       // status flags of each entry (Fcrc ... Fnoid)
  uint32_t offset[256];     // where each entry's contents start in data, behind its lead byte
  uint8_t origin[256];      // after removal: the recorded place of the entry's record
  uint32_t stored = 0;      // bytes of contents stored for the track, up to Datasize
  uint16_t leads = 0;       // lead bytes in the data area: one per record read
  uint64_t budget = 0;      // bytes the run may store in all its tracks; 0: no limit
  uint64_t spent = 0;       // bytes stored in all the run's tracks so far
  uint8_t* data = area;     // the track's data area: Dataspan bytes within area
  uint8_t area[Areasize];   // where the data areas are placed (placedata)
};

// Starts an empty track's data area: right behind the previous track's data when behind is
// true and a whole track still fits there (the previous data stay valid), else at the start
// of the area. Returns false when it started over at the start.
bool placedata(Track& t, bool behind);

// The bytes of an entry's contents: 128 << its size code.
inline uint32_t contentsize(const Track& t, unsigned k) { return 128u << t.size[k]; }

// Drops the entries that F=, M=, /RF or /RL remove and sets origin[]; why[r] receives the
// reason for record r when why is given.
void removesectors(Track& t, const Settings& s, Counters& n, Removed* why);

// The warnings of the entries kept: no ID, no data, CRC error, repeated numbers.
void warnrecords(Diag& d, const Track& t);

}  // namespace kestrel
