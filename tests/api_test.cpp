// The library's calls in process: the one-shot conversion gives what the program gives,
// the report records what the run found (also when it fails), progress comes at least
// every MiB and at the end of every track, a cancelled run ends like a failed one,
// sources of any block size convert alike, and a sink that gathers gets the bytes of writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cmdline.h"
#include "compress.h"
#include "core.h"
#include "frontend/library.h"
#include "harness.h"
#include "qvrmodel.h"

using namespace fx;
using qm::fillsector;
using qm::samebytes;

namespace {

// The settings of a command line "kestrel disk.td0 ARGS...".
kestrel::Settings settings(std::vector<std::string> args = {}) {
  args.insert(args.begin(), "disk.td0");
  return settingsof(args);
}

// A string's bytes with those outside printable ASCII as \xNN.
std::string shown(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out;
}

const char* why(kestrel::Removed r) {
  switch (r) {
    case kestrel::Removed::none:
      return "kept";
    case kestrel::Removed::flags:
      return "flags";
    case kestrel::Removed::number:
      return "number";
    case kestrel::Removed::duplicate:
      return "duplicate";
  }
  return "?";
}

// The sectors of a report track, one "number/cylinder/head/size/flags reason type" each.
std::string sectors(const kestrel::ReportTrack& t) {
  std::string s;
  char item[64];
  for (const kestrel::ReportSector& r : t.sectors) {
    snprintf(item, sizeof item, "%s%u/%u/%u/%u/%02x %s %d", s.empty() ? "" : ", ", r.number,
             r.cylinder, r.head, r.size, r.flags, why(r.removed), r.type);
    s += item;
  }
  return s;
}

// The whole report, one line per part, so that a difference shows where it lies.
std::string view(const kestrel::Report& r) {
  char line[256];
  std::string s;
  snprintf(line, sizeof line, "input %s created %d output %s status %d failed %d error \"%s\"\n",
           shown(r.input).c_str(), r.created, shown(r.output).c_str(), r.status, r.failed,
           shown(r.error).c_str());
  s += line;
  if (r.has_header) {
    const kestrel::ReportHeader& h = r.header;
    snprintf(line, sizeof line,
             "header %s seq %u check %u version %02x rate %u fm %d drive %u stepping %u "
             "comment %d dos %u sides %u\n",
             shown(h.signature).c_str(), h.sequence, h.check, h.version, h.rate, h.fm, h.drive,
             h.stepping, h.has_comment, h.dos, h.sides);
    s += line;
  }
  if (r.has_description) s += "description " + shown(r.description) + "\n";
  if (r.has_comment)
    s += "comment " + shown(r.comment.date) + " \"" + shown(r.comment.text) + "\"\n";
  for (const kestrel::ReportTrack& t : r.tracks) {
    snprintf(line, sizeof line, "track %u.%u mode %u size %d: ", t.cylinder, t.head, t.mode,
             t.size);
    s += line + sectors(t) + "\n";
  }
  for (const kestrel::ReportWarning& w : r.warnings) {
    snprintf(line, sizeof line, "warning %u.%u %s\n", w.cylinder, w.head, w.text.c_str());
    s += line;
  }
  snprintf(line, sizeof line, "counters %u %u %u\n", r.tracks_converted, r.sectors_converted,
           r.sectors_removed);
  return s + line;
}

// A one-shot conversion with a report.
struct Converted {
  kestrel::Result result;
  kestrel::Report report;
};
Converted convertwithreport(const Bytes& image, std::vector<std::string> args = {}) {
  Converted c;
  kestrel::Extras x;
  x.report = &c.report;
  c.result = kestrel::convert(image.data(), image.size(), settings(std::move(args)), x);
  return c;
}

// A sector of `size` code with bytes counting up from `start`: written in full.
Sector seqsector(uint8_t num, uint8_t start, uint8_t flag = 0) {
  Sector s;
  s.num = num;
  s.size = 0;
  s.flag = flag;
  s.data = qm::seq(128, start);
  return s;
}

// Two tracks with sectors of every kind, a track without sector records, and a comment.
Image validimage() {
  Image img;
  img.hascomment = true;
  img.c.text = text("notes") + Bytes{0} + text("line two");
  img.tracks = {
      {0, 0, {fillsector(1, 0xE5), seqsector(2, 0x10, 0x02)}},
      {0, 1, {qm::idsector(1, 0x11, 0, 1), qm::idsector(1, 0x12, 0, 1, 0x20)}},
      {1, 0, {}},
  };
  return img;
}

}  // namespace

