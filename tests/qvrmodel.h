// An independent composer of expected QVR bytes, written from the file layout alone, and
// the small sector makers and byte patterns shared by the tests of tracks, sectors,
// comments, removal, the writer and the golden images. The default image header (version
// 1.5, 3.5", rate index 0, MFM) writes every track with mode 5.
//
// Expected QVR file:
//   text header   "QVR ", the description line, CR LF, 0x1A
//   track record  mode, cylinder, head (bit 0 head, 0x80 cylinder map, 0x40 head map),
//                 sector count n, size code, n sector numbers, [n cylinders], [n heads],
//                 n sector data records
//   data record   type 0: nothing follows; odd type: all the sector's bytes;
//                 odd type + 1: one fill byte, when all the bytes are equal
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace qm {

using fx::Bytes;
using fx::operator+;

// The description line of the fixture's default image header.
inline const std::string Desc = "TD 1.5 3.5 LD MFM S-step, 2 sides";

// The text header of an image without a comment.
inline Bytes textheader(const std::string& desc = Desc) {
  return fx::text("QVR " + desc + "\r\n\x1a");
}

// The type a sector's status flags give it: no data field 0; otherwise 1, plus 2 for a
// deleted address mark, plus 4 for a CRC error.
inline uint8_t sectortype(uint8_t flag) {
  if (flag & 0x20) return 0;
  return static_cast<uint8_t>(1 + (flag & 0x04 ? 2 : 0) + (flag & 0x02 ? 4 : 0));
}

// The bytes a sector holds once read: 0xE5 throughout when not allocated, else its data.
inline Bytes contents(const fx::Sector& s) {
  if (s.flag & 0x10) return fx::fill(size_t{128} << s.size, 0xE5);
  return s.data;
}

// One sector data record.
inline Bytes datarecord(uint8_t type, const Bytes& data) {
  if (type == 0) return {0};
  bool same = true;
  for (uint8_t b : data) same = same && b == data[0];
  if (same) return {static_cast<uint8_t>(type + 1), data[0]};
  return Bytes{type} + data;
}

// The track record of a track of which every sector is written; nothing for a track
// without sectors. The maps are present when any sector's ID disagrees with the track.
inline Bytes trackrecord(uint8_t mode, const fx::Track& t) {
  if (t.sectors.empty()) return {};
  uint8_t head = t.side & 1;
  bool cmap = false, hmap = false;
  for (const fx::Sector& s : t.sectors) {
    cmap = cmap || s.cyl != t.cyl;
    hmap = hmap || s.head != head;
  }
  Bytes r = {mode, t.cyl, static_cast<uint8_t>(head | (cmap ? 0x80 : 0) | (hmap ? 0x40 : 0)),
             static_cast<uint8_t>(t.sectors.size()), t.sectors[0].size};
  for (const fx::Sector& s : t.sectors) r.push_back(s.num);
  if (cmap)
    for (const fx::Sector& s : t.sectors) r.push_back(s.cyl);
  if (hmap)
    for (const fx::Sector& s : t.sectors) r.push_back(s.head);
  for (const fx::Sector& s : t.sectors) r = r + datarecord(sectortype(s.flag), contents(s));
  return r;
}

// The whole file for an image whose tracks all share one mode and lose no sector.
inline Bytes qvrfile(uint8_t mode, const std::vector<fx::Track>& tracks,
                     const std::string& desc = Desc) {
  Bytes f = textheader(desc);
  for (const fx::Track& t : tracks) f = f + trackrecord(mode, t);
  return f;
}

// A 128-byte sector (size code 0) filled with one value, on cylinder 0 head 0.
inline fx::Sector fillsector(uint8_t num, uint8_t value, uint8_t flag = 0) {
  fx::Sector s;
  s.num = num;
  s.size = 0;
  s.flag = flag;
  if (!(flag & 0x30)) s.data = fx::fill(128, value);
  return s;
}

// The same with the ID's cylinder and head given.
inline fx::Sector idsector(uint8_t num, uint8_t value, uint8_t cyl, uint8_t head,
                           uint8_t flag = 0) {
  fx::Sector s = fillsector(num, value, flag);
  s.cyl = cyl;
  s.head = head;
  return s;
}

// A track whose sector IDs carry the track's own cylinder and head.
inline fx::Track maketrack(uint8_t cyl, uint8_t side, std::vector<fx::Sector> sectors) {
  fx::Track t{cyl, side, {}};
  for (fx::Sector& s : sectors) {
    s.cyl = cyl;
    s.head = side & 1;
    t.sectors.push_back(std::move(s));
  }
  return t;
}

inline fx::Image makeimage(std::vector<fx::Track> tracks) {
  fx::Image img;
  img.tracks = std::move(tracks);
  return img;
}

// The closing summary line of the console.
inline std::string summary(unsigned tracks, unsigned sectors, unsigned removed = 0) {
  std::string s =
      std::to_string(tracks) + " tracks, " + std::to_string(sectors) + " sectors converted";
  if (removed) s += ", " + std::to_string(removed) + " sectors removed";
  return s + ".\n";
}

// Converts `image` as disk.td0 with the options `args`; the output is disk.QVR.
inline fx::Result convert(const Bytes& image, std::vector<std::string> args = {}) {
  args.insert(args.begin(), "disk.td0");
  return fx::runkestrel({{"disk.td0", image}}, args);
}

// n bytes counting up from start and wrapping at 256: no two neighbours are equal, so
// the QVR file carries every byte of a sector made of them.
inline Bytes seq(size_t n, unsigned start = 0) {
  Bytes b(n);
  for (size_t k = 0; k < n; ++k) b[k] = static_cast<uint8_t>((start + k) & 0xFF);
  return b;
}

// n copies of the two bytes a b.
inline Bytes twins(size_t n, uint8_t a, uint8_t b) {
  Bytes out;
  for (size_t k = 0; k < n; ++k) out = out + Bytes{a, b};
  return out;
}

// The fixed part of a QVR track record and its sector numbering map.
inline Bytes trackrecord(uint8_t mode, uint8_t cyl, uint8_t head, uint8_t size, const Bytes& nums) {
  return Bytes{mode, cyl, head, static_cast<uint8_t>(nums.size()), size} + nums;
}

// The default image header followed by the given track bytes, as it stands in disk.td0.
inline Bytes image(const Bytes& body) { return fx::header(fx::ImageHeader{}) + body; }

// Byte-exact comparison that names the first differing offset instead of printing
// whole files.
inline ::testing::AssertionResult samebytes(const Bytes& got, const Bytes& want) {
  size_t n = std::min(got.size(), want.size());
  for (size_t k = 0; k < n; ++k)
    if (got[k] != want[k]) {
      char msg[96];
      snprintf(msg, sizeof msg, "offset %zu: got %02x, want %02x", k, got[k], want[k]);
      return ::testing::AssertionFailure() << msg;
    }
  if (got.size() != want.size())
    return ::testing::AssertionFailure()
           << "length " << got.size() << ", want " << want.size() << " (equal up to " << n << ")";
  return ::testing::AssertionSuccess();
}

}  // namespace qm
