// The advanced-compression decoder: LZSS over a 4096-byte ring, literals and match
// lengths on one adaptive Huffman tree, match positions on a fixed prefix code.
#include "td0/decode.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

// Format notes:
// - Symbols 0 to 255 are literal bytes, 256 to 313 match lengths 3 to 60 (symbol - 253).
// - A position is a prefix code for its upper 6 bits (d_code, d_len) followed by its
//   lower 6 bits; it counts back from the byte written last (0 names that byte).
// - The ring starts as 4096 spaces and is written from 4036 on; a match may run into the
//   bytes it is itself writing.
// - The tree is rebuilt, its leaf frequencies halved, when the root reaches 0x8000: first
//   at the update of the 32,455th symbol.
// - The bit reader takes a file byte only when it needs one of its bits. Meeting the end
//   of the file sets Eof: the getbyte call that met it, and every later one, returns -1.
//
// Byte producer states (GBstate):
//   0     waiting for a new symbol: a literal is returned at once, a match length
//         switches to 0xFF after its position has been read;
//   0xFF  copying a match: GBk of GBj bytes delivered from ring position GBi on;
//         when GBk reaches GBj the next call decodes a new symbol.
//   0 --literal--> 0;  0 --match--> 0xFF --GBk == GBj--> 0

namespace {

// Upper 6 bits of a position, by its first byte.
constexpr uint8_t d_code[256] = {
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05,
    0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07,
    0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09,
    0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B,
    0x0C, 0x0C, 0x0C, 0x0C, 0x0D, 0x0D, 0x0D, 0x0D, 0x0E, 0x0E, 0x0E, 0x0E, 0x0F, 0x0F, 0x0F, 0x0F,
    0x10, 0x10, 0x10, 0x10, 0x11, 0x11, 0x11, 0x11, 0x12, 0x12, 0x12, 0x12, 0x13, 0x13, 0x13, 0x13,
    0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17,
    0x18, 0x18, 0x19, 0x19, 0x1A, 0x1A, 0x1B, 0x1B, 0x1C, 0x1C, 0x1D, 0x1D, 0x1E, 0x1E, 0x1F, 0x1F,
    0x20, 0x20, 0x21, 0x21, 0x22, 0x22, 0x23, 0x23, 0x24, 0x24, 0x25, 0x25, 0x26, 0x26, 0x27, 0x27,
    0x28, 0x28, 0x29, 0x29, 0x2A, 0x2A, 0x2B, 0x2B, 0x2C, 0x2C, 0x2D, 0x2D, 0x2E, 0x2E, 0x2F, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
};

// Further bits of a position + 1, by the high nibble of its first byte.
constexpr uint8_t d_len[16] = {2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7};

// The two-step table, so that a walk takes two bits per dependent load. For each pair of
// sibling nodes starting at s (s = son[n] of an internal node n) and two bits b1 b0:
//   grand[4 * s + 2 * b1 + b0] = son[son[s + b1] + b0]   when node s + b1 is internal,
//   grand[4 * s + 2 * b1 + b0] = son[s + b1] | Leafmark  when node s + b1 is a leaf
// (then only b1 is taken). Invariant: the entries of every pair in the tree agree with
// son[]; they are filled for the whole tree after it is built or rebuilt and mended at
// every exchange. Entries of indices that start no pair are unused.
constexpr uint16_t Leafmark = 0x8000;

// Fills the two entries of the pair at s for its node s + b1.
inline void fillgrand(Decoder& d, int s, int b1) {
  int x = d.son[s + b1];
  uint16_t* g = &d.grand[4 * s + 2 * b1];
  if (x >= Tsize) {
    g[0] = g[1] = static_cast<uint16_t>(x | Leafmark);
  } else {
    g[0] = d.son[x];
    g[1] = d.son[x + 1];
  }
}

// Fills the table for the whole tree.
void buildgrand(Decoder& d) {
  for (int n = 0; n < Tsize; ++n) {
    int s = d.son[n];
    if (s < Tsize) {
      fillgrand(d, s, 0);
      fillgrand(d, s, 1);
    }
  }
}

// Mends the entries that read son[x] of node x (not the root) after it changed: those of
// x as a child of its pair, and the one of x as a grandchild. The entries of a pair read
// only nodes below it, so those of a subtree that moved whole stay right.
inline void mendgrand(Decoder& d, int x) {
  int p = d.parent[x], q = d.son[p];
  fillgrand(d, q, x - q);
  if (p != Root) {
    int r = d.son[d.parent[p]];
    d.grand[4 * r + 2 * (p - r) + (x - q)] = d.son[x];
  }
}

}  // namespace

