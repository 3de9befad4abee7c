// Compressed images convert exactly like their plain twins: the same exit status, console
// and QVR bytes, but for the " ADV" that the description line carries after its sides
// piece. A compressed image cut short behaves like its plain twin cut where the decoded
// bytes end.
#include <gtest/gtest.h>

#include "compress.h"
#include "core.h"
#include "harness.h"

using namespace fx;

namespace {

// The first " sides" piece followed by " ADV".
std::string withadv(std::string s) {
  size_t at = s.find(" sides");
  // Six is the length of " sides", so "2 sides, DOS" becomes "2 sides ADV, DOS". Text without that
  // piece, such as the empty output under /Q, stays as it is.
  if (at != std::string::npos) s.insert(at + 6, " ADV");
  return s;
}
Bytes withadv(const Bytes& b) { return text(withadv(std::string(b.begin(), b.end()))); }

// Runs both images with the same arguments and compares everything they leave; returns
// the plain run for further checks.
Result expecttwins(const Bytes& plain, const Bytes& packed, std::vector<std::string> args = {}) {
  args.insert(args.begin(), "disk.td0");
  Result p = runkestrel({{"disk.td0", plain}}, args);
  Result c = runkestrel({{"disk.td0", packed}}, args);
  EXPECT_EQ(c.status, p.status);
  EXPECT_EQ(c.out, withadv(p.out));
  // The loop below walks the plain run's files, so an extra file from the compressed run shows up
  // here. The count must come before c.files[name], which adds an empty entry for a missing name.
  EXPECT_EQ(c.files.size(), p.files.size());
  for (const auto& [name, bytes] : p.files) {
    if (name == "disk.td0") continue;
    EXPECT_EQ(c.files[name], withadv(bytes)) << name;
  }
  return p;
}

Bytes textdata(int seed) {
  std::string s;
  while (s.size() < 512) s += "sector " + std::to_string(seed++) + " of the disk; ";
  return text(s.substr(0, 512));
}

Bytes binarydata(uint32_t seed) {
  Bytes b(512);
  // The state wraps at 32 bits; the top byte is taken because the low bits of such a generator
  // repeat after short periods.
  for (auto& v : b) v = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  return b;
}

// A track of 9 sectors of 512 bytes in turns of text, fill and binary and of the three
// encodings.
Track mixedtrack(uint8_t cyl, uint8_t head) {
  Track t;
  t.cyl = cyl;
  t.side = head;
  for (uint8_t num = 1; num <= 9; ++num) {
    Sector s;
    s.cyl = cyl;
    s.head = head;
    s.num = num;
    // Numbers the sectors through the disk, 18 a cylinder. Contents go by k mod 3 and encoding by
    // k mod 4, so the pairing repeats after 12 sectors: k = 5 gives binary data in pairs, k = 6
    // text in runs.
    int k = cyl * 18 + head * 9 + num;
    switch (k % 3) {
      case 0:
        s.data = textdata(k);
        break;
      case 1:
        s.data = fill(512, static_cast<uint8_t>(k));
        break;
      default:
        s.data = binarydata(static_cast<uint32_t>(k));
        break;
    }
    s.enc = k % 4 == 0 ? Enc::raw : k % 4 == 1 ? Enc::pairs : k % 4 == 2 ? Enc::runs : Enc::raw;
    t.sectors.push_back(s);
  }
  return t;
}

// A 128-byte sector (size code 0) filled with 0x30 + num, so sector 2 holds 0x32 throughout. Head
// comes before cylinder in the arguments, unlike in mixedtrack.
Sector small(uint8_t num, uint8_t flag, uint8_t head = 0, uint8_t cyl = 0) {
  Sector s;
  s.cyl = cyl;
  s.head = head;
  s.num = num;
  s.size = 0;
  s.flag = flag;
  s.data = fill(128, static_cast<uint8_t>(0x30 + num));
  return s;
}

}  // namespace

