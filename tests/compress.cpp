#include "compress.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace fx {

namespace {

constexpr int Nsym = 314;            // symbols: 256 literals, then lengths 3 to 60
constexpr int Nodes = 2 * Nsym - 1;  // nodes of the tree, 627
constexpr int Top = Nodes - 1;       // the root, 626
constexpr int Leaf = Nodes;          // a child value of Leaf + s marks the leaf of symbol s
constexpr unsigned Full = 0x8000;    // root count at which the tree is rebuilt
constexpr int Window = 4096;         // bytes of history a match may reach back
constexpr int Minmatch = 3;          // shortest match coded
constexpr int Maxmatch = 60;         // longest match coded
constexpr int Hashbits = 15;         // size of the hash table of 3-byte prefixes
constexpr int Chain = 64;            // candidates tried per position

// The adaptive code tree. The node counts are kept in ascending order and the two
// children of a node are neighbours, so a node is moved by exchanging it with the last
// node of smaller count.
struct Tree {
  uint16_t count[Nodes + 1];  // count of each node; count[Nodes] stops every search
  uint16_t kid[Nodes];        // first child of an internal node, or Leaf + symbol
  uint16_t up[Nodes + Nsym];  // parent of a node; up[Leaf + s] is the node of leaf s
  int rebuilds = 0;           // rebuilds made so far

  Tree() {
    for (int s = 0; s < Nsym; ++s) {
      count[s] = 1;
      kid[s] = static_cast<uint16_t>(Leaf + s);
      up[Leaf + s] = static_cast<uint16_t>(s);
    }
    int child = 0;
    for (int n = Nsym; n < Nodes; ++n, child += 2) {
      count[n] = static_cast<uint16_t>(count[child] + count[child + 1]);
      kid[n] = static_cast<uint16_t>(child);
      up[child] = up[child + 1] = static_cast<uint16_t>(n);
    }
    count[Nodes] = 0xFFFF;
    up[Top] = 0;
  }

  // The code of symbol s, first bit in the highest of `len` bits.
  void code(int s, uint64_t& bits, int& len) const {
    bits = 0;
    len = 0;
    for (int node = up[Leaf + s]; node != Top; node = up[node]) {
      if (len == 64) throw std::logic_error("code tree deeper than 64");
      bits |= uint64_t(node - kid[up[node]]) << len;
      ++len;
    }
  }

  void rebuild() {
    ++rebuilds;
    int leaves = 0;
    for (int n = 0; n < Nodes; ++n) {
      if (kid[n] >= Leaf) {
        count[leaves] = static_cast<uint16_t>((count[n] + 1) / 2);
        kid[leaves] = kid[n];
        ++leaves;
      }
    }
    int child = 0;
    for (int n = Nsym; n < Nodes; ++n, child += 2) {
      uint16_t sum = static_cast<uint16_t>(count[child] + count[child + 1]);
      int at = n;  // after every node of the same or a smaller count
      while (count[at - 1] > sum) --at;
      for (int m = n; m > at; --m) {
        count[m] = count[m - 1];
        kid[m] = kid[m - 1];
      }
      count[at] = sum;
      kid[at] = static_cast<uint16_t>(child);
    }
    for (int n = 0; n < Nodes; ++n) {
      up[kid[n]] = static_cast<uint16_t>(n);
      if (kid[n] < Leaf) up[kid[n] + 1] = static_cast<uint16_t>(n);
    }
  }

  void add(int s) {
    if (count[Top] == Full) rebuild();
    int node = up[Leaf + s];
    do {
      uint16_t c = ++count[node];
      if (c > count[node + 1]) {
        int last = node + 1;
        while (c > count[last + 1]) ++last;
        count[node] = count[last];
        count[last] = c;
        int a = kid[node], b = kid[last];
        kid[node] = static_cast<uint16_t>(b);
        kid[last] = static_cast<uint16_t>(a);
        up[a] = static_cast<uint16_t>(last);
        if (a < Leaf) up[a + 1] = static_cast<uint16_t>(last);
        up[b] = static_cast<uint16_t>(node);
        if (b < Leaf) up[b + 1] = static_cast<uint16_t>(node);
        node = last;
      }
      node = up[node];
    } while (node != 0);
  }
};

// Bits out, most significant first.
struct Bitwriter {
  Bytes out;         // whole bytes written
  uint32_t acc = 0;  // bits not yet a whole byte, in the low `n` bits
  int n = 0;         // bits held in acc, 0 to 7 between calls

  void put(uint64_t bits, int len) {
    for (int k = len - 1; k >= 0; --k) {
      acc = acc << 1 | static_cast<uint32_t>(bits >> k & 1);
      if (++n == 8) {
        out.push_back(static_cast<uint8_t>(acc));
        acc = 0;
        n = 0;
      }
    }
  }
  void pad() {
    if (n) put(0, 8 - n);
  }
};

// The prefix code of a position's upper 6 bits: per group of values, the first value, the
// first byte that the group's codes begin, and its code length.
struct Group {
  int first;  // first value of the group
  int byte;   // the first position byte of the group's first value
  int len;    // code length of every value of the group
};
constexpr Group Groups[] = {
    {0, 0x00, 3}, {1, 0x20, 4}, {4, 0x50, 5}, {12, 0x90, 6}, {24, 0xC0, 7}, {48, 0xF0, 8},
};

void putposition(Bitwriter& bw, int p) {
  int upper = p >> 6;
  const Group* g = Groups;
  while (g + 1 < std::end(Groups) && g[1].first <= upper) ++g;
  int firstbyte = g->byte + ((upper - g->first) << (8 - g->len));
  bw.put(static_cast<uint64_t>(firstbyte >> (8 - g->len)), g->len);
  bw.put(static_cast<uint64_t>(p & 0x3F), 6);
}

}  // namespace

