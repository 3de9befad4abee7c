// The decoder against a plain model of the compressed format that takes one bit at a time
// and keeps the tree the straightforward way (a linear search for the exchange, the
// insertion rebuild). Arbitrary bit streams, not only a compressor's output, decode to
// some bytes: the two must agree on every byte, on the input taken after every call, and
// on where the input runs out, for every block size of the source and every way of
// reading (byte by byte or in blocks of changing length).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core.h"

using namespace fx;

namespace {

// The format's decoder, one bit and one byte of the input at a time.
class Model {
 public:
  explicit Model(const Bytes& stream) : in(stream) {
    for (int s = 0; s < N; ++s) {
      freq[s] = 1;
      son[s] = static_cast<uint16_t>(s + T);
      parent[s + T] = static_cast<uint16_t>(s);
    }
    for (int i = 0, n = N; n < T; ++n, i += 2) {
      freq[n] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
      son[n] = static_cast<uint16_t>(i);
      parent[i] = parent[i + 1] = static_cast<uint16_t>(n);
    }
    freq[T] = 0xFFFF;
    parent[R] = 0;
    memset(ring, ' ', sizeof ring);
  }

  // One getbyte call: a decoded byte, or -1 once the input has run out.
  int getbyte() {
    if (eof) return -1;
    int c = produce();
    return eof ? -1 : c;
  }
  size_t consumed() const { return at; }

 private:
  static constexpr int N = 314, T = 2 * N - 1, R = T - 1;

  unsigned getchar() {
    if (at == in.size()) {
      eof = true;
      return 0xFFFF;
    }
    return in[at++];
  }
  int getbit() {
    if (bits == 0) {
      buff = (buff | getchar() << 8) & 0xFFFF;
      bits = 8;
    }
    int b = buff >> 15 & 1;
    buff = buff << 1 & 0xFFFF;
    --bits;
    return b;
  }
  int getbyte8() {
    if (bits < 8)
      buff = (buff | getchar() << (8 - bits)) & 0xFFFF;
    else
      bits -= 8;
    int b = buff >> 8;
    buff = buff << 8 & 0xFFFF;
    return b;
  }

  void rebuild() {
    int j = 0;
    for (int i = 0; i < T; ++i) {
      if (son[i] >= T) {
        freq[j] = static_cast<uint16_t>((freq[i] + 1) >> 1);
        son[j] = son[i];
        ++j;
      }
    }
    for (int i = 0, n = N; n < T; i += 2, ++n) {
      unsigned f = freq[i] + freq[i + 1];
      freq[n] = static_cast<uint16_t>(f);
      int k = n - 1;
      while (f < freq[k]) --k;
      ++k;
      for (int m = n; m > k; --m) {
        freq[m] = freq[m - 1];
        son[m] = son[m - 1];
      }
      freq[k] = static_cast<uint16_t>(f);
      son[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < T; ++i) {
      int k = son[i];
      parent[k] = static_cast<uint16_t>(i);
      if (k < T) parent[k + 1] = static_cast<uint16_t>(i);
    }
  }

  void update(int symbol) {
    if (freq[R] == 0x8000) rebuild();
    int c = parent[symbol + T];
    do {
      unsigned k = ++freq[c];
      if (k > freq[c + 1]) {
        int l = c + 1;
        while (k > freq[l + 1]) ++l;
        freq[c] = freq[l];
        freq[l] = static_cast<uint16_t>(k);
        int i = son[c];
        parent[i] = static_cast<uint16_t>(l);
        if (i < T) parent[i + 1] = static_cast<uint16_t>(l);
        int j = son[l];
        son[l] = static_cast<uint16_t>(i);
        parent[j] = static_cast<uint16_t>(c);
        if (j < T) parent[j + 1] = static_cast<uint16_t>(c);
        son[c] = static_cast<uint16_t>(j);
        c = l;
      }
      c = parent[c];
    } while (c != 0);
  }

  int decodechar() {
    int c = son[R];
    while (c < T) c = son[c + getbit()];
    c -= T;
    update(c);
    return c;
  }
  int decodeposition() {
    static const uint8_t len[16] = {2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7};
    int i = getbyte8();
    // The upper 6 bits from the prefix code: 32 first bytes for value 0, then 16 for each
    // of 1 to 3, 8 for 4 to 11, 4 for 12 to 23, 2 for 24 to 47, 1 for 48 to 63.
    int upper = i < 0x20   ? 0
                : i < 0x50 ? 1 + (i - 0x20) / 16
                : i < 0x90 ? 4 + (i - 0x50) / 8
                : i < 0xC0 ? 12 + (i - 0x90) / 4
                : i < 0xF0 ? 24 + (i - 0xC0) / 2
                           : 48 + (i - 0xF0);
    for (int n = len[i >> 4] - 1; n > 0; --n) i = i << 1 | getbit();
    return upper << 6 | (i & 0x3F);
  }

  int produce() {
    if (copying && k < j) {
      uint8_t c = ring[(i + k++) & 0xFFF];
      ring[r] = c;
      r = (r + 1) & 0xFFF;
      return c;
    }
    copying = false;
    int s = decodechar();
    if (s < 256) {
      ring[r] = static_cast<uint8_t>(s);
      r = (r + 1) & 0xFFF;
      return s;
    }
    copying = true;
    int p = decodeposition();
    j = s - 253;
    i = (r - p - 1) & 0xFFF;
    k = 0;
    return produce();
  }

  const Bytes& in;
  size_t at = 0;
  bool eof = false;
  unsigned buff = 0;
  int bits = 0;
  uint16_t freq[T + 1], son[T], parent[T + N];
  uint8_t ring[4096];
  int r = 4036, i = 0, j = 0, k = 0;
  bool copying = false;
};

// Bits that are one with a given chance in 1/1000, in runs of `run` bytes; with several
// chances they take turns run by run.
Bytes biased(size_t n, std::vector<int> permille, size_t run, uint32_t seed) {
  Bytes b(n, 0);
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t at = 0; at < n; ++at) {
    int p = permille[at / run % permille.size()];
    for (int bit = 0; bit < 8; ++bit) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      if (static_cast<int>(x % 1000) < p) b[at] = static_cast<uint8_t>(b[at] | 0x80 >> bit);
    }
  }
  return b;
}