// The one-shot conversion gives the console, status and QVR bytes of the program, and
// names the output as the program does.
TEST(OneShot, GivesWhatTheProgramGives) {
  Image broken = validimage();
  broken.tracks[1].sectors[0].size = 1;
  broken.tracks[1].sectors[0].data = fill(256, 7);
  const struct {
    const char* label;
    Bytes image;
    std::vector<std::string> args;
  } rows[] = {
      {"valid", build(validimage()), {}},
      {"compressed, removal", compressimage(build(validimage())), {"/RL", "F=C"}},
      {"trace", build(validimage()), {"/DFF"}},
      {"quiet, output named", build(validimage()), {"/Q", "O=out.img"}},
      {"mixed sizes", build(broken), {}},
      {"empty file", {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> args = row.args;
    args.insert(args.begin(), "disk.td0");
    Result program = runkestrel({{"disk.td0", row.image}}, args);
    kestrel::Result r = kestrel::convert(row.image.data(), row.image.size(), settings(row.args));
    EXPECT_EQ(r.status, program.status);
    EXPECT_EQ(r.console, program.out);
    std::string name = r.output;
    EXPECT_EQ(r.created, program.files.count(name) == 1) << name;
    EXPECT_TRUE(samebytes(r.qvr, program.files[name]));
  }
}

TEST(Report, ValidImage) {
  Converted c = convertwithreport(build(validimage()));
  EXPECT_EQ(c.result.status, 0);
  EXPECT_EQ(view(c.report),
            "input disk.td0 created 1 output disk.QVR status 0 failed 0 error \"\"\n"
            "header TD seq 0 check 0 version 15 rate 0 fm 0 drive 3 stepping 0 comment 1 dos 0 "
            "sides 2\n"
            "description TD 1.5 3.5 LD MFM S-step, 2 sides\n"
            "comment 5/03/1998 12:34:56 \"notes\\x0aline two\"\n"
            "track 0.0 mode 5 size 0: 1/0/0/0/00 kept 2, 2/0/0/0/02 kept 5\n"
            "track 0.1 mode 5 size 0: 1/0/1/0/00 kept 2, 1/0/1/0/20 kept 0\n"
            "track 1.0 mode 5 size -1: \n"
            "warning 0.0 CRC error (bad sector)\n"
            "warning 0.1 Duplicate sector numbers\n"
            "warning 0.1 No DATA field\n"
            "counters 3 4 0\n");
}

// One track: three records numbered 1 (the second with a CRC error, the third deleted
// and written in full), a 2 and a 9. The rows name each record's reason and type.
TEST(Report, RemovalReasonsAndTypes) {
  Image img;
  img.tracks = {{0,
                 0,
                 {fillsector(1, 0x11), fillsector(2, 0x22), fillsector(1, 0x33, 0x02),
                  seqsector(1, 0x40, 0x04), fillsector(9, 0x99)}}};
  const Bytes image = build(img);
  const struct {
    std::vector<std::string> args;
    const char* sectors;
    unsigned removed;
  } rows[] = {
      {{},
       "1/0/0/0/00 kept 2, 2/0/0/0/00 kept 2, 1/0/0/0/02 kept 6, 1/0/0/0/04 kept 3, "
       "9/0/0/0/00 kept 2",
       0},
      {{"/RF"},
       "1/0/0/0/00 kept 2, 2/0/0/0/00 kept 2, 1/0/0/0/02 duplicate -1, "
       "1/0/0/0/04 duplicate -1, 9/0/0/0/00 kept 2",
       0},
      // The last 1 is written where the first stood, and the type is its own.
      {{"/RL"},
       "1/0/0/0/00 duplicate -1, 2/0/0/0/00 kept 2, 1/0/0/0/02 duplicate -1, "
       "1/0/0/0/04 kept 3, 9/0/0/0/00 kept 2",
       0},
      {{"F=C"},
       "1/0/0/0/00 kept 2, 2/0/0/0/00 kept 2, 1/0/0/0/02 flags -1, 1/0/0/0/04 kept 3, "
       "9/0/0/0/00 kept 2",
       1},
      {{"M=2"},
       "1/0/0/0/00 kept 2, 2/0/0/0/00 kept 2, 1/0/0/0/02 kept 6, 1/0/0/0/04 kept 3, "
       "9/0/0/0/00 number -1",
       1},
      {{"/RL", "F=C"},
       "1/0/0/0/00 duplicate -1, 2/0/0/0/00 kept 2, 1/0/0/0/02 flags -1, 1/0/0/0/04 kept 3, "
       "9/0/0/0/00 kept 2",
       1},
      // Flags win over the number; a record removed by either is no duplicate.
      {{"/RF", "F=A", "M=1"},
       "1/0/0/0/00 kept 2, 2/0/0/0/00 number -1, 1/0/0/0/02 duplicate -1, "
       "1/0/0/0/04 flags -1, 9/0/0/0/00 number -1",
       3},
      {{"/RL", "F=AC"},
       "1/0/0/0/00 kept 2, 2/0/0/0/00 kept 2, 1/0/0/0/02 flags -1, 1/0/0/0/04 flags -1, "
       "9/0/0/0/00 kept 2",
       2},
      {{"M=0"},
       "1/0/0/0/00 number -1, 2/0/0/0/00 number -1, 1/0/0/0/02 number -1, "
       "1/0/0/0/04 number -1, 9/0/0/0/00 number -1",
       5},
  };
  for (const auto& row : rows) {
    std::string label;
    for (const std::string& a : row.args) label += a + " ";
    SCOPED_TRACE(label);
    Converted c = convertwithreport(image, row.args);
    EXPECT_EQ(c.result.status, 0);
    ASSERT_EQ(c.report.tracks.size(), 1u);
    EXPECT_EQ(sectors(c.report.tracks[0]), row.sectors);
    EXPECT_EQ(c.report.sectors_removed, row.removed);
    EXPECT_EQ(c.report.sectors_converted, 5u);
  }
}

// A failed run: the error as printed without its line end, what was found before it, and
// the counters so far. A failed run's last track is not listed, but counted.
TEST(Report, FailedRuns) {
  Image rate = validimage();
  rate.h.den = 0x03;
  Image badcrc;
  badcrc.h.crcxor = 1;
  Image badboth = badcrc;
  badboth.h.sig0 = 'X';
  Image midtrack = validimage();
  midtrack.tracks.pop_back();
  midtrack.end = false;
  const Bytes mid = build(midtrack) + trackheader(1, 1, 0) + sectorheader(1, 0, 1, 0, 0) +
                    datablock(3, fill(128, 0));
  Image mixed = validimage();
  mixed.tracks[1].sectors[0].size = 1;
  mixed.tracks[1].sectors[0].data = fill(256, 7);
  const std::string head =
      "header TD seq 0 check 0 version 15 rate 0 fm 0 drive 3 stepping 0 comment 1 dos 0 "
      "sides 2\n"
      "description TD 1.5 3.5 LD MFM S-step, 2 sides\n"
      "comment 5/03/1998 12:34:56 \"notes\\x0aline two\"\n";
  const std::string track00 = "track 0.0 mode 5 size 0: 1/0/0/0/00 kept 2, 2/0/0/0/02 kept 5\n";
  const std::string track01 = "track 0.1 mode 5 size 0: 1/0/1/0/00 kept 2, 1/0/1/0/20 kept 0\n";
  const std::string warn00 = "warning 0.0 CRC error (bad sector)\n";
  const std::string warn01 = "warning 0.1 Duplicate sector numbers\nwarning 0.1 No DATA field\n";
  const struct {
    const char* label;
    Bytes image;
    std::string report;
  } rows[] = {
      {"header CRC", build(badcrc),
       "input disk.td0 created 0 output  status 255 failed 1 error \"Header CRC failure\"\n"
       "counters 0 0 0\n"},
      {"header CRC and signature", build(badboth),
       "input disk.td0 created 0 output  status 255 failed 1 error \"Header CRC failureNo TD "
       "signature\"\n"
       "counters 0 0 0\n"},
      {"unknown data rate", build(rate),
       "input disk.td0 created 1 output disk.QVR status 255 failed 1 error \"Unknown data "
       "rate\"\n"
       "header TD seq 0 check 0 version 15 rate 3 fm 0 drive 3 stepping 0 comment 1 dos 0 "
       "sides 2\n"
       "description TD 1.5 3.5 <unknown 03> MFM S-step, 2 sides\n"
       "comment 5/03/1998 12:34:56 \"notes\\x0aline two\"\n"
       "counters 0 0 0\n"},
      {"unknown data mode in the third track", mid,
       "input disk.td0 created 1 output disk.QVR status 255 failed 1 error \"Unknown data "
       "mode: 03\"\n" +
           head + track00 + track01 + warn00 + warn01 + "counters 2 4 0\n"},
      {"mixed sizes in the second track", build(mixed),
       "input disk.td0 created 1 output disk.QVR status 255 failed 1 error \"Cannot do mixed "
       "sector size within track\"\n" +
           head + track00 + warn00 + "counters 1 2 0\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Converted c = convertwithreport(row.image);
    EXPECT_EQ(c.result.status, 255);
    EXPECT_EQ(view(c.report), row.report);
  }
}

TEST(Report, OneTrackStop) {
  Converted c = convertwithreport(build(validimage()), {"/D1"});
  EXPECT_EQ(c.result.status, 0);
  EXPECT_EQ(c.result.console,
            "TD 1.5 3.5 LD MFM S-step, 2 sides 5/03/1998 12:34:56\nnotes\nline two\n"
            "000: CRC error (bad sector)\n1 tracks, 2 sectors converted.\n");
  ASSERT_EQ(c.report.tracks.size(), 1u);
  EXPECT_EQ(sectors(c.report.tracks[0]), "1/0/0/0/00 kept 2, 2/0/0/0/02 kept 5");
  EXPECT_EQ(c.report.tracks_converted, 1u);
  EXPECT_EQ(c.report.warnings.size(), 1u);
}

// Bytes above 0x7F and control bytes are kept as they are; a zero byte is a line break.
TEST(Report, CommentBytesAsShown) {
  Image img;
  img.hascomment = true;
  img.c.text = Bytes{'c', 'a', 'f', 0xE9, 0, 0x01, 0xFF, '\n', 'x', 0x0D, 0x80, 0, 0};
  Converted c = convertwithreport(build(img));
  EXPECT_EQ(c.result.status, 0);
  EXPECT_TRUE(c.report.has_comment);
  EXPECT_EQ(c.report.comment.date, "5/03/1998 12:34:56");
  EXPECT_EQ(c.report.comment.text, "caf\xe9\n\x01\xff\nx\r\x80");
  // A cut comment: what was shown before the end of the input.
  Bytes cut = build(img);
  cut.resize(cut.size() - 6);
  c = convertwithreport(cut);
  EXPECT_EQ(c.result.status, 255);
  EXPECT_EQ(c.report.error, "EOF reading comment");
  EXPECT_EQ(c.report.comment.text, "caf\xe9\n\x01\xff\n");
}

namespace {

// A source and an output sink that record what the run did with them.
struct Recorded {
  bool openfails = false;   // open() returns false
  bool closefails = false;  // the output's close() returns false
  Blocksource blocks;
  std::vector<std::string> calls;  // "open NAME", "read", "close", "create NAME", ...
  Bytes qvr;
  std::string console;
  explicit Recorded(Bytes image, size_t block = 65536) : blocks(std::move(image), block) {}

  kestrel::Outcome run(const kestrel::Settings& s, const kestrel::Extras& x = {}) {
    kestrel::Source src{this,
                        [](void* u, const char* name) {
                          auto* r = static_cast<Recorded*>(u);
                          r->calls.push_back(std::string("open ") + name);
                          return !r->openfails;
                        },
                        [](void* u, const uint8_t** block) {
                          return Blocksource::read(&static_cast<Recorded*>(u)->blocks, block);
                        },
                        [](void* u) { static_cast<Recorded*>(u)->calls.push_back("close input"); }};
    kestrel::Sink sink{this,
                       [](void* u, const char* name) {
                         static_cast<Recorded*>(u)->calls.push_back(std::string("create ") + name);
                         return kestrel::Created::ok;
                       },
                       [](void* u, const uint8_t* data, size_t size) {
                         Bytes& q = static_cast<Recorded*>(u)->qvr;
                         q.insert(q.end(), data, data + size);
                       },
                       [](void* u) {
                         auto* r = static_cast<Recorded*>(u);
                         r->calls.push_back("close output");
                         return !r->closefails;
                       }};
    kestrel::Console con{&console, collect};
    return kestrel::run(s, src, sink, con, x);
  }
};

}  // namespace

TEST(Report, MissingInput) {
  Recorded r(Bytes{});
  r.openfails = true;
  kestrel::Report rep;
  rep.tracks_converted = 9;  // a report is filled afresh
  kestrel::Extras x;
  x.report = &rep;
  kestrel::Settings s = settings();
  s.Iname = "disk";
  kestrel::Outcome o = r.run(s, x);
  EXPECT_EQ(o.status, 255);
  EXPECT_FALSE(o.created);
  EXPECT_EQ(r.console, "can't open disk.TD0\n");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"open disk.TD0"}));
  EXPECT_EQ(view(rep),
            "input disk.TD0 created 0 output  status 255 failed 1 error \"can't open "
            "disk.TD0\"\n"
            "counters 0 0 0\n");
}

