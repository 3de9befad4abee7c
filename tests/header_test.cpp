// The input readers and the CRC-16 of records, the image header's tests and its
// description line.
#include "td0/header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core.h"
#include "harness.h"

using namespace fx;

TEST(Crc16, CheckValues) {
  struct Row {
    const char* data;
    uint16_t start;
    uint16_t crc;
  } rows[] = {
      {"abc", 0, 0x8089},
      {"123456789", 0, 0x0FB3},
      {"", 0, 0},
      {"", 0x1234, 0x1234},  // no bytes: the running value comes back
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.data);
    auto len = static_cast<uint16_t>(strlen(r.data));
    EXPECT_EQ(kestrel::compute_crc(reinterpret_cast<const uint8_t*>(r.data), len, r.start), r.crc);
  }
}

TEST(Crc16, FoldsPieceByPieceLikeAWhole) {
  const auto* d = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(kestrel::compute_crc(d + 4, 5, kestrel::compute_crc(d, 4, 0)), 0x0FB3);
}

TEST(ByteReaders, GetblockOfLengthZeroReadsNothing) {
  Stream st({0x41, 0x42});
  uint8_t buf[2] = {0x55, 0x55};
  EXPECT_EQ(kestrel::getblock(st.in, buf, 0, "sector header"), 0);
  EXPECT_EQ(st.in.GBcheck, 0);
  EXPECT_EQ(buf[0], 0x55);
  EXPECT_EQ(kestrel::getbyte(st.in), 0x41);
}

TEST(ByteReaders, GetblockReadsInOrder) {
  Stream st({0x41, 0x42, 0x43});
  uint8_t buf[3] = {};
  EXPECT_EQ(kestrel::getblock(st.in, buf, 2, "data header"), 0);
  EXPECT_EQ(buf[0], 0x41);
  EXPECT_EQ(buf[1], 0x42);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(st.in.GBcheck, -2);
  EXPECT_EQ(kestrel::getbyte(st.in), 0x43);
}

// Without a name, a block cut short gives -1 at once: the bytes read stay, the rest of
// the buffer is untouched, and the end of a plain input is final.
TEST(ByteReaders, UnnamedGetblockCutShortKeepsWhatItRead) {
  Stream st({0x41, 0x42});
  uint8_t buf[4] = {0x55, 0x55, 0x55, 0x55};
  EXPECT_EQ(kestrel::getblock(st.in, buf, 4, nullptr), -1);
  EXPECT_EQ(buf[0], 0x41);
  EXPECT_EQ(buf[1], 0x42);
  EXPECT_EQ(buf[2], 0x55);
  EXPECT_EQ(buf[3], 0x55);
  EXPECT_EQ(st.in.GBcheck, -3);
  EXPECT_EQ(kestrel::getbyte(st.in), -1);
  EXPECT_EQ(kestrel::getbyte(st.in), -1);
  EXPECT_EQ(st.in.GBcheck, -5);
}

