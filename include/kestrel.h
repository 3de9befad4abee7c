// The one conversion state of a KESTREL run and the functions that cross subsystems.
//
// Every process-wide variable is declared here once, with its meaning and width; the
// definitions and initial values stand in src/frontend/state.cpp, which can also put the
// whole state back to its start for a fresh run (the fuzz harness converts many images in
// one process).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------------------
// Settings (the command line)
// ---------------------------------------------------------------------------------------
extern uint8_t Verbose;  // 0xFF: show the description line and the summary; /Q clears it
extern uint8_t Lowden;   // 0xFF: record rate index 1 with the mode of rate 2; /L clears it
extern uint8_t FM;       // 0xFF: the image header's FM bit makes every track FM; /F clears it
extern uint8_t Debug;    // trace switches of /D: 0x80 header, 0x40 tracks, 0x20 sectors,
                         // 0x02 per-sector line, 0x01 stop after the first written track
extern uint16_t Dlow;    // lowest cylinder whose trace is shown
extern uint16_t Dhigh;   // highest cylinder whose trace is shown
extern uint16_t Maxsec;  // M=: sectors numbered higher are removed (0xFFFF: no limit)
extern uint8_t Rflags;   // F=: sectors whose status flags share a bit with it are removed
extern uint8_t Rdup;     // 0: keep duplicates; 0x0F (/RF) keep first; 0xFF (/RL) keep last
extern uint8_t Warn;     // W=: inhibit bits of the warnings, copied into Wmask per track
extern char* Iname;      // the input name as typed; cut before its extension once composed
extern char* Oname;      // the text after O=, or null
extern char* ptr;        // cursor of the argument loop and getnum; then the description
                         // builder's write position in Cmap

// ---------------------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------------------
extern FILE* fpi;          // the TD0 file, read "rb"
extern FILE* fpo;          // the QVR file, written "wb"
extern std::string Ipath;  // the composed input name, kept for the whole run
extern std::string Opath;  // the composed output name, kept for the whole run
extern uint32_t Sectors;   // sector records started, removed ones included (32-bit)
extern uint32_t Tracks;    // track headers that passed their tests (32-bit)
extern uint32_t Sremove;   // sectors removed by F= or M= (32-bit)

// ---------------------------------------------------------------------------------------
// Input stream
// ---------------------------------------------------------------------------------------
extern uint8_t Advcomp;  // 0xFF once the image is known to use advanced compression
extern uint8_t Eof;      // 0xFF once the decoder's bit reader met the end of the file
extern int32_t GBcheck;  // down by one on every getbyte call; the sector reader loads it

// Read-ahead of the input file. The bytes are consumed one at a time, in file order;
// only the system reads are done in blocks.
constexpr unsigned Ibufsize = 65536;  // bytes read from the file at a time
extern uint8_t Ibuf[Ibufsize];        // bytes read ahead from fpi
extern uint32_t Ipos;                 // next unread byte in Ibuf
extern uint32_t Iend;                 // end of the valid bytes in Ibuf
extern uint8_t Iended;                // 0xFF once fpi has met its end: final

// ---------------------------------------------------------------------------------------
// Advanced-compression decoder
// ---------------------------------------------------------------------------------------
constexpr int Nchar = 314;              // symbols: 256 literals and match lengths 3 to 60
constexpr int Tsize = 2 * Nchar - 1;    // nodes of the tree, 627; the root is Tsize - 1
constexpr int Root = Tsize - 1;         // the root node, 626
constexpr int Ringsize = 4096;          // bytes of the window
constexpr unsigned Maxfreq = 0x8000;    // root frequency at which the tree is rebuilt
extern uint16_t freq[Tsize + 1];        // node frequencies; freq[627] is a 0xFFFF sentinel
extern uint16_t son[Tsize];             // first child of a node, or 627 + symbol for a leaf
extern uint16_t parent[Tsize + Nchar];  // parent of a node; parent[627 + s]: leaf of s
extern uint8_t ring_buff[Ringsize];     // the window, initially all spaces
extern int32_t GBr;                     // write position in the ring, 0 to 4095
extern uint8_t GBstate;                 // 0: decode a new symbol; 0xFF: copying a match
extern int32_t GBi;                     // ring position of the current match's source
extern int32_t GBj;                     // length of the current match, 3 to 60
extern int32_t GBk;                     // bytes of the current match delivered so far
extern uint16_t Bitbuff;                // bits read and not consumed, next bit in bit 15
extern int Bits;                        // number of bits held in Bitbuff
extern const uint8_t d_code[256];       // upper 6 bits of a position by its first byte
extern const uint8_t d_len[16];         // further bits of a position + 1, by its high nibble

