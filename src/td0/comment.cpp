// The comment block: its date and text, shown on the console and handed to the run.
#include "td0/comment.h"

#include <cstdio>

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

// Comment header, followed by `length` text bytes:
//   OFFSET SIZE MEANING
//   0      2    CRC-16 of bytes 2 to 9 and of every text byte, low byte first
//   2      2    length of the text, low byte first
//   4      1    year - 1900
//   5      1    month, counted from 0
//   6      1    day
//   7      1    hour
//   8      1    minute
//   9      1    second
// A zero byte of the text separates lines. Line breaks are held back until a further
// character comes, so zero bytes at the end of the text produce nothing. The CRC is
// checked only after the text is out. The end of the input anywhere in the block ends
// the run at the first missing byte.
namespace {
constexpr int Csize = 10;  // bytes of the comment header
constexpr int Ccrc = 0;    // offset of the CRC
constexpr int Clen = 2;    // offset of the text length
constexpr int Cyear = 4, Cmonth = 5, Cday = 6, Chour = 7, Cminute = 8, Csecond = 9;
}  // namespace

void show_comment(Input& in, Diag& d, Commentout& out, bool nocrc) {
  uint8_t head[Csize];
  getblock(in, head, Csize, "comment");
  uint16_t stored = static_cast<uint16_t>(head[Ccrc] | head[Ccrc + 1] << 8);
  uint16_t length = static_cast<uint16_t>(head[Clen] | head[Clen + 1] << 8);
  uint16_t crc = compute_crc(head + Clen, Csize - Clen, 0);

  char date[64];
  snprintf(date, sizeof date, " %u/%02u/%04u %u:%02u:%02u", unsigned{head[Cday]}, head[Cmonth] + 1u,
           head[Cyear] + 1900u, unsigned{head[Chour]}, unsigned{head[Cminute]},
           unsigned{head[Csecond]});
  say(d, date);
  sayc(d, '\n');
  out.date(date);

  uint16_t pending = 0;  // line breaks not yet emitted
  for (uint16_t i = 0; i < length; ++i) {
    uint8_t c;
    getblock(in, &c, 1, "comment");
    crc = compute_crc(&c, 1, crc);
    if (c == 0) {
      ++pending;
      continue;
    }
    for (; pending; --pending) {
      sayc(d, '\n');
      out.linebreak();
    }
    say(d, Text::image, reinterpret_cast<const char*>(&c), 1);
    out.character(c);
  }
  if (!nocrc && crc != stored) error(d, Failure::comment, "\nComment CRC error!");
}

}  // namespace kestrel
