// Track assembly: one TD0 track header and its sector records into one QVR track record.
#include "kestrel.h"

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
namespace {

// Format notes: the track header's CRC compares only the low 8 bits of the CRC-16.
void testtrackheader() {
  bool crcok = (compute_crc(Thead, 3, 0) & 0xFF) == Thead[Tcrc];
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  crcok = true;  // lets a fuzzer past the CRC; never in a normal build
#endif
  if (!crcok) error("Track header CRC error");
  if (Thead[Tside] & 0x7E) error("Unknown track-side indicator");
}

// Rate index 1 takes the mode of rate 2 unless /L; a track is FM when its own side byte
// says so or, unless /F, when the image header does.
void setmode() {
  Mode = static_cast<uint16_t>(5 - (Header[Hden] & 0x0F));
  if (Mode == 4 && Lowden) Mode = 3;
  if ((Thead[Tside] & 0x80) || ((Header[Hden] & 0x80) && FM))
    Mode = static_cast<uint16_t>(Mode - 3);
}

// Size and maps see every record of the track, also those that removal drops later.
void checkentries() {
  Size = Smap[0];
  for (unsigned k = 0; k < Stop; ++k)
    if (Smap[k] != Size) error("Cannot do mixed sector size within track");
  for (unsigned k = 0; k < Stop; ++k)
    if (Cmap[k] != Cylinder) {
      Head |= 0x80;
      break;
    }
  for (unsigned k = 0; k < Stop; ++k)
    if (Hmap[k] != (Head & 0x0F)) {
      Head |= 0x40;
      break;
    }
}

void warnentries() {
  for (unsigned k = 0; k < Stop; ++k) {
    if (Fmap[k] & Fnoid) warn(Wnoid);
    if (Fmap[k] & Fnodata) warn(Wnodata);
    if (Fmap[k] & Fcrc) warn(Wcrc);
    for (unsigned l = k + 1; l < Stop; ++l)
      if (Nmap[l] == Nmap[k]) {
        warn(Wdup);
        break;
      }
  }
}

void writerecord() {
  uint8_t fixed[5] = {static_cast<uint8_t>(Mode), static_cast<uint8_t>(Cylinder),
                      static_cast<uint8_t>(Head), static_cast<uint8_t>(Stop),
                      static_cast<uint8_t>(Size)};
  fwrite(fixed, 1, sizeof fixed, fpo);
  fwrite(Nmap, 1, Stop, fpo);
  if (Head & 0x80) fwrite(Cmap, 1, Stop, fpo);
  if (Head & 0x40) fwrite(Hmap, 1, Stop, fpo);
  for (uint16_t k = 0; k < Stop; ++k) write_data(k);
}

}  // namespace

bool assemble_track() {
  testtrackheader();
  setmode();
  Cylinder = Thead[Tcyl];
  Head = Thead[Tside] & 1;
  ++Tracks;
  Stop = 0;
  Dtop = 0;
  Wmask = Warn;
  for (unsigned k = 0; k < Thead[Tcount]; ++k) process_sector();
  checkentries();
  remove_sectors();
  if (Stop == 0) return false;
  warnentries();
  writerecord();
  return (Debug & 0x01) != 0;
}
