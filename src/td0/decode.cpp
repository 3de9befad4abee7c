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
// Byte producer states (copying):
//   false  waiting for a new symbol: a literal is returned at once, a match length
//          switches to copying after its position has been read;
//   true   copying a match: matchdone of matchlength bytes delivered from ring position
//          matchfrom on; when matchdone reaches matchlength the next call decodes a new
//          symbol.
//   waiting --literal--> waiting;  waiting --match--> copying --all delivered--> waiting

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

// The tree. Nodes are named by their place in freq[]/son[], which is kept sorted by count;
// an exchange swaps what two places hold (their subtrees) and keeps the places. A leaf's
// son[] value is Leafcode + 2 * symbol, so that every son[] value has two parent[] slots
// and an exchange writes both without asking whether it moves a leaf.
constexpr unsigned Leafcode = Tsize;
inline bool isleaf(unsigned s) { return s >= Leafcode; }

// The top of the walk: top[b] is the node that the 8 bits b reach from the root, or the
// leaf they reach before, as node << 4 | the bits used (1 to 8). It reads only the places
// less than 8 deep: an exchange touches it only when one of its two places is (depth[]),
// and then it is mended for the subtrees that moved.
constexpr int Topbits = 8;

// The bits that lead from the root to node x, depth of them, the first highest.
unsigned prefixof(const Decoder& d, unsigned x, int depth) {
  unsigned p = 0;
  for (int b = 0; b < depth; ++b) {
    unsigned up = d.parent[x];
    p |= (x - d.son[up]) << b;
    x = up;
  }
  return p;
}

// Sets depth[] and the top entries of the subtree at node x, which lies `depth` deep behind
// the bits `prefix`: entries down to depth 8, depths also of the nodes less than `limit`
// deep (those that were less than 8 deep before their subtree moved down).
void filltop(Decoder& d, unsigned x, int depth, unsigned prefix, int limit) {
  d.depth[x] = static_cast<uint8_t>(depth < Topbits ? depth : Topbits);
  unsigned s = d.son[x];
  if (depth <= Topbits && (isleaf(s) || depth == Topbits)) {
    unsigned n = 1u << (Topbits - depth), first = prefix << (Topbits - depth);
    auto e = static_cast<uint16_t>(x << 4 | static_cast<unsigned>(depth));
    for (unsigned i = 0; i < n; ++i) d.top[first + i] = e;
  }
  if (!isleaf(s) && (depth < Topbits || depth + 1 < limit)) {
    filltop(d, s, depth + 1, prefix << 1, limit);
    filltop(d, s + 1, depth + 1, prefix << 1 | 1, limit);
  }
}

// Marks the nodes of the subtree at x down to `levels` levels below it as 8 and more deep.
void markdeep(Decoder& d, unsigned x, int levels) {
  d.depth[x] = Topbits;
  unsigned s = d.son[x];
  if (levels > 1 && !isleaf(s)) {
    markdeep(d, s, levels - 1);
    markdeep(d, s + 1, levels - 1);
  }
}

// The whole table and every depth, after the tree was built or rebuilt.
void buildtop(Decoder& d) {
  memset(d.depth, Topbits, sizeof d.depth);
  filltop(d, Root, 0, 0, 0);
}

// Mends the table after places c and l exchanged their subtrees, one of them less than 8
// deep. At equal depths the two ranges of entries change places (an entry of a leaf names
// its place: it is pointed at the other); otherwise each subtree is walked where it went.
// Rare, and kept out of the byte producer as rebuild is: inlined there, they left the
// browser's compiler more values to hold through the producer's loop, and it spilled the
// count loop's to the stack on every step (the page measured 4 to 5 % slower; the program
// the same).
__attribute__((noinline)) void retop(Decoder& d, unsigned c, unsigned l) {
  int dc = d.depth[c], dl = d.depth[l];
  if (dc == dl) {
    unsigned n = 1u << (Topbits - dc);
    uint16_t* a = &d.top[prefixof(d, c, dc) << (Topbits - dc)];
    uint16_t* b = &d.top[prefixof(d, l, dl) << (Topbits - dl)];
    auto ec = static_cast<uint16_t>(c << 4 | static_cast<unsigned>(dc));
    auto el = static_cast<uint16_t>(l << 4 | static_cast<unsigned>(dl));
    for (unsigned i = 0; i < n; ++i) {
      uint16_t x = a[i], y = b[i];
      a[i] = y == el ? ec : y;
      b[i] = x == ec ? el : x;
    }
    return;
  }
  // Place c now holds what was dl deep, place l what was dc deep.
  if (dc < Topbits)
    filltop(d, c, dc, prefixof(d, c, dc), dc - dl + Topbits);
  else
    markdeep(d, c, Topbits - dl);
  if (dl < Topbits)
    filltop(d, l, dl, prefixof(d, l, dl), dl - dc + Topbits);
  else
    markdeep(d, l, Topbits - dc);
}