// A write that failed is reported at the end, after every track and warning; the
// output is named and every track listed.
TEST(Report, WriteError) {
  Recorded r(build(validimage()));
  r.closefails = true;
  kestrel::Report rep;
  kestrel::Extras x;
  x.report = &rep;
  kestrel::Outcome o = r.run(settings(), x);
  EXPECT_EQ(o.status, 255);
  EXPECT_TRUE(o.created);
  EXPECT_EQ(o.output, "disk.QVR");
  EXPECT_EQ(r.console,
            "TD 1.5 3.5 LD MFM S-step, 2 sides 5/03/1998 12:34:56\nnotes\nline two\n"
            "000: CRC error (bad sector)\n001: Duplicate sector numbers\n001: No DATA field\n"
            "can't write disk.QVR\n");
  EXPECT_EQ(r.calls, (std::vector<std::string>{"open disk.td0", "create disk.QVR", "close output",
                                               "close input"}));
  EXPECT_EQ(rep.error, "can't write disk.QVR");
  EXPECT_TRUE(rep.created);
  EXPECT_EQ(rep.output, "disk.QVR");
  EXPECT_EQ(rep.tracks.size(), 3u);
  EXPECT_EQ(rep.warnings.size(), 3u);
  EXPECT_EQ(rep.tracks_converted, 3u);
}