// ---------------------------------------------------------------------------------------
// Image header
// ---------------------------------------------------------------------------------------
//   OFFSET SIZE FIELD  MEANING
//   0      2    sig    "TD" plain, "td" advanced compression
//   2      1    seq    sequence number (shown only)
//   3      1    cseq   check sequence (shown only)
//   4      1    ver    version: major in the high nibble, minor in the low nibble
//   5      1    Den    bits 0-6 data rate index (0, 1, 2), bit 7 FM
//   6      1    Dtyp   drive type, index into dt_text
//   7      1    Tden   bits 0-6 stepping, index into dr_step; bit 7 a comment follows
//   8      1    DOS    non-zero: ", DOS" in the description
//   9      1    Side   number of sides
//   10     2    Crc    CRC-16 of bytes 0 to 9, low byte first
constexpr int Hsize = 12;             // bytes of the image header
constexpr int Hver = 4;               // offset of ver
constexpr int Hden = 5;               // offset of Den
constexpr int Hdtyp = 6;              // offset of Dtyp
constexpr int Htden = 7;              // offset of Tden
constexpr int Hdos = 8;               // offset of DOS
constexpr int Hside = 9;              // offset of Side
constexpr int Hcrc = 10;              // offset of Crc
extern uint8_t Header[Hsize];         // the image header as read, zero when the file is shorter
extern const char* const dt_text[7];  // drive types
extern const char* const dr_txt[3];   // data rates
extern const char* const dr_step[3];  // stepping

// ---------------------------------------------------------------------------------------
// Track buffer: one TD0 track between reading and writing
// ---------------------------------------------------------------------------------------
constexpr uint32_t Dsize = 65536;  // bytes of the sector-data area
extern uint8_t Nmap[256];          // sector number of each entry
extern uint8_t Cmap[256];          // cylinder of each entry's ID; the description line and
                                   // the comment's date text before the first track
extern uint8_t Hmap[256];          // head of each entry's ID, as stored (0 to 255)
extern uint8_t Smap[256];          // size code of each entry, 0 to 6
extern uint8_t Fmap[256];          // TD0 status flags of each entry
extern uint8_t Stype[256];         // QVR data type of each entry: 0, 1, 3, 5 or 7
extern uint16_t Doffset[256];      // offset of each entry's data in Dseg
extern uint16_t Stop;              // entries in use
extern uint32_t Dtop;              // next free offset in Dseg; may reach 65,536 (32-bit)
extern uint16_t Size;              // the track's size code for its QVR record
extern uint8_t* Dseg;              // the sector-data area, allocated once per run
#ifdef KESTREL_FUZZ
extern uint64_t Fuzzstored;  // bytes stored into Dseg in this run, all tracks (fuzz build)
#endif

// ---------------------------------------------------------------------------------------
// Track and sector records
// ---------------------------------------------------------------------------------------
// Track header (Thead):
//   OFFSET SIZE FIELD  MEANING
//   0      1    #sec   sector records that follow, 0 to 254; 255 ends the image
//   1      1    cyl    cylinder of the track
//   2      1    side   bit 0 head, bit 7 FM; bits 1 to 6 must be 0
//   3      1    crc    low 8 bits of the CRC-16 of bytes 0 to 2
// Sector header (Shead):
//   OFFSET SIZE FIELD  MEANING
//   0      1    cyl    cylinder of the sector's ID
//   1      1    side   head of the sector's ID (0 or 1 expected)
//   2      1    num    sector number
//   3      1    size   size code: the sector holds 128 << size bytes, 0 to 6
//   4      1    flag   status flags (below)
//   5      1    crc    shown by the trace, never tested
// Data header (Dhead), present unless flag has 0x10 or 0x20:
//   OFFSET SIZE FIELD  MEANING
//   0      2    offset bytes that follow this field: the method byte and the encoded data
//   2      1    method 0 raw, 1 repeated pairs, 2 run-length fragments
constexpr int Tcount = 0, Tcyl = 1, Tside = 2, Tcrc = 3;            // track header offsets
constexpr int Scyl = 0, Sside = 1, Snum = 2, Ssize = 3, Sflag = 4;  // sector header offsets
constexpr int Doff = 0, Dmethod = 2;                                // data header offsets

