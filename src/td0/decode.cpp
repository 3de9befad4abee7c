// The advanced-compression decoder: LZSS over a 4096-byte ring, literals and match
// lengths on one adaptive Huffman tree, match positions on a fixed prefix code.
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "kestrel.h"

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

const uint8_t d_code[256] = {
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

const uint8_t d_len[16] = {2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7};

namespace {

// The two-step table, so that a walk takes two bits per dependent load. For each pair of
// sibling nodes starting at s (s = son[n] of an internal node n) and two bits b1 b0:
//   grand[4 * s + 2 * b1 + b0] = son[son[s + b1] + b0]   when node s + b1 is internal,
//   grand[4 * s + 2 * b1 + b0] = son[s + b1] | Leafmark  when node s + b1 is a leaf
// (then only b1 is taken). Invariant: the entries of every pair in the tree agree with
// son[]; they are filled for the whole tree after it is built or rebuilt and mended at
// every exchange. Entries of indices that start no pair are unused.
constexpr uint16_t Leafmark = 0x8000;
uint16_t grand[4 * Tsize];

// Fills the two entries of the pair at s for its node s + b1.
inline void fillgrand(int s, int b1) {
  int x = son[s + b1];
  uint16_t* g = &grand[4 * s + 2 * b1];
  if (x >= Tsize) {
    g[0] = g[1] = static_cast<uint16_t>(x | Leafmark);
  } else {
    g[0] = son[x];
    g[1] = son[x + 1];
  }
}

// Fills the table for the whole tree.
void buildgrand() {
  for (int n = 0; n < Tsize; ++n) {
    int s = son[n];
    if (s < Tsize) {
      fillgrand(s, 0);
      fillgrand(s, 1);
    }
  }
}

// Mends the entries that read son[x] of node x (not the root) after it changed: those of
// x as a child of its pair, and the one of x as a grandchild. The entries of a pair read
// only nodes below it, so those of a subtree that moved whole stay right.
inline void mendgrand(int x) {
  int p = parent[x], q = son[p];
  fillgrand(q, x - q);
  if (p != Root) {
    int r = son[parent[p]];
    grand[4 * r + 2 * (p - r) + (x - q)] = son[x];
  }
}

}  // namespace

void init_decompress() {
  for (int s = 0; s < Nchar; ++s) {
    freq[s] = 1;
    son[s] = static_cast<uint16_t>(s + Tsize);
    parent[s + Tsize] = static_cast<uint16_t>(s);
  }
  for (int i = 0, n = Nchar; n <= Root; ++n, i += 2) {
    freq[n] = static_cast<uint16_t>(freq[i] + freq[i + 1]);
    son[n] = static_cast<uint16_t>(i);
    parent[i] = parent[i + 1] = static_cast<uint16_t>(n);
  }
  freq[Tsize] = 0xFFFF;
  parent[Root] = 0;
  buildgrand();
  memset(ring_buff, ' ', sizeof ring_buff);
  GBr = Ringsize - 60;
  Bits = 0;
  Bitbuff = 0;
  Advcomp = 0xFF;
}

namespace {

// Halves the leaf frequencies and builds the internal nodes anew, each after every node
// of equal frequency.
void rebuild() {
  int j = 0;
  for (int i = 0; i < Tsize; ++i) {
    if (son[i] >= Tsize) {
      freq[j] = static_cast<uint16_t>((freq[i] + 1) >> 1);
      son[j] = son[i];
      ++j;
    }
  }
  for (int i = 0, n = Nchar; n < Tsize; i += 2, ++n) {
    unsigned f = freq[i] + freq[i + 1];
    freq[n] = static_cast<uint16_t>(f);
    int k = n - 1;
    while (f < freq[k]) --k;
    ++k;
    int moved = n - k;
    memmove(&freq[k + 1], &freq[k], sizeof freq[0] * moved);
    freq[k] = static_cast<uint16_t>(f);
    memmove(&son[k + 1], &son[k], sizeof son[0] * moved);
    son[k] = static_cast<uint16_t>(i);
  }
  for (int i = 0; i < Tsize; ++i) {
    int k = son[i];
    if (k >= Tsize)
      parent[k] = static_cast<uint16_t>(i);
    else
      parent[k] = parent[k + 1] = static_cast<uint16_t>(i);
  }
  buildgrand();
}

}  // namespace

namespace {

// Node c, whose count has just grown to k, changes places with node l (the last node of
// smaller count); returns l, the new place of c's subtree.
inline int exchange(int c, int l, unsigned k) {
  freq[c] = freq[l];
  freq[l] = static_cast<uint16_t>(k);
  int i = son[c];
  parent[i] = static_cast<uint16_t>(l);
  if (i < Tsize) parent[i + 1] = static_cast<uint16_t>(l);
  int j = son[l];
  son[l] = static_cast<uint16_t>(i);
  parent[j] = static_cast<uint16_t>(c);
  if (j < Tsize) parent[j + 1] = static_cast<uint16_t>(c);
  son[c] = static_cast<uint16_t>(j);
  // Only son[c] and son[l] changed; the parent links of c and l themselves did not.
  mendgrand(c);
  mendgrand(l);
  return l;
}

// The node that node c, whose count has just grown to k, changes places with: the last
// node of count below k, searched from c + 1 on (freq[c + 1] < k is known). The counts are
// sorted and the sentinel freq[Tsize] stops the search.
inline int lastbelow(int c, unsigned k) {
  int p = c + 2;  // first node not yet known to count below k
#ifdef __SSE2__
  // Eight counts at a time while they lie within freq[]: a lane whose count is k or more
  // gives k - count = 0 in unsigned saturated arithmetic (k is at most 0x8000).
  const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
  for (; p + 8 <= Tsize + 1; p += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&freq[p]));
    int atleast = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(kk, v), _mm_setzero_si128()));
    if (atleast) return p + (__builtin_ctz(static_cast<unsigned>(atleast)) >> 1) - 1;
  }