void settree(Decoder& d) {
  memset(d.freq + Tsize, 0xFF, sizeof d.freq - Tsize * sizeof d.freq[0]);
  for (unsigned i = 0; i < Tsize; ++i)
    d.parent[d.son[i]] = d.parent[d.son[i] + 1] = static_cast<uint16_t>(i);
  d.parent[Root] = 0;
  buildtop(d);
}

}  // namespace

void init_decompress(Decoder& d, Input& in) {
  for (unsigned s = 0; s < Nchar; ++s) {
    d.freq[s] = 1;
    d.son[s] = static_cast<uint16_t>(Leafcode + 2 * s);
  }
  for (unsigned i = 0, n = Nchar; n <= Root; ++n, i += 2) {
    d.freq[n] = static_cast<uint16_t>(d.freq[i] + d.freq[i + 1]);
    d.son[n] = static_cast<uint16_t>(i);
  }
  settree(d);
  memset(d.ring_buff, ' ', sizeof d.ring_buff);
  d.writepos = Ringsize - 60;
  d.copying = false;
  d.matchfrom = d.matchlength = d.matchdone = 0;
  d.Bits = 0;
  d.Bitbuff = 0;
  in.Dec = &d;
  in.compressed = true;
}

namespace {

// Halves the leaf counts and builds the internal nodes anew. Each new node goes after every
// node of its count or less: the halved leaves are sorted, and the new nodes come in
// order of count (each joins the two smallest left), so the new order is the merge of the
// two, a leaf before a new node of equal count, and a new node joins the places 2n and
// 2n + 1 as they are filled. Kept out of line (see retop).
__attribute__((noinline)) void rebuild(Decoder& d) {
  uint16_t lf[Nchar], ls[Nchar];
  unsigned nl = 0;
  for (unsigned i = 0; i < Tsize; ++i) {
    if (isleaf(d.son[i])) {
      lf[nl] = static_cast<uint16_t>((d.freq[i] + 1) >> 1);
      ls[nl++] = d.son[i];
    }
  }
  unsigned li = 0, made = 0, next = 0;  // leaves placed, new nodes made, new nodes placed
  uint16_t nf[Tsize - Nchar];           // counts of the new nodes made
  for (unsigned o = 0; o < Tsize; ++o) {
    // A new node can be made once both of its children have places.
    for (; made < Tsize - Nchar && 2 * made + 1 < o; ++made) {
      const uint16_t* pair = &d.freq[size_t{2} * made];
      nf[made] = static_cast<uint16_t>(pair[0] + pair[1]);
    }
    if (li < Nchar && (next == made || lf[li] <= nf[next])) {
      d.freq[o] = lf[li];
      d.son[o] = ls[li++];
    } else {
      d.freq[o] = nf[next];
      d.son[o] = static_cast<uint16_t>(2 * next++);
    }
  }
  settree(d);
}

// Places c and l exchange their subtrees; returns l.
inline size_t exchange(Decoder& d, size_t c, size_t l) {
  size_t i = d.son[c], j = d.son[l];
  d.parent[i] = d.parent[i + 1] = static_cast<uint16_t>(l);
  d.parent[j] = d.parent[j + 1] = static_cast<uint16_t>(c);
  d.son[c] = static_cast<uint16_t>(j);
  d.son[l] = static_cast<uint16_t>(i);
  if (d.depth[c] < Topbits || d.depth[l] < Topbits)
    retop(d, static_cast<unsigned>(c), static_cast<unsigned>(l));
  return l;
}

// The last place of count f from c + 1 on, where freq[c + 1] is f: the counts are sorted
// and the sentinels stop the search.
inline size_t lastequal(const Decoder& d, size_t c, unsigned f) {
  size_t p = c + 2;  // first place not yet known to count f
#ifdef __SSE2__
  // Sixteen counts at a time: a count above f leaves a lane of count - f above 0 in
  // unsigned saturated arithmetic. The sentinels reach 16 places past the last node.
  const __m128i ff = _mm_set1_epi16(static_cast<short>(f));
  const __m128i zero = _mm_setzero_si128();
  for (;; p += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&d.freq[p]));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&d.freq[p + 8]));
    __m128i ea = _mm_cmpeq_epi16(_mm_subs_epu16(a, ff), zero);
    __m128i eb = _mm_cmpeq_epi16(_mm_subs_epu16(b, ff), zero);
    unsigned above = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ea, eb))) & 0xFFFF;
    if (above) return p + static_cast<size_t>(__builtin_ctz(above)) - 1;
  }
#else
  while (d.freq[p] <= f) ++p;
  return p - 1;
#endif
}