void init_decompress(Decoder& d, Input& in) {
  for (int s = 0; s < Nchar; ++s) {
    d.freq[s] = 1;
    d.son[s] = static_cast<uint16_t>(s + Tsize);
    d.parent[s + Tsize] = static_cast<uint16_t>(s);
  }
  for (int i = 0, n = Nchar; n <= Root; ++n, i += 2) {
    d.freq[n] = static_cast<uint16_t>(d.freq[i] + d.freq[i + 1]);
    d.son[n] = static_cast<uint16_t>(i);
    d.parent[i] = d.parent[i + 1] = static_cast<uint16_t>(n);
  }
  d.freq[Tsize] = 0xFFFF;
  d.parent[Root] = 0;
  buildgrand(d);
  memset(d.ring_buff, ' ', sizeof d.ring_buff);
  d.GBr = Ringsize - 60;
  d.GBstate = 0;
  d.GBi = d.GBj = d.GBk = 0;
  d.Bits = 0;
  d.Bitbuff = 0;
  in.Dec = &d;
  in.Advcomp = 0xFF;
}

namespace {

// Halves the leaf frequencies and builds the internal nodes anew, each after every node
// of equal frequency.
void rebuild(Decoder& d) {
  int j = 0;
  for (int i = 0; i < Tsize; ++i) {
    if (d.son[i] >= Tsize) {
      d.freq[j] = static_cast<uint16_t>((d.freq[i] + 1) >> 1);
      d.son[j] = d.son[i];
      ++j;
    }
  }
  for (int i = 0, n = Nchar; n < Tsize; i += 2, ++n) {
    unsigned f = d.freq[i] + d.freq[i + 1];
    d.freq[n] = static_cast<uint16_t>(f);
    int k = n - 1;
    while (f < d.freq[k]) --k;
    ++k;
    int moved = n - k;
    memmove(&d.freq[k + 1], &d.freq[k], sizeof d.freq[0] * moved);
    d.freq[k] = static_cast<uint16_t>(f);
    memmove(&d.son[k + 1], &d.son[k], sizeof d.son[0] * moved);
    d.son[k] = static_cast<uint16_t>(i);
  }
  for (int i = 0; i < Tsize; ++i) {
    int k = d.son[i];
    if (k >= Tsize)
      d.parent[k] = static_cast<uint16_t>(i);
    else
      d.parent[k] = d.parent[k + 1] = static_cast<uint16_t>(i);
  }
  buildgrand(d);
}

// Node c, whose count has just grown to k, changes places with node l (the last node of
// smaller count); returns l, the new place of c's subtree.
inline int exchange(Decoder& d, int c, int l, unsigned k) {
  d.freq[c] = d.freq[l];
  d.freq[l] = static_cast<uint16_t>(k);
  int i = d.son[c];
  d.parent[i] = static_cast<uint16_t>(l);
  if (i < Tsize) d.parent[i + 1] = static_cast<uint16_t>(l);
  int j = d.son[l];
  d.son[l] = static_cast<uint16_t>(i);
  d.parent[j] = static_cast<uint16_t>(c);
  if (j < Tsize) d.parent[j + 1] = static_cast<uint16_t>(c);
  d.son[c] = static_cast<uint16_t>(j);
  // Only son[c] and son[l] changed; the parent links of c and l themselves did not.
  mendgrand(d, c);
  mendgrand(d, l);
  return l;
}

// The node that node c, whose count has just grown to k, changes places with: the last
// node of count below k, searched from c + 1 on (freq[c + 1] < k is known). The counts are
// sorted and the sentinel freq[Tsize] stops the search.
inline int lastbelow(const Decoder& d, int c, unsigned k) {
  int p = c + 2;  // first node not yet known to count below k
#ifdef __SSE2__
  // Eight counts at a time while they lie within freq[]: a lane whose count is k or more
  // gives k - count = 0 in unsigned saturated arithmetic (k is at most 0x8000).
  const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
  for (; p + 8 <= Tsize + 1; p += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&d.freq[p]));
    int atleast = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(kk, v), _mm_setzero_si128()));
    if (atleast) return p + (__builtin_ctz(static_cast<unsigned>(atleast)) >> 1) - 1;
  }
