// The advanced-compression decoder, in process: streams from the test compressor must
// decode to exactly their input and end cleanly, and streams composed bit by bit show
// the fresh tree's codes and the position code without the compressor's help.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compress.h"
#include "core.h"

using namespace fx;

namespace {

// Feeds a stream to the program's decoder as a run does after a "td" header, and watches
// its state to tell which symbol each getbyte call decoded.
class Decoder {
 public:
  explicit Decoder(const Bytes& stream) : st(stream, true) {}

  int next() {
    const kestrel::Decoder& d = *st.dec;
    bool fresh = !d.copying || d.matchdone >= d.matchlength;
    int before = d.writepos;
    int c = kestrel::getbyte(st.in);
    if (c >= 0 && fresh) {
      if (!d.copying) {
        symbols.push_back(c);
      } else {
        symbols.push_back(d.matchlength + 253);
        positions.insert((before - d.matchfrom - 1) & 0xFFF);
      }
      roots.push_back(d.freq[kestrel::Root]);
    }
    return c;
  }

  // Bytes of the input the decoder has taken so far.
  long consumed() const { return st.consumed(); }
  uint8_t eof() const { return st.in.Eof; }
  const kestrel::Decoder& state() const { return *st.dec; }

  std::vector<int> symbols;     // every symbol decoded, in order
  std::set<int> positions;      // the positions of the matches
  std::vector<uint16_t> roots;  // the root's count after each symbol

 private:
  Stream st;  // the stream and the decoder reading it
};

// The data decoded from compress(data) is the data; the decoder has then read the whole
// stream and not a byte more, and from then on returns -1.
void expectroundtrip(const Bytes& data, Decoder& d, size_t streamsize) {
  for (size_t i = 0; i < data.size(); ++i) {
    int c = d.next();
    ASSERT_EQ(c, data[i]) << "at byte " << i;
  }
  EXPECT_EQ(d.eof(), 0);
  EXPECT_EQ(d.consumed(), static_cast<long>(streamsize));
  EXPECT_EQ(d.next(), -1);
  EXPECT_NE(d.eof(), 0);
  EXPECT_EQ(d.next(), -1);
  EXPECT_EQ(d.next(), -1);
}

uint32_t state = 12345;  // the pseudo-random bytes below
uint8_t randombyte() {
  state = state * 1103515245u + 12345u;
  return static_cast<uint8_t>(state >> 16);
}
Bytes randombytes(size_t n) {
  Bytes b(n);
  for (auto& v : b) v = randombyte();
  return b;
}

// A string of '0' and '1' as bytes, padded with zero bits.
Bytes bits(const std::string& s) {
  Bytes b((s.size() + 7) / 8, 0);
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '1') b[i / 8] = static_cast<uint8_t>(b[i / 8] | 0x80 >> (i % 8));
  return b;
}

}  // namespace

struct Roundtrip {
  const char* label;
  Bytes data;
  std::vector<int> first;  // the symbols the stream must start with (empty: any)
};

TEST(Decoder, RoundTripsEndExactlyAtTheStreamEnd) {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  Bytes repeated;
  for (int i = 0; i < 40; ++i) repeated = repeated + text("track 17 sector 4: ok. ");
  const Roundtrip cases[] = {
      {"empty input", {}, {}},
      {"literals only", all, std::vector<int>(all.begin(), all.end())},
      {"first item a match into the initial spaces", text("     KESTREL"), {253 + 5, 'K'}},
      {"one literal and a match of 10 at position 0", fill(11, 'A'), {'A', 253 + 10}},
      {"repeated text", repeated, {}},
      {"a long fill of overlapping matches", fill(5000, 0), {0, 253 + 60}},
  };
  for (const Roundtrip& t : cases) {
    SCOPED_TRACE(t.label);
    Bytes stream = compress(t.data);
    Decoder d(stream);
    expectroundtrip(t.data, d, stream.size());
    ASSERT_GE(d.symbols.size(), t.first.size());
    EXPECT_EQ(
        std::vector<int>(d.symbols.begin(), d.symbols.begin() + static_cast<long>(t.first.size())),
        t.first);
  }
}

TEST(Decoder, EveryMatchLengthFrom3To60) {
  // A block of distinct bytes, then its first L bytes for every L, each copy closed by a
  // byte that occurs nowhere else, so the longest match is exactly L.
  Bytes block(64);
  for (int i = 0; i < 64; ++i) block[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3 + 1);
  Bytes data = block;
  for (int len = 3; len <= 60; ++len) {
    data.insert(data.end(), block.begin(), block.begin() + len);
    data.push_back(static_cast<uint8_t>(0xC0 + len));
  }
  Bytes stream = compress(data);
  Decoder d(stream);
  expectroundtrip(data, d, stream.size());
  std::set<int> lengths;
  for (int s : d.symbols)
    if (s >= 256) lengths.insert(s - 253);
  EXPECT_EQ(lengths.size(), 58u);
  EXPECT_EQ(*lengths.begin(), 3);
  EXPECT_EQ(*lengths.rbegin(), 60);
}