namespace {

struct DescRow {
  uint8_t seq, cseq, ver, den, dtyp, tden, dos, side;
  bool adv;
  const char* line;
};

const DescRow Descrows[] = {
    {0, 0, 0x15, 0x00, 0x01, 0x00, 0, 2, false, "TD 1.5 5.25 LD MFM S-step, 2 sides"},
    {0, 0, 0x21, 0x02, 0x04, 0x80, 1, 2, true, "TD 2.1 3.5 HD MFM S-step, 2 sides ADV, DOS"},
    {0, 0, 0x1A, 0x81, 0x06, 0x02, 0, 1, false, "TD 1.10 3.5 LD FM E-step, 1 sides"},
    {0, 0, 0x00, 0x00, 0x00, 0x00, 0, 0, false, "TD 0.0 5.25-96/48 LD MFM S-step, 0 sides"},
    {0, 0, 0x10, 0x01, 0x02, 0x01, 0, 1, false, "TD 1.0 5.25-96 LD MFM D-step, 1 sides"},
    {0, 0, 0x20, 0x82, 0x05, 0x00, 0, 2, false, "TD 2.0 8\" HD FM S-step, 2 sides"},
    {0, 0, 0x15, 0x00, 0x03, 0x00, 0, 2, false, "TD 1.5 3.5 LD MFM S-step, 2 sides"},
    // Indexes past their tables.
    {0, 0, 0x15, 0x00, 0x07, 0x00, 0, 2, false, "TD 1.5 <unknown 07> LD MFM S-step, 2 sides"},
    {0, 0, 0x15, 0x00, 0xFF, 0x00, 0, 2, false, "TD 1.5 <unknown ff> LD MFM S-step, 2 sides"},
    {0, 0, 0x15, 0x83, 0x03, 0x00, 0, 2, false, "TD 1.5 3.5 <unknown 03> FM S-step, 2 sides"},
    {0, 0, 0x15, 0x03, 0x03, 0x00, 0, 2, false, "TD 1.5 3.5 <unknown 03> MFM S-step, 2 sides"},
    {0, 0, 0x15, 0x00, 0x03, 0x83, 0, 2, false, "TD 1.5 3.5 LD MFM <unknown 03>-step, 2 sides"},
    // The comment bit of Tden is not part of the stepping.
    {0, 0, 0x15, 0x00, 0x03, 0x81, 0, 2, false, "TD 1.5 3.5 LD MFM D-step, 2 sides"},
    // Any non-zero DOS byte; " ADV" before ", DOS"; seq and cseq change nothing.
    {0, 0, 0x15, 0x00, 0x03, 0x00, 0x80, 2, false, "TD 1.5 3.5 LD MFM S-step, 2 sides, DOS"},
    {0, 0, 0x15, 0x00, 0x03, 0x00, 0, 2, true, "TD 1.5 3.5 LD MFM S-step, 2 sides ADV"},
    {0xAA, 0x55, 0x15, 0x00, 0x03, 0x00, 0, 2, false, "TD 1.5 3.5 LD MFM S-step, 2 sides"},
    // The longest line: 76 characters.
    {0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 255, true,
     "TD 15.15 <unknown ff> <unknown 7f> FM <unknown 7f>-step, 255 sides ADV, DOS"},
};

}  // namespace

TEST(DescriptionLine, BuiltFromTheHeaderFields) {
  for (const DescRow& r : Descrows) {
    SCOPED_TRACE(r.line);
    uint8_t h[kestrel::Hsize] = {'T',    'D',    r.seq, r.cseq, r.ver, r.den,
                                 r.dtyp, r.tden, r.dos, r.side, 0,     0};
    char line[kestrel::Desclen];
    memset(line, 0x55, sizeof line);
    kestrel::describe(h, r.adv, line);
    EXPECT_EQ(std::string(line), r.line);
  }
}

namespace {

// What is left in the directory when no output was created.
std::map<std::string, Bytes> only(const std::string& name, const Bytes& data) {
  return {{name, data}};
}

Bytes short5() { return {'T', 'D', 0x00, 0x00, 0x15}; }

// The default header with another signature and, when crcxor is not 0, a wrong CRC.
Bytes withsig(const char* sig, int crcxor = 0) {
  ImageHeader h;
  h.sig0 = static_cast<uint8_t>(sig[0]);
  h.sig1 = static_cast<uint8_t>(sig[1]);
  h.crcxor = crcxor;
  return header(h);
}

}  // namespace