namespace {

// An image of `tracks` tracks of nine 512-byte sectors of noise, written in full, and the
// offset in the file where each track ends.
struct Big {
  Bytes image;
  std::vector<uint64_t> ends;
};
Big bigimage(int tracks) {
  Image img;
  img.end = false;
  uint32_t state = 99;
  for (int t = 0; t < tracks; ++t) {
    Track tr{static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2), {}};
    for (uint8_t n = 1; n <= 9; ++n) {
      Sector s;
      s.cyl = tr.cyl;
      s.head = tr.side;
      s.num = n;
      s.data.resize(512);
      for (auto& b : s.data) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
      tr.sectors.push_back(s);
    }
    img.tracks.push_back(tr);
  }
  Big b;
  b.image = build(img);
  uint64_t at = 12;
  for (const Track& t : img.tracks) b.ends.push_back(at += track(t).size());
  return b;
}

void record(void* user, uint64_t consumed) {
  static_cast<std::vector<uint64_t>*>(user)->push_back(consumed);
}

}  // namespace

// Progress: never going back, never more than 1 MiB apart, at the end of every track, and
// the same whatever the source's blocks.
TEST(Progress, EveryMibAndEveryTrackEnd) {
  Big b = bigimage(500);  // some 2.3 MiB
  ASSERT_GT(b.image.size(), 2u << 20);
  std::vector<uint64_t> calls;
  kestrel::Extras x;
  x.progress = record;
  x.progress_user = &calls;
  kestrel::Result r = kestrel::convert(b.image.data(), b.image.size(), settings({"/Q"}), x);
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(calls.empty());
  uint64_t last = 0;
  for (uint64_t c : calls) {
    EXPECT_GE(c, last);
    EXPECT_LE(c - last, uint64_t{1} << 20);
    last = c;
  }
  EXPECT_EQ(last, b.image.size());
  std::set<uint64_t> seen(calls.begin(), calls.end());
  for (uint64_t end : b.ends) EXPECT_TRUE(seen.count(end)) << "track end " << end;
  EXPECT_TRUE(seen.count(uint64_t{1} << 20));
  EXPECT_TRUE(seen.count(uint64_t{2} << 20));

  for (size_t block : {size_t{4095}, size_t{65536}}) {
    SCOPED_TRACE(block);
    Recorded rec(b.image, block);
    std::vector<uint64_t> again;
    x.progress_user = &again;
    EXPECT_EQ(rec.run(settings({"/Q"}), x).status, 0);
    EXPECT_EQ(again, calls);
    EXPECT_TRUE(samebytes(rec.qvr, r.qvr));
  }
}