// Counts the leaf at place c and its ancestors, the root last. A place whose count equals
// its right neighbour's would outgrow it: first it exchanges its subtree with the last
// place of its count, and that place is counted instead. The root never moves.
inline void countup(Decoder& d, size_t c) {
  do {
    unsigned f = d.freq[c];
    if (f == d.freq[c + 1]) c = exchange(d, c, lastequal(d, c, f));
    d.freq[c] = static_cast<uint16_t>(f + 1);
    c = d.parent[c];
  } while (c != Root);
  ++d.freq[Root];
}

}  // namespace

namespace {

// The bit reader's window, which the byte producer keeps while it runs: the bits held
// (Bitbuff, Bits), then whole bytes taken ahead from the readable bytes, first bit in bit
// 63; n counts them. It is closed before the bit-by-bit reader runs and when the producer
// returns: the bytes none of whose bits were used go back, and the bits left of a byte
// partly used become Bitbuff and Bits, as the bit-by-bit reader would have left them. It
// takes bytes only while 8 are readable (before the end of the block or the next progress
// mark); near there, and so at the end of the input, the bit-by-bit reader runs instead.
struct Window {
  uint64_t w;  // the bits, first in bit 63; below the n bits, bits of the next bytes or 0
  unsigned n;  // bits in the window
};

inline Window openwindow(const Decoder& d) {
  return {uint64_t{d.Bitbuff} << 48, static_cast<unsigned>(d.Bits)};
}

inline void closewindow(Decoder& d, Input& in, const Window& b) {
  in.p -= b.n >> 3;
  d.Bits = static_cast<int>(b.n & 7);
  d.Bitbuff = static_cast<uint16_t>(b.w >> 48 & 0xFFFF0000u >> d.Bits);
}

// Tops the window up to 56 bits or more; false when fewer than 8 bytes are readable.
inline bool fillwindow(Window& b, Input& in) {
  if (static_cast<size_t>(in.end - in.p) < 8) return false;
  uint64_t v;
  memcpy(&v, in.p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  b.w |= v >> b.n;
  unsigned take = (63 - b.n) >> 3;
  in.p += take;
  b.n += take * 8;
  return true;
}

uint16_t GetChar(Input& in) {
  int c = readbyte(in);
  if (c < 0) {
    in.Eof = true;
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
// input; a symbol cut by the end of the input is not counted into the tree. The fast path
// takes the first 8 bits from the top table and the rest from the window, topped up when
// it holds fewer than Walkbits; a walk deeper than the window (the counts keep a tree far
// less deep) would go on bit by bit, as the whole walk does near the end of the readable
// bytes.
constexpr unsigned Walkbits = 32;

inline int decodechar(Decoder& d, Input& in, Window& b) {
  size_t node;
  unsigned s;
  if (b.n >= Walkbits || fillwindow(b, in)) {
    unsigned e = d.top[b.w >> (64 - Topbits)], used = e & 15;
    node = e >> 4;
    s = d.son[node];
    while (!isleaf(s) && used < b.n) {
      node = s + static_cast<unsigned>(b.w << used >> 63);
      ++used;
      s = d.son[node];
    }
    b.w <<= used;
    b.n -= used;
  } else {
    node = Root;
    s = d.son[Root];
  }
  if (!isleaf(s)) {
    closewindow(d, in, b);
    do {
      node = s + static_cast<unsigned>(GetBit(d, in));
      s = d.son[node];
    } while (!isleaf(s));
    b = openwindow(d);
  }
  if (!in.Eof) {
    if (d.freq[Root] == Maxfreq) {
      rebuild(d);
      node = d.parent[s];
    }
    countup(d, node);
  }
  return static_cast<int>((s - Leafcode) >> 1);
}

inline int decodeposition(Decoder& d, Input& in, Window& b) {
  if (b.n >= 14 || fillwindow(b, in)) {
    unsigned first = static_cast<unsigned>(b.w >> 56), n = d_len[first >> 4] - 1u;
    unsigned low = static_cast<unsigned>(b.w >> (56 - n)) & 0x3F;
    b.w <<= 8 + n;
    b.n -= 8 + n;
    return d_code[first] << 6 | static_cast<int>(low);
  }
  closewindow(d, in, b);
  int i = GetByte(d, in);
  int upper = d_code[i];
  int n = d_len[i >> 4] - 1;
  while (n--) i = i << 1 | GetBit(d, in);
  b = openwindow(d);
  return upper << 6 | (i & 0x3F);
}

// One piece of W bytes of a match: read whole, then written to the ring and the output.
template <size_t W>
inline void piece(const uint8_t* src, uint8_t* dst, uint8_t* out) {
  uint8_t v[W];
  memcpy(v, src, W);
  memcpy(dst, v, W);
  memcpy(out, v, W);
}

// Copies the first bytes of k of a match from src to dst and out in pieces, where neither
// end wraps around the ring; returns how many it copied (the rest goes byte by byte). A
// piece may be read whole when `gap`, the distance between source and destination, is at
// least its width: a source behind then holds only bytes written before the piece, one
// ahead only bytes this match has not yet written over. The last piece overlaps the one
// before it instead of leaving a short rest. A source fewer than 8 bytes behind repeats
// with a period of its distance: its first whole number of periods of 8 or more bytes go
// byte by byte, and the rest is read that many bytes back.
inline uint32_t copypieces(const uint8_t* src, uint8_t* dst, uint8_t* out, uint32_t k,
                           uint32_t gap) {
  uint32_t m = 0;
  if (gap < 8 && src < dst && k >= 16) {
    uint32_t back = (8 + gap - 1) / gap * gap;
    for (; m < back; ++m) out[m] = dst[m] = src[m];
    src = dst - back;
    gap = back;
  }
  if (k - m >= 8 && gap >= 8) {
    for (; m + 8 < k; m += 8) piece<8>(src + m, dst + m, out + m);
    piece<8>(src + k - 8, dst + k - 8, out + k - 8);
    return k;
  }
  if (m == 0 && k >= 4 && k < 8 && gap >= 4) {
    piece<4>(src, dst, out);
    piece<4>(src + k - 4, dst + k - 4, out + k - 4);
    return k;
  }
  if (m == 0 && k >= 2 && k < 4 && gap >= 2) {
    piece<2>(src, dst, out);
    piece<2>(src + k - 2, dst + k - 2, out + k - 2);
    return k;
  }
  return m;
}

// Copies k bytes of a match from ring position `from` to `to` and out: in pieces where
// neither end wraps around the ring, the rest byte by byte. Every byte is written into
// the ring before a later one is read, so a match that runs into itself repeats its bytes.
inline void copymatch(uint8_t* ring, unsigned from, unsigned to, uint8_t* out, uint32_t k) {
  uint32_t m = 0;
  if (from + k <= Ringsize && to + k <= Ringsize)
    m = copypieces(ring + from, ring + to, out, k,
                   from == to  ? Ringsize
                   : from < to ? to - from
                               : from - to);
  for (; m < k; ++m) out[m] = ring[(to + m) & (Ringsize - 1)] = ring[(from + m) & (Ringsize - 1)];
}

// The byte producer: up to len bytes into buf, as many calls of it would deliver them;
// fewer when the end of the input cuts a symbol (Eof is then set). A match goes out in
// one piece as far as len allows; its state is kept as the single calls leave it.
uint32_t produce(Decoder& d, Input& in, uint8_t* buf, uint32_t len) {
  uint8_t *out = buf, *end = buf + len;
  unsigned r = static_cast<unsigned>(d.writepos);  // kept here: the byte stores may alias d
  if (d.copying && d.matchdone < d.matchlength) {  // the rest of a match
    uint32_t k = static_cast<uint32_t>(d.matchlength - d.matchdone);
    if (k > len) k = len;
    copymatch(d.ring_buff, static_cast<unsigned>(d.matchfrom + d.matchdone) & (Ringsize - 1), r,
              out, k);
    d.matchdone += static_cast<int32_t>(k);
    r = (r + k) & (Ringsize - 1);
    out += k;
  }
  Window b = openwindow(d);
  while (out < end) {
    d.copying = false;
    int s = decodechar(d, in, b);
    if (in.Eof) break;
    if (s < 256) {
      d.ring_buff[r] = static_cast<uint8_t>(s);
      r = (r + 1) & (Ringsize - 1);
      *out++ = static_cast<uint8_t>(s);
      continue;
    }
    d.copying = true;
    int p = decodeposition(d, in, b);
    if (in.Eof) break;
    auto j = static_cast<uint32_t>(s - 253), left = static_cast<uint32_t>(end - out);
    uint32_t k = j < left ? j : left;
    unsigned from = (r - static_cast<unsigned>(p) - 1) & (Ringsize - 1);
    copymatch(d.ring_buff, from, r, out, k);
    d.matchfrom = static_cast<int32_t>(from);
    d.matchlength = static_cast<int32_t>(j);
    d.matchdone = static_cast<int32_t>(k);
    r = (r + k) & (Ringsize - 1);
    out += k;
  }
  d.writepos = static_cast<int32_t>(r);
  closewindow(d, in, b);
  return static_cast<uint32_t>(out - buf);
}

}  // namespace

int decodebyte(Decoder& d, Input& in) {
  if (d.copying && d.matchdone < d.matchlength) {  // the next byte of a match, without the loop
    uint8_t c = d.ring_buff[(d.matchfrom + d.matchdone) & (Ringsize - 1)];
    d.ring_buff[d.writepos] = c;
    d.writepos = (d.writepos + 1) & (Ringsize - 1);
    ++d.matchdone;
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