TEST(CompressedTwin, MixedTracksConvertAlike) {
  Image img;
  for (uint8_t cyl = 0; cyl < 2; ++cyl)
    for (uint8_t head = 0; head < 2; ++head) img.tracks.push_back(mixedtrack(cyl, head));
  Bytes plain = build(img);
  Result p = expecttwins(plain, compressimage(plain));
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out, "TD 1.5 3.5 LD MFM S-step, 2 sides\n4 tracks, 36 sectors converted.\n");
}

TEST(CompressedTwin, CommentWarningsAndDosFlagConvertAlike) {
  Image img;
  img.h.dos = 1;
  img.hascomment = true;
  img.c.text = text("first line") + Bytes{0} + text("second line");
  // Flags 0x02, 0x40 and 0x20 and the second sector 2 each give one of the messages expected
  // below; 0x10 and 0x04 give none.
  img.tracks = {
      {0, 0, {small(1, 0), small(2, 0), small(3, 0)}},
      {0, 1, {small(1, 0x02, 1), small(2, 0x40, 1), small(2, 0, 1)}},
      {1, 0, {small(1, 0x20, 0, 1), small(2, 0x10, 0, 1), small(3, 0x04, 0, 1)}},
  };
  Bytes plain = build(img);
  Bytes packed = compressimage(plain);
  Result p = expecttwins(plain, packed);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out,
            "TD 1.5 3.5 LD MFM S-step, 2 sides, DOS 5/03/1998 12:34:56\n"
            "first line\nsecond line\n"
            "001: CRC error (bad sector)\n"
            "001: No ID field - possible bogus sector\n"
            "001: Duplicate sector numbers\n"
            "010: No DATA field\n"
            "3 tracks, 9 sectors converted.\n");
  // expecttwins builds its expectation with withadv; this literal line checks the place of the
  // mark without that helper.
  Result c = runkestrel({{"disk.td0", packed}}, {"disk.td0"});
  EXPECT_EQ(c.out.substr(0, c.out.find('\n')),
            "TD 1.5 3.5 LD MFM S-step, 2 sides ADV, DOS 5/03/1998 12:34:56");
  for (const char* opt : {"/RF", "/RL", "F=CA", "/Q"}) {
    SCOPED_TRACE(opt);
    expecttwins(plain, packed, {opt});
  }
}

TEST(CompressedTwin, FatalErrorsEndAlike) {
  Image base;  // one good track, then the faulty record
  base.tracks = {mixedtrack(0, 0)};
  // Without an end marker, records appended to build(base) still belong to the image.
  base.end = false;
  Image badcomment = base;
  badcomment.hascomment = true;
  badcomment.c.text = text("notes");
  badcomment.c.crcxor = 0x0100;
  Image mixedsize = base;
  mixedsize.tracks.push_back({1, 0, {small(1, 0), small(2, 0)}});
  // Size code and data change together to 256 bytes, so the one fault is the 128-byte neighbour in
  // the same track.
  mixedsize.tracks[1].sectors[1].size = 1;
  mixedsize.tracks[1].sectors[1].data = fill(256, 7);
  const struct {
    const char* label;
    Bytes plain;
    const char* ending;
  } cases[] = {
      {"track header CRC", build(base) + trackheader(9, 1, 0, 0x01), "Track header CRC error"},
      {"comment CRC", build(badcomment), "\nComment CRC error!"},
      {"mixed sector sizes", build(mixedsize), "Cannot do mixed sector size within track"},
      {"unknown data method",
       build(base) + trackheader(1, 1, 0) + sectorheader(1, 0, 1, 0, 0) +
           datablock(3, fill(128, 0)),
       "Unknown data mode: 03\n"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.label);
    Result p = expecttwins(t.plain, compressimage(t.plain));
    EXPECT_EQ(p.status, 255);
    std::string ending = t.ending;
    // Keeps the subtraction below from wrapping when the output is shorter than the expected
    // ending.
    ASSERT_GE(p.out.size(), ending.size());
    EXPECT_EQ(p.out.substr(p.out.size() - ending.size()), ending);
  }
}