// A compressed image reports the compressed bytes consumed.
TEST(Progress, CompressedInputCountsItsOwnBytes) {
  Big b = bigimage(40);
  Bytes packed = compressimage(b.image);
  std::vector<uint64_t> calls;
  kestrel::Extras x;
  x.progress = record;
  x.progress_user = &calls;
  kestrel::Result r = kestrel::convert(packed.data(), packed.size(), settings({"/Q"}), x);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(calls.size(), 40u);  // one per track: the image is well under 1 MiB
  EXPECT_LE(calls.back(), packed.size());
  EXPECT_GT(calls.back(), packed.size() - 8);
}

namespace {

// Sets the cancel flag once `after` bytes have been consumed.
struct Canceller {
  std::atomic<bool> flag{false};
  uint64_t after;
  static void at(void* user, uint64_t consumed) {
    auto* c = static_cast<Canceller*>(user);
    if (consumed >= c->after) c->flag = true;
  }
};

}  // namespace

// The flag is read before each track: the run ends like a failed one, with its message,
// after closing what it opened; the tracks done stay in the output.
TEST(Cancel, EndsBetweenTracksLikeAFailedRun) {
  Big b = bigimage(6);
  const std::string line = "TD 1.5 3.5 LD MFM S-step, 2 sides\n";
  for (uint64_t after : {uint64_t{0}, b.ends[0], b.ends[2]}) {
    SCOPED_TRACE(after);
    Canceller c;
    c.after = after;
    c.flag = after == 0;
    kestrel::Report rep;
    kestrel::Extras x;
    x.report = &rep;
    x.cancel = &c.flag;
    x.progress = Canceller::at;
    x.progress_user = &c;
    Recorded r(b.image);
    kestrel::Outcome o = r.run(settings(), x);
    size_t done = after == 0 ? 0 : after == b.ends[0] ? 1 : 3;
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(r.console, line + "Conversion cancelled\n");
    EXPECT_EQ(r.calls, (std::vector<std::string>{"open disk.td0", "create disk.QVR", "close output",
                                                 "close input"}));
    EXPECT_EQ(rep.error, "Conversion cancelled");
    EXPECT_EQ(rep.tracks.size(), done);
    EXPECT_EQ(rep.tracks_converted, done);
    kestrel::Result whole = kestrel::convert(b.image.data(), b.image.size(), settings());
    size_t header = qm::textheader().size(), record = (whole.qvr.size() - header) / 6;
    EXPECT_TRUE(samebytes(
        r.qvr,
        Bytes(whole.qvr.begin(), whole.qvr.begin() + static_cast<long>(header + done * record))));
  }
}

