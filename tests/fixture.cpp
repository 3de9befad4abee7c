/*
 * Builds TD0 images as byte vectors from plain descriptions. build works from the outside in:
 * image header first, then track and sector add their own headers, and encode turns contents into
 * the bytes that datablock wraps. Pieces are joined with operator+. A CRC is taken over bytes
 * already assembled, so the fields it covers must be final by then.
 */
#include "fixture.h"

#include <algorithm>

#include "compress.h"

namespace fx {

uint16_t crc16(const Bytes& data, uint16_t crc) {
  for (uint8_t b : data) {
    // The byte enters at the top because bits leave from bit 15. Empty data returns crc unchanged.
    crc ^= static_cast<uint16_t>(b << 8);
    for (int k = 0; k < 8; ++k)
      crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0xA097 : crc << 1);
  }
  return crc;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes fill(size_t n, uint8_t value) { return Bytes(n, value); }

static void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>(v >> 8 & 0xFF));
}

Bytes header(const ImageHeader& h) {
  Bytes b = {h.sig0, h.sig1, h.seq, h.cseq, h.ver, h.den, h.dtyp, h.tden, h.dos, h.side};
  put16(b, crc16(b) ^ static_cast<unsigned>(h.crcxor));
  return b;
}

Bytes comment(const Comment& c) {
  Bytes body;
  put16(body, static_cast<unsigned>(c.text.size()));
  body.insert(body.end(), c.date, c.date + 6);
  Bytes b;
  // The CRC covers length, date and text but is stored ahead of them, so body is assembled first.
  put16(b, crc16(body + c.text) ^ static_cast<unsigned>(c.crcxor));
  return b + body + c.text;
}

Bytes trackheader(uint8_t nsec, uint8_t cyl, uint8_t side, int crcxor) {
  Bytes b = {nsec, cyl, side};
  // Only the low byte is stored, so a crcxor of 0x0100 changes nothing here.
  b.push_back(static_cast<uint8_t>((crc16(b) ^ static_cast<unsigned>(crcxor)) & 0xFF));
  return b;
}

Bytes endmarker() { return {0xFF}; }

Bytes sectorheader(uint8_t cyl, uint8_t side, uint8_t num, uint8_t size, uint8_t flag,
                   uint8_t crc) {
  return {cyl, side, num, size, flag, crc};
}

Bytes datablock(uint8_t method, const Bytes& encoded, int offset) {
  Bytes b;
  // The derived offset counts the method byte too: 128 encoded bytes give 129.
  put16(b, offset < 0 ? static_cast<unsigned>(encoded.size() + 1) : static_cast<unsigned>(offset));
  b.push_back(method);
  return b + encoded;
}

Bytes rawdata(const Bytes& data) { return data; }

Bytes pair(uint16_t count, uint8_t first, uint8_t second) {
  Bytes b;
  put16(b, count);
  b.push_back(first);
  b.push_back(second);
  return b;
}

Bytes literal(const Bytes& data) {
  Bytes b = {0, static_cast<uint8_t>(data.size())};
  return b + data;
}

Bytes pattern(uint8_t code, uint8_t repeat, const Bytes& pat) {
  Bytes b = {code, repeat};
  return b + pat;
}

Bytes encode(const Bytes& data, Enc enc) {
  Bytes out;
  size_t n = data.size();
  if (enc == Enc::raw) return data;
  if (enc == Enc::pairs) {
    for (size_t i = 0; i + 1 < n;) {
      size_t j = i + 2;
      // The count has 16 bits, hence the cap. Six bytes of 0xE5 become one fragment with count 3.
      while (j + 1 < n && data[j] == data[i] && data[j + 1] == data[i + 1] && (j - i) / 2 < 65535)
        j += 2;
      out = out + pair(static_cast<uint16_t>((j - i) / 2), data[i], data[i + 1]);
      i = j;
    }
    return out;
  }
  // Runs: a repeated 2-byte pattern where at least 3 pairs repeat, literals elsewhere.
  size_t i = 0;
  Bytes lit;
  auto flush = [&] {
    // A literal's length is one byte, so 600 pending bytes are split into 255, 255 and 90.
    for (size_t k = 0; k < lit.size(); k += 255)
      out = out + literal(Bytes(lit.begin() + static_cast<long>(k),
                                lit.begin() + static_cast<long>(std::min(lit.size(), k + 255))));
    lit.clear();
  };
  while (i < n) {
    size_t j = i;
    // Stopping at 254 further pairs keeps reps, which adds the first pair, within one byte.
    while (j + 3 < n && data[j + 2] == data[i] && data[j + 3] == data[i + 1] && (j - i) / 2 < 254)
      j += 2;
    size_t reps = i + 1 < n ? (j - i) / 2 + 1 : 0;
    // A pattern fragment takes 4 bytes, the same as two pairs, so three pairs are the first to
    // save space.
    if (reps >= 3) {
      flush();
      out = out + pattern(1, static_cast<uint8_t>(reps), {data[i], data[i + 1]});
      i += reps * 2;
    } else {
      lit.push_back(data[i]);
      ++i;
    }
  }
  flush();
  return out;
}

Bytes sector(const Sector& s) {
  Bytes b = sectorheader(s.cyl, s.head, s.num, s.size, s.flag);
  if (s.flag & 0x30) return b;
  uint8_t method = s.enc == Enc::raw ? 0 : s.enc == Enc::pairs ? 1 : 2;
  return b + datablock(method, encode(s.data, s.enc));
}

Bytes track(const Track& t) {
  // The count becomes the record's first byte, where 255 sectors would read as the end marker
  // 0xFF.
  Bytes b = trackheader(static_cast<uint8_t>(t.sectors.size()), t.cyl, t.side);
  for (const Sector& s : t.sectors) b = b + sector(s);
  return b;
}

Bytes build(Image img) {
  // Must precede header(), whose CRC covers tden. img is a copy, so the caller's image keeps its
  // value.
  if (img.hascomment) img.h.tden |= 0x80;
  Bytes b = header(img.h);
  if (img.hascomment) b = b + comment(img.c);
  for (const Track& t : img.tracks) b = b + track(t);
  if (img.end) b = b + endmarker();
  return img.compressed ? compressimage(b) : b;
}

}  // namespace fx