#endif
  while (k > freq[p]) ++p;
  return p - 1;
}

// Counts node c and its ancestors, c's parent first; a node whose count outgrows its right
// neighbours changes places with the last node of smaller count, keeping the order sorted.
void countup(int c) {
  do {
    unsigned k = ++freq[c];
    if (k > freq[c + 1]) c = exchange(c, lastbelow(c, k), k);
    c = parent[c];
  } while (c != 0);
}

// update for the symbol whose walk from the root has just been taken: path[0] is the
// root, path[depth] the node of the leaf. The path gives each parent without a lookup for
// as long as the nodes counted stay below it: a node that changes places within the same
// parent (most often with its sibling) keeps it. Once a node moves under another parent,
// the parent links are followed from there. (An exchange never touches the parent links
// of the path above: they are not children of either node exchanged.)
void updatepath(const uint16_t* path, int depth) {
  if (freq[Root] == Maxfreq) return update(son[path[depth]] - Tsize);
  for (;;) {
    int c = path[depth];
    unsigned k = ++freq[c];
    if (k > freq[c + 1]) {
      int up = parent[exchange(c, lastbelow(c, k), k)];
      if (up != path[depth - 1]) return countup(up);  // the root never moves: depth > 0
    }
    if (depth == 0) return;
    --depth;
  }
}

}  // namespace

// Adds one occurrence of a symbol.
void update(int symbol) {
  if (freq[Root] == Maxfreq) rebuild();
  countup(parent[symbol + Tsize]);
}