extern uint8_t Thead[4];  // the last track header read
extern uint8_t Shead[6];  // the last sector header read
extern uint8_t Dhead[3];  // the last data header read

// Sector status flags
constexpr uint8_t Fcrc = 0x02;      // CRC error in the data
constexpr uint8_t Fdeleted = 0x04;  // deleted address mark
constexpr uint8_t Fdos = 0x10;      // not allocated: contents are 0xE5, no data block
constexpr uint8_t Fnodata = 0x20;   // no data field: nothing stored
constexpr uint8_t Fnoid = 0x40;     // no ID field

// ---------------------------------------------------------------------------------------
// Track assembly and removal
// ---------------------------------------------------------------------------------------
extern uint16_t Mode;      // recording mode of the track, 0 to 5
extern uint16_t Cylinder;  // cylinder of the track header
extern uint16_t Head;      // bit 0 head; 0x80 cylinder map follows; 0x40 head map follows

// ---------------------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------------------
// A warning: its inhibit bit (the W= letter's bit) and its text.
struct Warning {
  uint8_t bit;       // inhibit bit in Warn and Wmask
  const char* text;  // printed after the "%02u%u: " prefix
};
extern const Warning Whead;    // H: "Head not 0 or 1"
extern const Warning Wdup;     // D: "Duplicate sector numbers"
extern const Warning Wnoid;    // I: "No ID field - possible bogus sector"
extern const Warning Wnodata;  // N: "No DATA field"
extern const Warning Wcrc;     // C: "CRC error (bad sector)"
extern uint8_t Wmask;          // inhibit bits of the current track: Warn plus those printed

extern const uint8_t Htemplate[];  // dump template of the image header
extern const uint8_t Ttemplate[];  // dump template of the track header
extern const uint8_t Stemplate[];  // dump template of the sector header
extern const uint8_t Dtemplate[];  // dump template of the data header

// ---------------------------------------------------------------------------------------
// Functions
// ---------------------------------------------------------------------------------------
// Front end
int convert(int argc, char** argv);  // one whole conversion run; returns its exit status
void parseargs(int argc, char** argv);
uint32_t getnum(uint16_t base);
void filename(char* name, const char* ext, uint8_t strip, std::string& out);
void resetstate();  // the whole conversion state back to its start

// Input stream and CRC
int refill();  // next byte once Ibuf is used up, or -1
inline int readbyte() { return Ipos < Iend ? Ibuf[Ipos++] : refill(); }
int decodebyte();  // the decoder's byte producer
// GBcheck runs freely between data blocks, so an image of 2^31 bytes and more takes it
// past its lowest value: it wraps around (unsigned arithmetic) instead of overflowing.
inline int getbyte() {
  GBcheck = static_cast<int32_t>(static_cast<uint32_t>(GBcheck) - 1u);
  if (!Advcomp) return readbyte();
  if (Eof) return -1;
  int c = decodebyte();
  return Eof ? -1 : c;
}
uint16_t getword();
int getblock(uint8_t* buf, uint16_t len, const char* name);
// As len getbyte calls into buf, stopping after the first that returns -1 (it counts in
// GBcheck); returns the bytes stored. The fast path of blocks and sector data.
uint32_t getbytes(uint8_t* buf, uint32_t len);
uint32_t decodebytes(uint8_t* buf, uint32_t len);  // getbytes of the compressed form
// GBcheck down by n calls, wrapping around like getbyte's single steps.
inline void countcalls(uint32_t n) {
  GBcheck = static_cast<int32_t>(static_cast<uint32_t>(GBcheck) - n);
}
uint16_t compute_crc(const uint8_t* buf, uint16_t len, uint16_t crc);

// Decoder
void init_decompress();
void update(int symbol);
uint16_t GetChar();
int GetBit();
int GetByte();
int DecodeChar();
int DecodePosition();

// Image header, comment, sectors
const char* txt(unsigned index, const char* const* table, unsigned count);
void describe();  // the description line into Cmap
void show_comment();
void process_sector();

// QVR writer
bool assemble_track();  // one track; true when the one-track stop is taken
void remove_sectors();
void write_data(uint16_t sector);
uint8_t issame(const uint8_t* data, uint8_t value, uint16_t count);

// Diagnostics
[[noreturn]] void endrun(int status);  // the one way a run ends early
[[noreturn]] void error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void warn(const Warning& unit);
void Dputc(int c);
void Dprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void dump(const uint8_t* record, const uint8_t* tmpl, uint8_t bit);