#endif
  while (k > d.freq[p]) ++p;
  return p - 1;
}

// Counts node c and its ancestors, c's parent first; a node whose count outgrows its right
// neighbours changes places with the last node of smaller count, keeping the order sorted.
void countup(Decoder& d, int c) {
  do {
    unsigned k = ++d.freq[c];
    if (k > d.freq[c + 1]) c = exchange(d, c, lastbelow(d, c, k), k);
    c = d.parent[c];
  } while (c != 0);
}

// update for the symbol whose walk from the root has just been taken: path[0] is the
// root, path[depth] the node of the leaf. The path gives each parent without a lookup for
// as long as the nodes counted stay below it: a node that changes places within the same
// parent (most often with its sibling) keeps it. Once a node moves under another parent,
// the parent links are followed from there. (An exchange never touches the parent links
// of the path above: they are not children of either node exchanged.)
void updatepath(Decoder& d, const uint16_t* path, int depth) {
  if (d.freq[Root] == Maxfreq) return update(d, d.son[path[depth]] - Tsize);
  for (;;) {
    int c = path[depth];
    unsigned k = ++d.freq[c];
    if (k > d.freq[c + 1]) {
      int up = d.parent[exchange(d, c, lastbelow(d, c, k), k)];
      if (up != path[depth - 1]) return countup(d, up);  // the root never moves: depth > 0
    }
    if (depth == 0) return;
    --depth;
  }
}

}  // namespace

void update(Decoder& d, int symbol) {
  if (d.freq[Root] == Maxfreq) rebuild(d);
  countup(d, d.parent[symbol + Tsize]);
}