namespace {

// The bit reader's fast path, taken while at least 8 bytes of the file are read ahead:
// the next 64 bits of the stream (the bits held, then the read-ahead) sit in one word,
// and afterwards exactly the bytes whose bits were used are taken, leaving Bitbuff and
// Bits as the bit-by-bit reader would. Near the end of the read-ahead, and so at the end
// of the file, the bit-by-bit reader runs instead.
constexpr uint32_t Peekbytes = 8;  // bytes of read-ahead the fast path needs

inline bool canpeek() { return Iend - Ipos >= Peekbytes; }

// The next 64 bits, first bit in bit 63.
inline uint64_t peekbits() {
  uint64_t v;
  memcpy(&v, Ibuf + Ipos, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return uint64_t{Bitbuff} << 48 | v >> Bits;
}

// Consumes `used` bits of what peekbits showed; rest is that word shifted left by used.
inline void takebits(unsigned used, uint64_t rest) {
  if (used <= static_cast<unsigned>(Bits)) {
    Bits -= static_cast<int>(used);
  } else {
    unsigned more = used - static_cast<unsigned>(Bits), bytes = (more + 7) >> 3;
    Ipos += bytes;
    Bits = static_cast<int>(bytes * 8 - more);
  }
  Bitbuff = static_cast<uint16_t>(rest >> 48 & 0xFFFF0000u >> Bits);
}

}  // namespace

uint16_t GetChar() {
  int c = readbyte();
  if (c < 0) {
    Eof = 0xFF;
    return 0xFFFF;
  }
  return static_cast<uint16_t>(c);
}

int GetBit() {
  if (Bits == 0) {
    Bitbuff = static_cast<uint16_t>(Bitbuff | GetChar() << 8);
    Bits = 8;
  }
  int bit = Bitbuff >> 15;
  Bitbuff = static_cast<uint16_t>(Bitbuff << 1);
  --Bits;
  return bit;
}

int GetByte() {
  if (Bits < 8)
    Bitbuff = static_cast<uint16_t>(Bitbuff | GetChar() << (8 - Bits));
  else
    Bits -= 8;
  int byte = Bitbuff >> 8;
  Bitbuff = static_cast<uint16_t>(Bitbuff << 8);
  return byte;
}

// The walk ends at a leaf whatever the bits, so it is bounded also past the end of the
// file; a symbol cut by the end of the file is not counted into the tree. The first 48
// steps come from the fast path when it can be taken (a deeper walk goes on bit by bit).
// The nodes passed are kept for the update; a walk deeper than Maxpath updates through
// the parent links alone.
namespace {

inline int decodechar() {
  constexpr int Maxpath = 64;  // nodes of a walk kept for the update
  uint16_t path[Maxpath];
  int depth = 0, node = Root, s = son[Root];
  path[0] = Root;
  if (canpeek()) {
    uint64_t w = peekbits();
    // Two levels per step through grand[], four steps at a time, so that the bound on
    // the bits used is tested once per eight (here depth counts the bits used: 47 + 8 =
    // 55 of the 64 in w at most). The nodes passed for the path come from son[], off the
    // chain of dependent loads.
    while (s < Tsize && depth < 48) {
      for (int step = 0; step < 4; ++step) {
        unsigned two = static_cast<unsigned>(w >> 62);
        unsigned g = grand[4 * s + static_cast<int>(two)];
        node = s + static_cast<int>(two >> 1);
        path[++depth] = static_cast<uint16_t>(node);
        if (g >= Tsize) {      // the walk ends at a leaf in this step
          if (g & Leafmark) {  // after one bit
            s = static_cast<int>(g & ~unsigned{Leafmark});
            w <<= 1;
          } else {
            node = son[node] + static_cast<int>(two & 1);
            path[++depth] = static_cast<uint16_t>(node);
            s = static_cast<int>(g);
            w <<= 2;
          }
          break;
        }
        node = son[node] + static_cast<int>(two & 1);
        path[++depth] = static_cast<uint16_t>(node);
        w <<= 2;
        s = static_cast<int>(g);
      }
    }
    takebits(static_cast<unsigned>(depth), w);
  }
  while (s < Tsize) {
    node = s + GetBit();
    if (depth < Maxpath - 1) path[++depth] = static_cast<uint16_t>(node);
    s = son[node];
  }
  s -= Tsize;
  if (!Eof) {
    if (path[depth] == node)  // the whole walk was kept
      updatepath(path, depth);
    else
      update(s);
  }
  return s;
}

}  // namespace

int DecodeChar() { return decodechar(); }

namespace {

inline int decodeposition() {
  if (canpeek()) {
    uint64_t w = peekbits();
    unsigned first = static_cast<unsigned>(w >> 56), n = d_len[first >> 4] - 1u;
    unsigned low = static_cast<unsigned>(w >> (56 - n)) & 0x3F;
    takebits(8 + n, w << (8 + n));
    return d_code[first] << 6 | static_cast<int>(low);
  }
  int i = GetByte();
  int upper = d_code[i];
  int n = d_len[i >> 4] - 1;
  while (n--) i = i << 1 | GetBit();
  return upper << 6 | (i & 0x3F);
}

}  // namespace

int DecodePosition() { return decodeposition(); }

namespace {

// The byte producer: up to len bytes into buf, as many calls of it would deliver them;
// fewer when the end of the file cuts a symbol (Eof is then set). The rest of a match goes
// out in one piece; every byte is still written into the ring before the next is read, so
// a match that runs into itself repeats its bytes.
uint32_t produce(uint8_t* buf, uint32_t len) {
  uint32_t done = 0;
  while (done < len) {
    if (GBstate != 0 && GBk < GBj) {
      uint32_t k = static_cast<uint32_t>(GBj - GBk);
      if (k > len - done) k = len - done;
      int from = GBi + GBk, to = GBr;
      for (uint32_t m = 0; m < k; ++m) {
        uint8_t c = ring_buff[(from + static_cast<int>(m)) & (Ringsize - 1)];
        ring_buff[to] = c;
        to = (to + 1) & (Ringsize - 1);
        buf[done + m] = c;
      }
      GBk += static_cast<int32_t>(k);
      GBr = to;
      done += k;
      continue;
    }
    GBstate = 0;
    int s = decodechar();
    if (Eof) break;
    if (s < 256) {
      ring_buff[GBr] = static_cast<uint8_t>(s);
      GBr = (GBr + 1) & (Ringsize - 1);
      buf[done++] = static_cast<uint8_t>(s);
      continue;
    }
    GBstate = 0xFF;
    int p = decodeposition();
    if (Eof) break;
    GBj = s - 253;
    GBi = (GBr - p - 1) & (Ringsize - 1);
    GBk = 0;
  }
  return done;
}

}  // namespace

int decodebyte() {
  uint8_t c;
  return produce(&c, 1) ? c : -1;
}

uint32_t decodebytes(uint8_t* buf, uint32_t len) {
  if (len == 0) return 0;  // no call made, nothing counted
  if (Eof) {
    countcalls(1);
    return 0;
  }
  uint32_t done = produce(buf, len);
  countcalls(done < len ? done + 1 : len);
  return done;
}