// Positions are absolute: 0 to 4095 are the spaces before the data, 4096 on the data.
struct Compressor::State {
  Tree tree;
  Bitwriter bw;
  Bytes win = Bytes(Window, ' ');  // history and pending input, from position base on
  uint64_t base = 0;               // absolute position of win[0]
  uint64_t cur = Window;           // next position to code
  uint64_t ins = 0;                // next position to enter into the hash chains
  std::vector<int64_t> head = std::vector<int64_t>(size_t{1} << Hashbits, -1);  // newest per hash
  std::vector<int64_t> prev = std::vector<int64_t>(Window, -1);  // older one, by position mod 4096
  uint64_t nsym = 0;                                             // symbols coded
  uint64_t nmatch = 0;                                           // matches coded

  uint8_t at(uint64_t pos) const { return win[static_cast<size_t>(pos - base)]; }
  uint64_t end() const { return base + win.size(); }

  size_t hash(uint64_t pos) const {
    uint32_t v = uint32_t{at(pos)} << 16 | uint32_t{at(pos + 1)} << 8 | at(pos + 2);
    return (v * 2654435761u) >> (32 - Hashbits);
  }

  void insert(uint64_t pos) {
    size_t h = hash(pos);
    prev[pos % Window] = head[h];
    head[h] = static_cast<int64_t>(pos);
  }

  void symbol(int s) {
    uint64_t bits;
    int len;
    tree.code(s, bits, len);
    bw.put(bits, len);
    tree.add(s);
    ++nsym;
  }

  // Codes the input up to the point where a match could still grow, or all of it.
  void code(bool final) {
    uint64_t e = end();
    while (cur < e && (final || cur + Maxmatch <= e)) {
      while (ins < cur && ins + Minmatch <= e) insert(ins++);
      int maxlen = static_cast<int>(std::min<uint64_t>(Maxmatch, e - cur));
      int best = 0;
      uint64_t from = 0;
      if (maxlen >= Minmatch) {
        int64_t cand = head[hash(cur)];
        for (int tries = Chain;
             tries > 0 && cand >= 0 && cur - static_cast<uint64_t>(cand) <= Window; --tries) {
          uint64_t c = static_cast<uint64_t>(cand);
          int len = 0;
          while (len < maxlen &&
                 at(c + static_cast<uint64_t>(len)) == at(cur + static_cast<uint64_t>(len)))
            ++len;
          if (len > best) {
            best = len;
            from = c;
            if (len == maxlen) break;
          }
          int64_t next = prev[c % Window];
          if (next >= cand) break;
          cand = next;
        }
      }
      if (best >= Minmatch) {
        symbol(253 + best);
        putposition(bw, static_cast<int>(cur - from - 1));
        ++nmatch;
        cur += static_cast<uint64_t>(best);
      } else {
        symbol(at(cur));
        ++cur;
      }
    }
  }
};

Compressor::Compressor() : st(new State) {}
Compressor::~Compressor() = default;

void Compressor::put(const uint8_t* data, size_t n) {
  st->win.insert(st->win.end(), data, data + n);
  st->code(false);
  // Drop history no match can reach any more, a MiB at a time.
  uint64_t keep = st->cur - Window;
  if (keep - st->base > (uint64_t{1} << 20)) {
    st->win.erase(st->win.begin(), st->win.begin() + static_cast<long>(keep - st->base));
    st->base = keep;
  }
}

Bytes Compressor::take() {
  Bytes out;
  out.swap(st->bw.out);
  return out;
}

Bytes Compressor::finish() {
  st->code(true);
  st->bw.pad();
  return take();
}

uint64_t Compressor::symbols() const { return st->nsym; }
uint64_t Compressor::matches() const { return st->nmatch; }
int Compressor::rebuilds() const { return st->tree.rebuilds; }
uint16_t Compressor::rootfreq() const { return st->tree.count[Top]; }

Bytes compress(const Bytes& data) {
  Compressor c;
  c.put(data);
  return c.finish();
}

Bytes compressedheader(const Bytes& plainheader) {
  if (plainheader.size() < 12) throw std::invalid_argument("image header shorter than 12 bytes");
  Bytes h(plainheader.begin(), plainheader.begin() + 12);
  // A deliberately wrong stored CRC stays wrong by the same bits.
  uint16_t stored = static_cast<uint16_t>(h[10] | h[11] << 8);
  uint16_t wrong = static_cast<uint16_t>(stored ^ crc16(Bytes(h.begin(), h.begin() + 10)));
  h[0] = 't';
  h[1] = 'd';
  uint16_t crc = static_cast<uint16_t>(crc16(Bytes(h.begin(), h.begin() + 10)) ^ wrong);
  h[10] = static_cast<uint8_t>(crc & 0xFF);
  h[11] = static_cast<uint8_t>(crc >> 8);
  return h;
}

Bytes compressimage(const Bytes& plain) {
  return compressedheader(plain) + compress(Bytes(plain.begin() + 12, plain.end()));
}

}  // namespace fx