struct Expected {
  Bytes out;                  // every byte the model yields before -1
  std::vector<size_t> taken;  // input consumed after each call, the one that yields -1 last
};

Expected model(const Bytes& stream) {
  Model m(stream);
  Expected e;
  int c;
  while ((c = m.getbyte()) >= 0) {
    e.out.push_back(static_cast<uint8_t>(c));
    e.taken.push_back(m.consumed());
  }
  e.taken.push_back(m.consumed());
  return e;
}

// Reads the stream through the program's decoder, byte by byte (lengths empty) or in
// blocks whose lengths take turns through `lengths`, and compares with the model.
void expectmodel(const Bytes& stream, const Expected& e, size_t block,
                 const std::vector<uint32_t>& lengths) {
  Stream st(stream, true, block);
  Bytes buf(9000);
  size_t got = 0, turn = 0;
  for (;;) {
    uint32_t len = lengths.empty() ? 1 : lengths[turn++ % lengths.size()];
    uint32_t n;
    if (lengths.empty()) {
      int c = kestrel::getbyte(st.in);
      n = c >= 0;
      if (n) buf[0] = static_cast<uint8_t>(c);
    } else {
      n = kestrel::getbytes(st.in, buf.data(), len);
    }
    ASSERT_LE(got + n, e.out.size()) << "bytes past the model's end at " << got;
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(buf[i], e.out[got + i]) << "at byte " << got + i;
    got += n;
    if (n < len) break;
    ASSERT_EQ(static_cast<size_t>(st.consumed()), e.taken[got - 1])
        << "input taken by byte " << got;
  }
  EXPECT_EQ(got, e.out.size());
  EXPECT_EQ(static_cast<size_t>(st.consumed()), e.taken.back());
  EXPECT_NE(st.in.Eof, 0);
  // Every call counted, the one that met the end included.
  EXPECT_EQ(st.in.GBcheck, -static_cast<int32_t>(got + 1));
  EXPECT_EQ(kestrel::getbyte(st.in), -1);
  EXPECT_EQ(kestrel::getbytes(st.in, buf.data(), 5), 0u);
}

}  // namespace

TEST(DecoderModel, BiasedBitStreamsDecodeAsTheModelDoes) {
  const struct {
    const char* label;
    std::vector<int> permille;
    size_t run;
    size_t size;
  } streams[] = {
      {"3 % ones", {30}, 1, 24 << 10},
      {"10 % ones", {100}, 1, 32 << 10},
      {"30 % ones", {300}, 1, 48 << 10},
      {"fair bits", {500}, 1, 64 << 10},
      {"70 % ones", {700}, 1, 48 << 10},
      {"97 % ones", {970}, 1, 24 << 10},
      {"runs of 3 % and 97 %", {30, 970}, 512, 40 << 10},
      {"changing bias every 64 bytes", {500, 30, 200, 970, 800, 100}, 64, 48 << 10},
      {"changing bias every 3 bytes", {50, 950, 500}, 3, 48 << 10},
  };
  const std::vector<std::vector<uint32_t>> reads = {
      {},                                // byte by byte
      {8192},                            // the sector reader's blocks
      {1, 2, 3, 7, 8, 9, 60, 61, 4097},  // lengths around the match copies and the ring
  };
  uint32_t seed = 1;
  for (const auto& t : streams) {
    Bytes stream = biased(t.size, t.permille, t.run, seed++);
    Expected e = model(stream);
    for (size_t block : Blocksizes) {
      for (const auto& lengths : reads) {
        SCOPED_TRACE(std::string(t.label) + ", source blocks of " + std::to_string(block) +
                     ", reads of " +
                     (lengths.empty() ? "1 byte" : std::to_string(lengths[0]) + "..."));
        expectmodel(stream, e, block, lengths);
        if (HasFatalFailure()) return;
      }
    }
  }
}
