// Reading in blocks (getbytes, and so getblock and the sector reader's data paths) acts
// exactly as the same getbyte calls made one at a time, stopping after the first -1: the
// same bytes, the same length count, the end of the input met at the same call, the file
// taken no further, and the decoder left in the same state. Blocks of many sizes cross the
// source's blocks (of 1 to 65,536 bytes), matches and the end of the input.
#include <gtest/gtest.h>

#include <vector>

#include "compress.h"
#include "core.h"
#include "qvrmodel.h"

using namespace fx;

namespace {

// What can be seen after one block: its bytes and everything that getbyte keeps.
struct Step {
  Bytes bytes;      // the bytes stored
  int32_t gbcheck;  // the length count
  long consumed;    // bytes of the file taken
  uint8_t eof;      // the decoder's end flag
  int32_t writepos, matchdone, matchlength;
  bool copying;
  uint16_t bitbuff, root;
  int bits;

  bool operator==(const Step& o) const {
    return bytes == o.bytes && gbcheck == o.gbcheck && consumed == o.consumed && eof == o.eof &&
           writepos == o.writepos && matchdone == o.matchdone && matchlength == o.matchlength &&
           copying == o.copying && bitbuff == o.bitbuff && root == o.root && bits == o.bits;
  }
};

std::ostream& operator<<(std::ostream& os, const Step& s) {
  return os << s.bytes.size() << " bytes, GBcheck " << s.gbcheck << ", consumed " << s.consumed
            << ", Eof " << int{s.eof} << ", write position " << s.writepos << ", match "
            << s.matchdone << "/" << s.matchlength;
}

// Reads the stream after an image header as blocks of the given sizes (repeated) until
// `total` calls are made, one getbyte call at a time or one getbytes call a block; the
// source hands the stream out in blocks of `source` bytes.
std::vector<Step> readblocks(const Bytes& file, bool compressed, const std::vector<uint32_t>& sizes,
                             uint64_t total, bool bulk, size_t source) {
  Stream st(file, compressed, source);
  kestrel::Input& in = st.in;
  const kestrel::Decoder& d = *st.dec;
  std::vector<Step> steps;
  for (uint64_t calls = 0, k = 0; calls < total; ++k) {
    uint32_t n = sizes[k % sizes.size()];
    calls += n ? n : 1;
    Step s;
    s.bytes.resize(n);
    uint32_t got = 0;
    if (bulk) {
      got = kestrel::getbytes(in, s.bytes.data(), n);
    } else {
      for (int c; got < n && (c = kestrel::getbyte(in)) >= 0;)
        s.bytes[got++] = static_cast<uint8_t>(c);
    }
    s.bytes.resize(got);
    s.gbcheck = in.GBcheck;
    s.consumed = st.consumed();
    s.eof = in.Eof;
    s.writepos = d.writepos, s.matchdone = d.matchdone, s.matchlength = d.matchlength,
    s.copying = d.copying;
    s.bitbuff = d.Bitbuff, s.root = d.freq[kestrel::Root], s.bits = d.Bits;
    steps.push_back(s);
  }
  return steps;
}

// Single calls from 64 KiB source blocks are the reference; blocks and single calls from
// every source block size must agree with them.
void expectalike(const Bytes& file, bool compressed, const std::vector<uint32_t>& sizes,
                 uint64_t total) {
  std::vector<Step> one = readblocks(file, compressed, sizes, total, false, 65536);
  for (size_t source : Blocksizes)
    for (bool bulk : {true, false}) {
      if (source == 65536 && !bulk) continue;
      SCOPED_TRACE("source blocks of " + std::to_string(source) + (bulk ? ", bulk" : ", single"));
      std::vector<Step> other = readblocks(file, compressed, sizes, total, bulk, source);
      ASSERT_EQ(other.size(), one.size());
      for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(other[i], one[i]) << "block " << i;
    }
}

uint32_t state = 777;  // the pseudo-random bytes below
Bytes noise(size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
  return b;
}

// Text, fills and noise: literals, short and long matches, and a stream of some 300 KiB,
// so that the read-ahead is refilled several times.
Bytes mixed() {
  Bytes data;
  Bytes line = text("0040 sector 12 of track 7, head 1: CRC ok\r\n");
  while (data.size() < 400000) {
    data.insert(data.end(), line.begin(), line.end());
    data.insert(data.end(), 300, 0xE5);
    Bytes n = noise(1500);
    data.insert(data.end(), n.begin(), n.end());
    line[2] = static_cast<uint8_t>(line[2] + 1);
  }
  return data;
}

const std::vector<uint32_t> Sizes = {1, 3, 0, 512, 59, 2, 8192, 65536, 70001, 17, 131072, 6};

}  // namespace

TEST(BlockReads, PlainBlocksActAsSingleCallsAcrossTheReadAheadAndTheEnd) {
  Bytes file = noise(200000);
  expectalike(file, false, Sizes, file.size() + 300000);
  expectalike(Bytes{}, false, Sizes, 1000);
}

TEST(BlockReads, CompressedBlocksActAsSingleCallsToTheEndOfTheStream) {
  Bytes data = mixed();
  Bytes stream = compress(data);
  ASSERT_GT(stream.size(), 3u * 65536);
  expectalike(stream, true, Sizes, data.size() + 100000);
  // A block that ends inside a match, then single bytes through the rest of it.
  expectalike(stream, true, {1, 1, 1, 1, 4093, 1, 1, 1, 1, 1}, 300000);
}

TEST(BlockReads, CutCompressedStreamsMeetTheEndAtTheSameCall) {
  Bytes stream = compress(mixed());
  for (size_t cut : {stream.size() - 1, size_t{131075}, size_t{65536}, size_t{9}}) {
    SCOPED_TRACE(cut);
    Bytes part(stream.begin(), stream.begin() + static_cast<long>(cut));
    expectalike(part, true, Sizes, 700000);
  }
}

// The sector reader takes raw data in one piece: a sector that runs past the data area is
// refused at its first byte without room, and a sector cut by the end of a plain file is
// completed with 0xFF bytes whose calls still count, so that its length test passes.
TEST(BlockReads, RawSectorDataInOnePiece) {
  using namespace fx;
  using namespace qm;
  // Sector 1 stores 58,368 bytes (one pair fragment, count 0x7200); sector 2 would end
  // 1,024 bytes past the area.
  Bytes body = trackheader(2, 0, 0) + sectorheader(0, 0, 1, 6, 0) + Bytes{0x05, 0x00, 0x01} +
               Bytes{0x00, 0x72, 0x12, 0x34} + sectorheader(0, 0, 2, 6, 0) +
               Bytes{0x01, 0x20, 0x00} + seq(8192) + endmarker();
  Result r = convert(image(body), {"/D2"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, Desc + "\n 0 1 58368\nTrack data too large");
  EXPECT_EQ(r.files["disk.QVR"], textheader());

  // A 512-byte raw sector of which 300 bytes are in the file.
  body = trackheader(1, 0, 0) + sectorheader(0, 0, 1, 2, 0) + Bytes{0x01, 0x02, 0x00} + seq(300);
  r = convert(image(body));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Desc + "\n" + summary(1, 1));
  EXPECT_EQ(r.files["disk.QVR"],
            textheader() + trackrecord(5, 0, 0, 2, {1}) + Bytes{1} + seq(300) + fill(212, 0xFF));
}
