// Test-support builder of TD0 images: every record with a correct CRC unless asked
// otherwise, so that a test image shows exactly the fault it is made for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fx {

using Bytes = std::vector<uint8_t>;

// CRC-16 of TD0 records (polynomial 0xA097, MSB first, start 0), computed bit by bit,
// independently of the program's table-driven one.
uint16_t crc16(const Bytes& data, uint16_t crc = 0);

Bytes operator+(Bytes a, const Bytes& b);
Bytes text(const std::string& s);     // the characters of s as bytes
Bytes fill(size_t n, uint8_t value);  // n copies of value

// The 12-byte image header.
struct ImageHeader {
  uint8_t sig0 = 'T', sig1 = 'D';  // "td" for advanced compression
  uint8_t seq = 0, cseq = 0;
  uint8_t ver = 0x15;
  uint8_t den = 0x00;  // rate index in bits 0-6, FM in bit 7
  uint8_t dtyp = 0x03;
  uint8_t tden = 0x00;  // bit 7: a comment follows
  uint8_t dos = 0;
  uint8_t side = 2;
  int crcxor = 0;  // XORed into the stored CRC: non-zero makes it wrong
};
Bytes header(const ImageHeader& h);

// A comment block: date bytes (year - 1900, month from 0, day, hour, minute, second)
// and the raw text (zero bytes separate lines).
struct Comment {
  uint8_t date[6] = {98, 2, 5, 12, 34, 56};
  Bytes text;
  int crcxor = 0;
};
Bytes comment(const Comment& c);

// A 4-byte track header; side carries the head in bit 0 and FM in bit 7.
Bytes trackheader(uint8_t nsec, uint8_t cyl, uint8_t side, int crcxor = 0);
Bytes endmarker();  // the single byte 0xFF ends an image (the rest is never read)

// A 6-byte sector header.
Bytes sectorheader(uint8_t cyl, uint8_t side, uint8_t num, uint8_t size, uint8_t flag,
                   uint8_t crc = 0);

// A data block: the data header (offset = 1 + encoded length, unless given) and the
// encoded bytes.
Bytes datablock(uint8_t method, const Bytes& encoded, int offset = -1);

// Encodings of sector data.
Bytes rawdata(const Bytes& data);                               // method 0
Bytes pair(uint16_t count, uint8_t first, uint8_t second);      // one method-1 fragment
Bytes literal(const Bytes& data);                               // method-2 code 0 fragment
Bytes pattern(uint8_t code, uint8_t repeat, const Bytes& pat);  // method-2 code 1..13

// A whole sector described by its contents, encoded the chosen way.
enum class Enc { raw, pairs, runs };
struct Sector {
  uint8_t cyl = 0, head = 0, num = 1, size = 2, flag = 0;
  Bytes data;  // the sector's contents (128 << size bytes) when a block follows
  Enc enc = Enc::raw;
};
// The encoded bytes of a sector's contents: raw; pairs (runs of equal pairs); runs
// (repeated 2-byte patterns where the contents repeat, literal fragments elsewhere).
Bytes encode(const Bytes& data, Enc enc);
// Sector header plus data block (none for flags 0x10 and 0x20).
Bytes sector(const Sector& s);

struct Track {
  uint8_t cyl = 0, side = 0;  // side: head in bit 0, FM in bit 7
  std::vector<Sector> sectors;
};
Bytes track(const Track& t);

struct Image {
  ImageHeader h;
  bool hascomment = false;
  Comment c;
  std::vector<Track> tracks;
  bool end = true;          // append the end marker
  bool compressed = false;  // build the compressed twin (signature "td")
};
// The TD0 bytes, plain or, with compressed, their compressed twin; the header's comment
// bit is set from hascomment.
Bytes build(Image img);

}  // namespace fx