// Every prefix of plain and compressed images converts alike from sources of every block
// size: the same status, console and QVR bytes as from one block.
TEST(BlockSources, EveryPrefixConvertsAlikeWhateverTheBlocks) {
  Image img = validimage();
  for (uint8_t cyl = 2; cyl < 5; ++cyl) {
    Track t{cyl, 0, {}};
    for (uint8_t n = 1; n <= 4; ++n) {
      Sector s;
      s.cyl = cyl;
      s.num = n;
      s.data = n % 2 ? fill(512, n) : qm::seq(512, n);
      s.enc = n == 1 ? Enc::pairs : n == 2 ? Enc::runs : Enc::raw;
      t.sectors.push_back(s);
    }
    img.tracks.push_back(t);
  }
  Bytes plain = build(img);
  for (const Bytes& image : {plain, compressimage(plain)}) {
    SCOPED_TRACE(image[0] == 't' ? "compressed" : "plain");
    for (size_t n = 0; n <= image.size(); n += n < 64 ? 1 : 37) {
      Bytes prefix(image.begin(), image.begin() + static_cast<long>(n));
      kestrel::Result whole = kestrel::convert(prefix.data(), prefix.size(), settings({"/DFF"}));
      for (size_t block : Blocksizes) {
        Recorded r(prefix, block);
        kestrel::Outcome o = r.run(settings({"/DFF"}));
        ASSERT_EQ(o.status, whole.status) << n << " in blocks of " << block;
        ASSERT_EQ(r.console, whole.console) << n << " in blocks of " << block;
        ASSERT_EQ(r.qvr, whole.qvr) << n << " in blocks of " << block;
      }
    }
  }
}