namespace {

// The bit reader's fast path, taken while at least 8 bytes of the input are readable: the
// next 64 bits of the stream (the bits held, then the readable bytes) sit in one word,
// and afterwards exactly the bytes whose bits were used are taken, leaving Bitbuff and
// Bits as the bit-by-bit reader would. Near the end of the readable bytes, and so at the
// end of the input, the bit-by-bit reader runs instead.
constexpr uint32_t Peekbytes = 8;  // readable bytes the fast path needs

inline bool canpeek(const Input& in) { return static_cast<size_t>(in.end - in.p) >= Peekbytes; }

// The next 64 bits, first bit in bit 63.
inline uint64_t peekbits(const Decoder& d, const Input& in) {
  uint64_t v;
  memcpy(&v, in.p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return uint64_t{d.Bitbuff} << 48 | v >> d.Bits;
}

// Consumes `used` bits of what peekbits showed; rest is that word shifted left by used.
inline void takebits(Decoder& d, Input& in, unsigned used, uint64_t rest) {
  if (used <= static_cast<unsigned>(d.Bits)) {
    d.Bits -= static_cast<int>(used);
  } else {
    unsigned more = used - static_cast<unsigned>(d.Bits), bytes = (more + 7) >> 3;
    in.p += bytes;
    d.Bits = static_cast<int>(bytes * 8 - more);
  }
  d.Bitbuff = static_cast<uint16_t>(rest >> 48 & 0xFFFF0000u >> d.Bits);
}

uint16_t GetChar(Input& in) {
  int c = readbyte(in);
  if (c < 0) {
    in.Eof = 0xFF;
    return 0xFFFF;
  }
  return static_cast<uint16_t>(c);
}

int GetBit(Decoder& d, Input& in) {
  if (d.Bits == 0) {
    d.Bitbuff = static_cast<uint16_t>(d.Bitbuff | GetChar(in) << 8);
    d.Bits = 8;
  }
  int bit = d.Bitbuff >> 15;
  d.Bitbuff = static_cast<uint16_t>(d.Bitbuff << 1);
  --d.Bits;
  return bit;
}

int GetByte(Decoder& d, Input& in) {
  if (d.Bits < 8)
    d.Bitbuff = static_cast<uint16_t>(d.Bitbuff | GetChar(in) << (8 - d.Bits));
  else
    d.Bits -= 8;
  int byte = d.Bitbuff >> 8;
  d.Bitbuff = static_cast<uint16_t>(d.Bitbuff << 8);
  return byte;
}

// The walk ends at a leaf whatever the bits, so it is bounded also past the end of the
// input; a symbol cut by the end of the input is not counted into the tree. The first 48
// steps come from the fast path when it can be taken (a deeper walk goes on bit by bit).
// The nodes passed are kept for the update; a walk deeper than Maxpath updates through
// the parent links alone.
inline int decodechar(Decoder& d, Input& in) {
  constexpr int Maxpath = 64;  // nodes of a walk kept for the update
  uint16_t path[Maxpath];
  int depth = 0, node = Root, s = d.son[Root];
  path[0] = Root;
  if (canpeek(in)) {
    uint64_t w = peekbits(d, in);
    // Two levels per step through grand[], four steps at a time, so that the bound on
    // the bits used is tested once per eight (here depth counts the bits used: 47 + 8 =
    // 55 of the 64 in w at most). The nodes passed for the path come from son[], off the
    // chain of dependent loads.
    while (s < Tsize && depth < 48) {
      for (int step = 0; step < 4; ++step) {
        unsigned two = static_cast<unsigned>(w >> 62);
        unsigned g = d.grand[4 * s + static_cast<int>(two)];
        node = s + static_cast<int>(two >> 1);
        path[++depth] = static_cast<uint16_t>(node);
        if (g >= Tsize) {      // the walk ends at a leaf in this step
          if (g & Leafmark) {  // after one bit
            s = static_cast<int>(g & ~unsigned{Leafmark});
            w <<= 1;
          } else {
            node = d.son[node] + static_cast<int>(two & 1);
            path[++depth] = static_cast<uint16_t>(node);
            s = static_cast<int>(g);
            w <<= 2;
          }
          break;
        }
        node = d.son[node] + static_cast<int>(two & 1);
        path[++depth] = static_cast<uint16_t>(node);
        w <<= 2;
        s = static_cast<int>(g);
      }
    }
    takebits(d, in, static_cast<unsigned>(depth), w);
  }
  while (s < Tsize) {
    node = s + GetBit(d, in);
    if (depth < Maxpath - 1) path[++depth] = static_cast<uint16_t>(node);
    s = d.son[node];
  }
  s -= Tsize;
  if (!in.Eof) {
    if (path[depth] == node)  // the whole walk was kept
      updatepath(d, path, depth);
    else
      update(d, s);
  }
  return s;
}

inline int decodeposition(Decoder& d, Input& in) {
  if (canpeek(in)) {
    uint64_t w = peekbits(d, in);
    unsigned first = static_cast<unsigned>(w >> 56), n = d_len[first >> 4] - 1u;
    unsigned low = static_cast<unsigned>(w >> (56 - n)) & 0x3F;
    takebits(d, in, 8 + n, w << (8 + n));
    return d_code[first] << 6 | static_cast<int>(low);
  }
  int i = GetByte(d, in);
  int upper = d_code[i];
  int n = d_len[i >> 4] - 1;
  while (n--) i = i << 1 | GetBit(d, in);
  return upper << 6 | (i & 0x3F);
}

// The byte producer: up to len bytes into buf, as many calls of it would deliver them; fewer when
// the end of the input cuts a symbol (Eof is then set). The rest of a match goes out in one piece;
// every byte is still written into the ring before the next is read, so a match that
// runs into itself repeats its bytes.
uint32_t produce(Decoder& d, Input& in, uint8_t* buf, uint32_t len) {
  uint32_t done = 0;
  while (done < len) {
    if (d.GBstate != 0 && d.GBk < d.GBj) {
      uint32_t k = static_cast<uint32_t>(d.GBj - d.GBk);
      if (k > len - done) k = len - done;
      int from = (d.GBi + d.GBk) & (Ringsize - 1), to = d.GBr;
      uint32_t m = 0;
      // Eight bytes at a time while neither end wraps around the ring, reading from `back`
      // bytes behind the one being written: then every byte read was written before the word
      // it is in, or is not written by this match at all. A source at or ahead of the bytes
      // written (4096 back, or older) or eight and more behind them is read where it lies. A source
      // closer behind repeats with a period of its distance: the first bytes are written
      // one at a time until a whole number of periods of eight bytes or more is, and the
      // rest is read that many bytes back.
      if (from + static_cast<int>(k) <= Ringsize && to + static_cast<int>(k) <= Ringsize) {
        uint32_t back = from >= to ? Ringsize : static_cast<uint32_t>(to - from);
        if (back < 8) {
          uint32_t period = back;
          back = (8 + period - 1) / period * period;
          for (; m < k && m < back; ++m) {
            uint8_t c = d.ring_buff[from + static_cast<int>(m)];
            d.ring_buff[to + static_cast<int>(m)] = c;
            buf[done + m] = c;
          }
        }
        uint8_t* dst = d.ring_buff + to;
        const uint8_t* src = back == Ringsize ? d.ring_buff + from : dst - back;
        for (; m + 8 <= k; m += 8) {
          uint8_t word[8];
          memcpy(word, src + m, 8);
          memcpy(dst + m, word, 8);
          memcpy(buf + done + m, word, 8);
        }
      }
      for (; m < k; ++m) {
        uint8_t c = d.ring_buff[(from + static_cast<int>(m)) & (Ringsize - 1)];
        d.ring_buff[(to + static_cast<int>(m)) & (Ringsize - 1)] = c;
        buf[done + m] = c;
      }
      d.GBk += static_cast<int32_t>(k);
      d.GBr = (to + static_cast<int>(k)) & (Ringsize - 1);
      done += k;
      continue;
    }
    d.GBstate = 0;
    int s = decodechar(d, in);
    if (in.Eof) break;
    if (s < 256) {
      d.ring_buff[d.GBr] = static_cast<uint8_t>(s);
      d.GBr = (d.GBr + 1) & (Ringsize - 1);
      buf[done++] = static_cast<uint8_t>(s);
      continue;
    }
    d.GBstate = 0xFF;
    int p = decodeposition(d, in);
    if (in.Eof) break;
    d.GBj = s - 253;
    d.GBi = (d.GBr - p - 1) & (Ringsize - 1);
    d.GBk = 0;
  }
  return done;
}

}  // namespace

int decodebyte(Decoder& d, Input& in) {
  if (d.GBstate != 0 && d.GBk < d.GBj) {  // the next byte of a match, without the loop
    uint8_t c = d.ring_buff[(d.GBi + d.GBk) & (Ringsize - 1)];
    d.ring_buff[d.GBr] = c;
    d.GBr = (d.GBr + 1) & (Ringsize - 1);
    ++d.GBk;
    return c;
  }
  uint8_t c;
  return produce(d, in, &c, 1) ? c : -1;
}

uint32_t decodebytes(Decoder& d, Input& in, uint8_t* buf, uint32_t len) {
  if (len == 0) return 0;  // no call made, nothing counted
  if (in.Eof) {
    countcalls(in, 1);
    return 0;
  }
  uint32_t done = produce(d, in, buf, len);
  countcalls(in, done < len ? done + 1 : len);
  return done;
}

}  // namespace kestrel