// The header tests end the run before the description line when the header is bad; no
// output file is created.
TEST(HeaderTests, RejectedHeaders) {
  struct Row {
    const char* label;
    Bytes image;
    const char* out;
  } rows[] = {
      {"empty file: all-zero header passes its CRC", {}, "No TD signature"},
      {"bad CRC, low byte", withsig("TD", 0x0001), "Header CRC failure"},
      {"bad CRC, high byte only", withsig("TD", 0x0100), "Header CRC failure"},
      {"bad CRC with the compressed signature", withsig("td", 1), "Header CRC failure"},
      {"bad signature", withsig("XY"), "No TD signature"},
      {"mixed-case signature", withsig("Td"), "No TD signature"},
      {"signature bytes swapped", withsig("DT"), "No TD signature"},
      {"bad CRC and bad signature", withsig("XY", 1), "Header CRC failureNo TD signature"},
      {"short file: missing header bytes read as 0", short5(), "Header CRC failure"},
  };
  // The short header is rejected only if the zero bytes in place of its CRC differ from
  // the CRC of its first ten bytes.
  ASSERT_NE(crc16(short5() + fill(5, 0)), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Result res = runkestrel({{"disk.TD0", r.image}}, {"disk"});
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.files, only("disk.TD0", r.image));
  }
}

TEST(HeaderTests, MissingInput) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {{"disk"}, "can't open disk.TD0\n"},
      {{"disk.td0"}, "can't open disk.td0\n"},
      {{"/Q", "O=out", "sub/disk"}, "can't open sub/disk.TD0\n"},  // fatal messages stay
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.out);
    Result res = runkestrel({}, r.args);
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.out, r.out);
    EXPECT_TRUE(res.files.empty());
  }
}

// The data rate is tested only after the output has its whole text header; the output
// stays as far as it was written.
TEST(HeaderTests, UnknownDataRateAfterTheTextHeader) {
  struct Row {
    uint8_t den;
    std::vector<std::string> args;
    std::string line;
    std::string out;
  } rows[] = {
      {0x03,
       {"disk"},
       "TD 1.5 3.5 <unknown 03> MFM S-step, 2 sides",
       "TD 1.5 3.5 <unknown 03> MFM S-step, 2 sides\nUnknown data rate"},
      {0x83,
       {"disk"},
       "TD 1.5 3.5 <unknown 03> FM S-step, 2 sides",
       "TD 1.5 3.5 <unknown 03> FM S-step, 2 sides\nUnknown data rate"},
      {0x7F,
       {"disk"},
       "TD 1.5 3.5 <unknown 7f> MFM S-step, 2 sides",
       "TD 1.5 3.5 <unknown 7f> MFM S-step, 2 sides\nUnknown data rate"},
      {0x03, {"disk", "/Q"}, "TD 1.5 3.5 <unknown 03> MFM S-step, 2 sides", "Unknown data rate"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.out);
    Image img;
    img.h.den = r.den;
    Image withtrack = img;  // a track after the header is never read
    withtrack.tracks.push_back(Track{0, 0, {Sector{0, 0, 1, 0, 0, fill(128, 0xE5)}}});
    for (const Image& i : {img, withtrack}) {
      Bytes image = build(i);
      Result res = runkestrel({{"disk.TD0", image}}, r.args);
      EXPECT_EQ(res.status, 255);
      EXPECT_EQ(res.out, r.out);
      EXPECT_EQ(res.files,
                (std::map<std::string, Bytes>{{"disk.TD0", image},
                                              {"disk.QVR", text("QVR " + r.line + "\r\n\x1a")}}));
    }
  }
}

// The compressed signature switches every later byte to the decoder; an image whose
// compressed part is empty ends right after its header.
TEST(HeaderTests, CompressedSignatureWithNothingAfterTheHeader) {
  ImageHeader h;
  h.sig0 = 't';
  h.sig1 = 'd';
  Bytes image = header(h);
  Result res = runkestrel({{"disk.TD0", image}}, {"disk"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "TD 1.5 3.5 LD MFM S-step, 2 sides ADV\n0 tracks, 0 sectors converted.\n");
  EXPECT_EQ(res.files,
            (std::map<std::string, Bytes>{
                {"disk.TD0", image},
                {"disk.QVR", text("QVR TD 1.5 3.5 LD MFM S-step, 2 sides ADV\r\n\x1a")}}));
}