// The limits only embedders set: the data budget ends a run that would store more, and
// Nocrc lets bad CRCs of the image header, the comment and a track header pass.
TEST(RunSettings, BudgetAndNocrc) {
  Image img = validimage();  // 3 sectors of 128 bytes stored (one has no data field)
  const Bytes image = build(img);
  const struct {
    uint64_t budget;
    int status;
    const char* ending;
  } budgets[] = {
      {0, 0, "3 tracks, 4 sectors converted.\n"},
      {384, 0, "3 tracks, 4 sectors converted.\n"},
      {383, 255, "000: CRC error (bad sector)\nData budget exceeded\n"},
      {128, 255, "line two\nData budget exceeded\n"},
  };
  for (const auto& b : budgets) {
    SCOPED_TRACE(b.budget);
    kestrel::Settings s = settings();
    s.Budget = b.budget;
    kestrel::Result r = kestrel::convert(image.data(), image.size(), s);
    EXPECT_EQ(r.status, b.status);
    std::string ending = b.ending;
    ASSERT_GE(r.console.size(), ending.size());
    EXPECT_EQ(r.console.substr(r.console.size() - ending.size()), ending);
  }

  Image badheader = img, badcomment = img;
  badheader.h.crcxor = 1;
  badcomment.c.crcxor = 1;
  Bytes badtrack = image;
  badtrack[12 + 10 + 14 + 3] ^= 0xFF;  // the first track header's CRC byte
  Bytes all = build(badheader);
  all[12 + 1] ^= 0x01;  // the comment's CRC
  all[12 + 10 + 14 + 3] ^= 0xFF;
  const struct {
    const char* label;
    Bytes image;
    const char* strict;  // what the run without Nocrc ends with
  } faults[] = {
      {"header", build(badheader), "Header CRC failure"},
      {"comment", build(badcomment), "\nComment CRC error!"},
      {"track header", badtrack, "Track header CRC error"},
      {"all three", all, "Header CRC failure"},
  };
  kestrel::Result good = kestrel::convert(image.data(), image.size(), settings());
  for (const auto& f : faults) {
    SCOPED_TRACE(f.label);
    kestrel::Result strict = kestrel::convert(f.image.data(), f.image.size(), settings());
    EXPECT_EQ(strict.status, 255);
    std::string ending = f.strict;
    ASSERT_GE(strict.console.size(), ending.size());
    EXPECT_EQ(strict.console.substr(strict.console.size() - ending.size()), ending);
    kestrel::Settings s = settings();
    s.Nocrc = true;
    kestrel::Result lax = kestrel::convert(f.image.data(), f.image.size(), s);
    EXPECT_EQ(lax.status, 0);
    EXPECT_EQ(lax.console, good.console);
    EXPECT_EQ(lax.qvr, good.qvr);
  }
}

