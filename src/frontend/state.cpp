// Definitions of the conversion state, and its reset to the start of a run.
#include <cstring>

#include "kestrel.h"

uint8_t Verbose, Lowden, FM, Debug;
uint16_t Dlow, Dhigh, Maxsec;
uint8_t Rflags, Rdup, Warn;
char* Iname;
char* Oname;
char* ptr;

FILE* fpi;
FILE* fpo;
std::string Ipath, Opath;
uint32_t Sectors, Tracks, Sremove;

uint8_t Advcomp, Eof;
int32_t GBcheck;
uint8_t Ibuf[Ibufsize];
uint32_t Ipos, Iend;
uint8_t Iended;

uint16_t freq[Tsize + 1];
uint16_t son[Tsize];
uint16_t parent[Tsize + Nchar];
uint8_t ring_buff[Ringsize];
int32_t GBr, GBi, GBj, GBk;
uint8_t GBstate;
uint16_t Bitbuff;
int Bits;

uint8_t Header[Hsize];

uint8_t Nmap[256], Cmap[256], Hmap[256], Smap[256], Fmap[256], Stype[256];
uint16_t Doffset[256];
uint16_t Stop;
uint32_t Dtop;
uint16_t Size;
uint8_t* Dseg;
#ifdef KESTREL_FUZZ
uint64_t Fuzzstored;
#endif

uint8_t Thead[4], Shead[6], Dhead[3];

uint16_t Mode, Cylinder, Head;
uint8_t Wmask;

namespace {
// Starts the process in the same state that resetstate() restores.
struct Initial {
  Initial() { resetstate(); }
} initial;
}  // namespace

// Dseg is kept: it is allocated once and may serve the next run of the same process.
void resetstate() {
  Verbose = Lowden = FM = 0xFF;
  Debug = 0;
  Dlow = 0;
  Dhigh = 255;
  Maxsec = 0xFFFF;
  Rflags = Rdup = Warn = 0;
  Iname = Oname = ptr = nullptr;
  fpi = fpo = nullptr;
  Ipath.clear();
  Opath.clear();
  Sectors = Tracks = Sremove = 0;
  Advcomp = Eof = 0;
  GBcheck = 0;
  Ipos = Iend = 0;
  Iended = 0;
  memset(freq, 0, sizeof freq);
  memset(son, 0, sizeof son);
  memset(parent, 0, sizeof parent);
  memset(ring_buff, 0, sizeof ring_buff);
  GBr = GBi = GBj = GBk = 0;
  GBstate = 0;
  Bitbuff = 0;
  Bits = 0;
  memset(Header, 0, sizeof Header);
  memset(Nmap, 0, sizeof Nmap);
  memset(Cmap, 0, sizeof Cmap);
  memset(Hmap, 0, sizeof Hmap);
  memset(Smap, 0, sizeof Smap);
  memset(Fmap, 0, sizeof Fmap);
  memset(Stype, 0, sizeof Stype);
  memset(Doffset, 0, sizeof Doffset);
  Stop = 0;
  Dtop = 0;
  Size = 0;
#ifdef KESTREL_FUZZ
  Fuzzstored = 0;
#endif
  memset(Thead, 0, sizeof Thead);
  memset(Shead, 0, sizeof Shead);
  memset(Dhead, 0, sizeof Dhead);
  Mode = Cylinder = Head = 0;
  Wmask = 0;
}
