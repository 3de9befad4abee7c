// One TD0 track between reading and writing: its header, its sector records, and the
// data area that holds their contents.
#pragma once

#include <cstdint>

#include "diag/diag.h"
#include "td0/input.h"

namespace kestrel {

// Track header (Thead):
//   OFFSET SIZE FIELD  MEANING
//   0      1    #sec   sector records that follow, 0 to 254; 255 ends the image
//   1      1    cyl    cylinder of the track
//   2      1    side   bit 0 head, bit 7 FM; bits 1 to 6 must be 0
//   3      1    crc    low 8 bits of the CRC-16 of bytes 0 to 2
// Sector header (Shead):
//   OFFSET SIZE FIELD  MEANING
//   0      1    cyl    cylinder of the sector's ID
//   1      1    side   head of the sector's ID (0 or 1 expected)
//   2      1    num    sector number
//   3      1    size   size code: the sector holds 128 << size bytes, 0 to 6
//   4      1    flag   status flags (below)
//   5      1    crc    shown by the trace, never tested
// Data header (Dhead), present unless flag has 0x10 or 0x20:
//   OFFSET SIZE FIELD  MEANING
//   0      2    offset bytes that follow this field: the method byte and the encoded data
//   2      1    method 0 raw, 1 repeated pairs, 2 run-length fragments
constexpr int Tcount = 0, Tcyl = 1, Tside = 2, Tcrc = 3;            // track header offsets
constexpr int Scyl = 0, Sside = 1, Snum = 2, Ssize = 3, Sflag = 4;  // sector header offsets
constexpr int Doff = 0, Dmethod = 2;                                // data header offsets

// Sector status flags
constexpr uint8_t Fcrc = 0x02;      // CRC error in the data
constexpr uint8_t Fdeleted = 0x04;  // deleted address mark
constexpr uint8_t Fdos = 0x10;      // not allocated: contents are 0xE5, no data block
constexpr uint8_t Fnodata = 0x20;   // no data field: nothing stored
constexpr uint8_t Fnoid = 0x40;     // no ID field

constexpr uint32_t Dsize = 65536;        // bytes of the sector-data area of one track
constexpr uint32_t Dspan = Dsize + 256;  // bytes it spans with the slot bytes of its entries
constexpr uint32_t Areasize = 262144;    // bytes of the area that holds the data areas: those
                                         // of the tracks whose output is still to go out too

// The data area: the bytes stored for the entries, in order, each entry's led by one slot
// byte that is not part of the area's Dsize bytes (Dtop counts only what is stored). The
// QVR writer puts the record's type byte there, so that a record lies whole in the area
// and records that follow each other are one piece of output. An entry's data starts at
// Dtop + Slots of the moment it is read (Doffset).
struct Track {
  uint8_t Thead[4];        // the last track header read
  uint8_t Shead[6];        // the last sector header read
  uint8_t Dhead[3];        // the last data header read
  uint16_t Mode;           // recording mode of the track, 0 to 5
  uint16_t Cylinder;       // cylinder of the track header
  uint16_t Head;           // bit 0 head; 0x80 cylinder map follows; 0x40 head map follows
  uint8_t Nmap[256];       // sector number of each entry
  uint8_t Cmap[256];       // cylinder of each entry's ID
  uint8_t Hmap[256];       // head of each entry's ID, as stored (0 to 255)
  uint8_t Smap[256];       // size code of each entry, 0 to 6
  uint8_t Fmap[256];       // TD0 status flags of each entry
  uint8_t Stype[256];      // data type of each entry: 0 no data, else 1, +2 deleted, +4 CRC
  uint32_t Doffset[256];   // where each entry's data starts in Dseg, behind its slot byte
  uint8_t Record[256];     // record (in recorded order) each entry came from, after removal
  uint16_t Stop;           // entries in use
  uint32_t Dtop = 0;       // bytes stored into the data area so far; may reach 65,536
  uint16_t Slots = 0;      // entries read into the track, each with a slot byte in Dseg
  uint16_t Size;           // the track's size code for its record
  uint64_t Budget;         // bytes the run may store into Dseg in all; 0: no limit
  uint64_t Stored;         // bytes stored into Dseg in this run, all tracks
  uint8_t* Dseg = Area;    // the sector-data area of the track, Dspan bytes within Area
  uint8_t Area[Areasize];  // where the data areas are placed (placetrack)
};

// Reads the next track header into Thead; false when the input ends inside it.
bool readtrackheader(Input& in, Track& t);
// The track header's CRC (unless nocrc) and side tests; a failure ends the run.
void testtrackheader(Diag& d, const Track& t, bool nocrc);
// Reads one sector record into the next entry of the track buffer.
void process_sector(Input& in, Track& t, Diag& d, Counters& n);

}  // namespace kestrel