// A sink that gathers is handed the same bytes as one that takes writes: across many
// tracks (the data areas of waiting tracks fill their area and it starts over), past the
// most pieces of one call, with records reordered by /RL, fill sectors, and a run that fails
// after some tracks have gone out. No call takes more than 1024 pieces.
TEST(GatheringSink, GetsTheBytesOfWrites) {
  struct Gathered {
    Bytes qvr;
    size_t calls = 0, most = 0;
  };
  auto gathered = [](const Bytes& image, const kestrel::Settings& s, Gathered& g) {
    Blocksource blocks(image, 4095);
    kestrel::Sink sink{&g, [](void*, const char*) { return kestrel::Created::ok; },
                       [](void*, const uint8_t*, size_t) { ADD_FAILURE() << "write called"; },
                       [](void*) { return true; },
                       [](void* u, const kestrel::Piece* p, size_t count) {
                         auto* gg = static_cast<Gathered*>(u);
                         ++gg->calls;
                         gg->most = std::max(gg->most, count);
                         for (size_t k = 0; k < count; ++k)
                           gg->qvr.insert(gg->qvr.end(), p[k].data, p[k].data + p[k].size);
                       }};
    std::string console;
    kestrel::Console con{&console, collect};
    return kestrel::run(s, blocks.source(), sink, con).status;
  };
  Image big;  // 40 tracks of eight 8 KiB sectors: 2.5 MiB of data, numbers repeated
  for (uint8_t cyl = 0; cyl < 40; ++cyl) {
    Track t{cyl, 0, {}};
    for (uint8_t n = 1; n <= 8; ++n) {
      Sector s;
      s.cyl = cyl;
      s.num = static_cast<uint8_t>(n % 6 + 1);
      s.size = 6;
      s.data = n % 3 ? qm::seq(8192, n + cyl) : fill(8192, n);
      s.enc = n % 3 == 1 ? Enc::runs : Enc::raw;
      t.sectors.push_back(s);
    }
    big.tracks.push_back(t);
  }
  Image many;  // 12 tracks of 254 sectors of 128 bytes: 3048 records
  for (uint8_t cyl = 0; cyl < 12; ++cyl) {
    Track t{cyl, 1, {}};
    for (unsigned n = 0; n < 254; ++n)
      t.sectors.push_back(n % 5 ? seqsector(static_cast<uint8_t>(n), static_cast<uint8_t>(n))
                                : fillsector(static_cast<uint8_t>(n), 0x5A));
    many.tracks.push_back(t);
  }
  Bytes bigimage = build(big), cut(bigimage.begin(), bigimage.end() - 5000);
  const struct {
    const char* label;
    Bytes image;
    std::vector<std::string> args;
  } rows[] = {
      {"large sectors", bigimage, {}},
      {"large sectors, keep last", bigimage, {"/RL"}},
      {"large sectors, cut", cut, {}},
      {"many records", build(many), {}},
      {"many records, compressed, M=200", compressimage(build(many)), {"M=200"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    kestrel::Settings s = settings(row.args);
    kestrel::Result whole = kestrel::convert(row.image.data(), row.image.size(), s);
    Gathered g;
    EXPECT_EQ(gathered(row.image, s, g), whole.status);
    EXPECT_TRUE(samebytes(g.qvr, whole.qvr));
    EXPECT_GT(g.calls, 1u);
    EXPECT_LE(g.most, 1024u);
  }
}