TEST(Decoder, PositionsOfOneToSixFurtherBits) {
  // Random history, then copies from 4096, 3136 and 3 bytes back.
  Bytes history = randombytes(4096);
  Bytes data = history + Bytes(history.begin(), history.begin() + 40) +
               Bytes(history.begin() + 1000, history.begin() + 1040) + text("xyzxyz");
  Bytes stream = compress(data);
  Decoder d(stream);
  expectroundtrip(data, d, stream.size());
  EXPECT_TRUE(d.positions.count(4095));  // upper 6 bits 63: six further bits
  EXPECT_TRUE(d.positions.count(3135));  // upper 48: six further bits
  EXPECT_TRUE(d.positions.count(2));     // upper 0: one further bit
}

TEST(Decoder, TreeIsRebuiltAtSymbol32455AndAgainNear48700) {
  Bytes data = randombytes(60000);
  Bytes stream = compress(data);
  Decoder d(stream);
  expectroundtrip(data, d, stream.size());
  ASSERT_GE(d.symbols.size(), 50000u);

  // Every leaf starts at 1 and gains 1 per occurrence; when the root has reached 0x8000
  // the next symbol first halves every leaf, rounding up. The root is the sum.
  std::vector<uint32_t> leaf(314, 1);
  uint32_t root = 314;
  std::vector<size_t> rebuiltat;
  for (size_t i = 0; i < d.symbols.size(); ++i) {
    if (root == 0x8000) {
      rebuiltat.push_back(i + 1);
      root = 0;
      for (auto& f : leaf) root += f = (f + 1) / 2;
    }
    ++leaf[static_cast<size_t>(d.symbols[i])];
    ++root;
    ASSERT_EQ(d.roots[i], root) << "after symbol " << i + 1;
  }
  ASSERT_EQ(rebuiltat.size(), 2u);
  EXPECT_EQ(rebuiltat[0], 32455u);
  EXPECT_GT(rebuiltat[1], 48000u);
  EXPECT_LE(rebuiltat[1], 48839u);
  EXPECT_LT(d.state().freq[kestrel::Root], 0x8000);
}

TEST(Decoder, SeveralMibOfMixedDataRoundTrip) {
  Bytes data;
  Bytes line = text("0123 MOV AX,[BX+SI]  ; load the next sector number\r\n");
  while (data.size() < (3u << 20)) {
    data.insert(data.end(), line.begin(), line.end());
    data.insert(data.end(), 700, 0xF6);
    Bytes noise = randombytes(900);
    data.insert(data.end(), noise.begin(), noise.end());
    line[3] = randombyte();
  }
  Compressor c;
  c.put(data);
  Bytes stream = c.finish();
  Decoder d(stream);
  expectroundtrip(data, d, stream.size());
  EXPECT_EQ(d.state().freq[kestrel::Root], c.rootfreq());
}

// The codes of the fresh tree, worked out from its initial shape: node 314 + k joins
// nodes 2k and 2k + 1, an odd node is a second child (bit 1), the root is node 626.
TEST(Decoder, FirstSymbolsOfAFreshTreeComposedByHand) {
  const struct {
    int symbol;
    const char* code;
  } literals[] = {
      {0x00, "110001100"},
      {0x41, "111001101"},
      {0xFF, "10001011"},
  };
  for (const auto& t : literals) {
    SCOPED_TRACE(t.code);
    Bytes stream = bits(t.code);
    Decoder d(stream);
    EXPECT_EQ(d.next(), t.symbol);
    EXPECT_EQ(d.consumed(), static_cast<long>(stream.size()));
    EXPECT_EQ(d.eof(), 0);
    EXPECT_EQ(d.next(), -1);
  }
}

TEST(Decoder, FirstMatchPositionsComposedByHand) {
  // Symbol 256 (a match of 3) in a fresh tree is 10001100, symbol 263 (10 bytes)
  // 10010011 and symbol 313 (60 bytes) 11000101. A position is the code of its upper 6
  // bits, then its low 6 bits.
  const struct {
    const char* length;
    int len;
    const char* position;
    int p;
  } cases[] = {
      {"10001100", 3,
       "000"
       "000000",
       0},
      {"10001100", 3,
       "000"
       "111111",
       63},
      {"10010011", 10,
       "0010"
       "000000",
       64},
      {"10010011", 10,
       "10001"
       "000101",
       709},
      {"11000101", 60,
       "100100"
       "000000",
       768},
      {"11000101", 60,
       "1100000"
       "000000",
       1536},
      {"10001100", 3,
       "11110000"
       "000000",
       3072},
      {"10001100", 3,
       "11111111"
       "111111",
       4095},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.p);
    Bytes stream = bits(std::string(t.length) + t.position);
    {
      Decoder d(stream);
      EXPECT_EQ(d.next(), ' ');  // the initial ring holds spaces only
      EXPECT_EQ(d.state().matchlength, t.len);
      EXPECT_EQ(d.state().matchfrom, (4036 - t.p - 1) & 0xFFF);
      EXPECT_EQ(d.consumed(), static_cast<long>(stream.size()));
      for (int k = 1; k < t.len; ++k) EXPECT_EQ(d.next(), ' ');
      EXPECT_EQ(d.eof(), 0);
      EXPECT_EQ(d.next(), -1);
      EXPECT_NE(d.eof(), 0);
    }

    // Without its last byte the position is incomplete: nothing is delivered.
    Bytes cut(stream.begin(), stream.end() - 1);
    Decoder e(cut);
    EXPECT_EQ(e.next(), -1);
    EXPECT_NE(e.eof(), 0);
  }
}
