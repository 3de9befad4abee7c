// The advanced-compression decoder: LZSS over a 4096-byte ring, literals and match
// lengths on one adaptive Huffman tree, match positions on a fixed prefix code.
#include <cstring>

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
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x03, 0x03, 0x03, 0x03, 0x03, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x05, 0x05,
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x06, 0x07,
    0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
    0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A,
    0x0A, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0C, 0x0C, 0x0C, 0x0C, 0x0D, 0x0D,
    0x0D, 0x0D, 0x0E, 0x0E, 0x0E, 0x0E, 0x0F, 0x0F, 0x0F, 0x0F, 0x10, 0x10, 0x10, 0x10, 0x11,
    0x11, 0x11, 0x11, 0x12, 0x12, 0x12, 0x12, 0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14, 0x14,
    0x15, 0x15, 0x15, 0x15, 0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17, 0x18, 0x18, 0x19,
    0x19, 0x1A, 0x1A, 0x1B, 0x1B, 0x1C, 0x1C, 0x1D, 0x1D, 0x1E, 0x1E, 0x1F, 0x1F, 0x20, 0x20,
    0x21, 0x21, 0x22, 0x22, 0x23, 0x23, 0x24, 0x24, 0x25, 0x25, 0x26, 0x26, 0x27, 0x27, 0x28,
    0x28, 0x29, 0x29, 0x2A, 0x2A, 0x2B, 0x2B, 0x2C, 0x2C, 0x2D, 0x2D, 0x2E, 0x2E, 0x2F, 0x2F,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
    0x3F,
};

const uint8_t d_len[16] = {2, 2, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7};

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
}

}  // namespace

// Adds one occurrence of a symbol; a node whose frequency outgrows its right neighbours
// changes places with the last node of smaller frequency, keeping the order sorted.
void update(int symbol) {
  if (freq[Root] == Maxfreq) rebuild();
  int c = parent[symbol + Tsize];
  do {
    unsigned k = ++freq[c];
    if (k > freq[c + 1]) {
      int l = c + 1;
      while (k > freq[l + 1]) ++l;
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
      c = l;
    }
    c = parent[c];
  } while (c != 0);
}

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
// file; a symbol cut by the end of the file is not counted into the tree.
int DecodeChar() {
  int c = son[Root];
  while (c < Tsize) c = son[c + GetBit()];
  c -= Tsize;
  if (!Eof) update(c);
  return c;
}

int DecodePosition() {
  int i = GetByte();
  int upper = d_code[i];
  int n = d_len[i >> 4] - 1;
  while (n--) i = i << 1 | GetBit();
  return upper << 6 | (i & 0x3F);
}

int decodebyte() {
  if (GBstate == 0 || GBk >= GBj) {
    GBstate = 0;
    int s = DecodeChar();
    if (Eof) return -1;
    if (s < 256) {
      ring_buff[GBr] = static_cast<uint8_t>(s);
      GBr = (GBr + 1) & (Ringsize - 1);
      return s;
    }
    GBstate = 0xFF;
    int p = DecodePosition();
    if (Eof) return -1;
    GBj = s - 253;
    GBi = (GBr - p - 1) & (Ringsize - 1);
    GBk = 0;
  }
  uint8_t c = ring_buff[(GBi + GBk) & (Ringsize - 1)];
  ++GBk;
  ring_buff[GBr] = c;
  GBr = (GBr + 1) & (Ringsize - 1);
  return c;
}