TEST(CompressedTwin, EightyFullTracksConvertAlike) {
  Image img;
  for (uint8_t cyl = 0; cyl < 40; ++cyl)
    for (uint8_t head = 0; head < 2; ++head) img.tracks.push_back(mixedtrack(cyl, head));
  Bytes plain = build(img);
  Result p = expecttwins(plain, compressimage(plain), {"/Q"});
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(p.out, "");
  // More than one byte for each of the 720 sectors, so two equal but empty outputs cannot pass.
  EXPECT_GT(p.files["disk.QVR"].size(), 80u * 9u);
}

namespace {

// The bytes the decoder delivers from a cut stream before it meets the end of the file.
size_t delivered(const Bytes& stream) {
  Stream st(stream, true);
  size_t n = 0;
  while (kestrel::getbyte(st.in) >= 0) ++n;
  EXPECT_NE(st.in.Eof, 0);
  return n;
}

}  // namespace

TEST(CompressedTwin, CutImagesEndLikePlainTwinsCutWhereTheDecodedBytesEnd) {
  Image img;
  img.hascomment = true;
  img.c.text = text("cut short") + Bytes{0} + text("on purpose");
  for (uint8_t cyl = 0; cyl < 3; ++cyl) img.tracks.push_back(mixedtrack(cyl, 0));
  // Stored raw, the sector's bytes are its data, so offsets past data4 count data bytes directly.
  // Index 4 is sector number 5, with four more sectors after it.
  img.tracks[1].sectors[4].enc = Enc::raw;
  Bytes plain = build(img);
  Bytes packed = compressimage(plain);

  // Plain offsets of the places to cut at.
  size_t comment = 12;
  size_t track1 = comment + fx::comment(img.c).size() + track(img.tracks[0]).size();
  size_t sector4 = track1 + 4;
  for (int k = 0; k < 4; ++k)
    sector4 += sector(img.tracks[1].sectors[static_cast<size_t>(k)]).size();
  // Skips the 6-byte sector header and the 3 bytes in front of the stored data.
  size_t data4 = sector4 + 6 + 3;
  // One more compressed byte can release several decoded bytes, so three cases allow a span, 17 to
  // 24 inside the comment; the track boundary needs an exact hit. A cut in sector data ends with a
  // sector header error because the next header is what meets the end.
  const struct {
    const char* label;
    size_t from, to;  // plain offsets the decoded bytes must end within
    int status;
    const char* ending;
  } cases[] = {
      {"inside the comment", comment + 5, comment + 12, 255, "EOF reading comment"},
      {"at a track boundary", track1, track1, 0, "1 tracks, 9 sectors converted.\n"},
      {"inside a sector header", sector4 + 1, sector4 + 5, 255, "EOF reading sector header"},
      {"inside sector data", data4 + 100, data4 + 400, 255, "EOF reading sector header"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.label);
    // The shortest cut of the compressed image whose decoded bytes reach the place.
    size_t lo = 12, hi = packed.size();
    // Binary search, relying on longer cuts never delivering fewer bytes. Cuts shorter than lo
    // fall short of the place; hi reaches it or is the untried full size. The search starts at 12,
    // after the image header, which is not compressed. With lo = 12 and hi = 20, mid is 16: enough
    // bytes give hi = 16, too few lo = 17.
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (12 + delivered(Bytes(packed.begin() + 12, packed.begin() + static_cast<long>(mid))) >=
          t.from)
        hi = mid;
      else
        lo = mid + 1;
    }
    Bytes cut(packed.begin(), packed.begin() + static_cast<long>(lo));
    // Counted again, since the last probe of the search need not have been lo.
    size_t m = delivered(Bytes(cut.begin() + 12, cut.end()));
    ASSERT_GE(12 + m, t.from);
    ASSERT_LE(12 + m, t.to);
    // The decoded count leaves out the 12 header bytes, so they are added to get the plain offset.
    Bytes plaincut(plain.begin(), plain.begin() + static_cast<long>(12 + m));
    Result p = expecttwins(plaincut, cut);
    EXPECT_EQ(p.status, t.status);
    std::string ending = t.ending;
    ASSERT_GE(p.out.size(), ending.size());
    EXPECT_EQ(p.out.substr(p.out.size() - ending.size()), ending);
  }
}
