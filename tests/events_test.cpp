// The run's events in process: their order and data on a whole run, the track a failed run
// stopped in, the failure kind and the system's error number of every way a run ends, and
// the offsets where the output's records end.
#include "events/events.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cmdline.h"
#include "core.h"
#include "frontend/run.h"
#include "qvrmodel.h"

using namespace fx;
using kestrel::Failure;
using qm::fillsector;

namespace {

// Every event as one line of text.
struct Log final : kestrel::Events {
  std::vector<std::string> lines;
  kestrel::Endevent last{};
  std::string message;

  static std::string records(const kestrel::Trackevent& e) {
    std::string s;
    for (size_t k = 0; k < e.count; ++k) {
      const kestrel::Recordevent& r = e.records[k];
      s += " " + std::to_string(r.number) + "/" + std::to_string(r.flags) + "/" +
           std::to_string(static_cast<int>(r.removed)) + "/" + std::to_string(r.type);
    }
    return s;
  }
  void begin(const std::string& input, const char* format) override {
    lines.push_back("begin " + input + " " + format);
  }
  void header(const kestrel::Headerevent& e) override {
    lines.push_back("header " + std::string(e.signature, 2) + " rate " + std::to_string(e.rate));
  }
  void description(const std::string& line) override { lines.push_back("description " + line); }
  void comment(const std::string& date, const std::string& text) override {
    lines.push_back("comment " + date + " [" + text + "]");
  }
  void track(const kestrel::Trackevent& e) override {
    lines.push_back("track " + std::to_string(e.index) + " " + std::to_string(e.cylinder) + "." +
                    std::to_string(e.head) + " mode " + std::to_string(e.mode) + records(e));
  }
  void warning(const kestrel::Warningevent& e) override {
    lines.push_back("warning " + std::to_string(e.cylinder) + "." + std::to_string(e.head) + " " +
                    e.text);
  }
  void stopped(const kestrel::Trackevent& e) override {
    lines.push_back("stopped " + std::to_string(e.index) + " " + std::to_string(e.cylinder) + "." +
                    std::to_string(e.head) + records(e));
  }
  void end(const kestrel::Endevent& e) override {
    last = e;
    message = *e.message;
    lines.push_back("end " + std::to_string(e.status) + " failure " +
                    std::to_string(static_cast<int>(e.failure)) + " errno " +
                    std::to_string(e.error) + " created " + std::to_string(e.created) + " " +
                    *e.output + " counters " + std::to_string(e.tracks) + " " +
                    std::to_string(e.sectors) + " " + std::to_string(e.removed));
  }
};

// A source over an image and a sink into memory, each able to fail as the system would.
struct Files {
  Blocksource blocks;
  int openerrno = 0;    // open() fails with this error number
  int readerrno = 0;    // the image ends early with a read error of this number
  int createerrno = 0;  // create() fails with this error number
  int closeerrno = 0;   // close() reports a failed write of this number
  bool gather = false;  // the sink gathers
  int error = 0;        // what error() reports
  Bytes out;
  std::vector<uint64_t> boundaries;
  std::string console;

  explicit Files(Bytes image, size_t block = 65536) : blocks(std::move(image), block) {}

  static Files* of(void* u) { return static_cast<Files*>(u); }
  kestrel::Outcome run(const kestrel::Settings& s, kestrel::Events& events) {
    kestrel::Source src{this,
                        [](void* u, const char*) {
                          of(u)->error = of(u)->openerrno;
                          return of(u)->openerrno == 0;
                        },
                        [](void* u, const uint8_t** block) {
                          size_t n = Blocksource::read(&of(u)->blocks, block);
                          if (n == 0) of(u)->error = of(u)->readerrno;
                          return n;
                        },
                        [](void*) {}, [](void* u) { return of(u)->error; }};
    kestrel::Sink sink{this,
                       [](void* u, const char*) {
                         of(u)->error = of(u)->createerrno;
                         return of(u)->createerrno ? kestrel::Created::failed
                                                   : kestrel::Created::ok;
                       },
                       [](void* u, const uint8_t* data, size_t size) {
                         of(u)->out.insert(of(u)->out.end(), data, data + size);
                       },
                       [](void* u) {
                         of(u)->error = of(u)->closeerrno;
                         return of(u)->closeerrno == 0;
                       },
                       nullptr,
                       [](void* u) { return of(u)->error; },
                       [](void* u, uint64_t offset) { of(u)->boundaries.push_back(offset); }};
    if (gather)
      sink.gather = [](void* u, const kestrel::Piece* pieces, size_t count) {
        for (size_t k = 0; k < count; ++k)
          of(u)->out.insert(of(u)->out.end(), pieces[k].data, pieces[k].data + pieces[k].size);
      };
    kestrel::Console con{&console, collect};
    return kestrel::runwith(s, src, sink, con, {}, &events);
  }
};

kestrel::Settings settings(std::vector<std::string> args = {}) {
  args.insert(args.begin(), "disk.td0");
  return settingsof(args);
}

// Two tracks and a comment: cylinder 0 with 1, 2, 1 (a CRC error on 2), cylinder 1 with 7.
Image twotracks() {
  Image img;
  img.hascomment = true;
  img.c.text = text("first") + Bytes{0} + text("second");
  img.tracks = {
      qm::maketrack(0, 0, {fillsector(1, 0x11), fillsector(2, 0x22, 0x02), fillsector(1, 0x33)}),
      qm::maketrack(1, 1, {fillsector(7, 0x77)})};
  return img;
}

}  // namespace

TEST(Events, WholeRunInOrder) {
  Files f(build(twotracks()));
  Log log;
  f.run(settings({"/RF", "F=C"}), log);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "begin disk.td0 qvr",
                           "header TD rate 0",
                           "description " + qm::Desc,
                           "comment 5/03/1998 12:34:56 [first\nsecond]",
                           "track 0 0.0 mode 5 1/0/0/2 2/2/1/-1 1/0/3/-1",
                           "track 1 1.1 mode 5 7/0/0/2",
                           "end 0 failure 0 errno 0 created 1 disk.QVR counters 2 4 1",
                       }));
  EXPECT_EQ(log.message, "");
}

// Warnings come as they are printed, before the track they belong to; a warning that W=
// silences is not raised.
TEST(Events, WarningsBeforeTheirTrack) {
  Files f(build(twotracks()));
  Log log;
  f.run(settings({"W=D"}), log);
  ASSERT_GE(log.lines.size(), 6u);
  EXPECT_EQ(log.lines[4], "warning 0.0 CRC error (bad sector)");
  EXPECT_EQ(log.lines[5], "track 0 0.0 mode 5 1/0/0/2 2/2/0/6 1/0/0/2");
}

// A run that fails inside a track raises the track it stopped in, with the records read
// whole before the failure, then its end, whose counters leave that track out.
TEST(Events, StoppedInsideATrack) {
  Image img = twotracks();
  Sector bad = fillsector(9, 0x99);
  bad.size = 7;
  bad.data = fill(128, 0x99);
  img.tracks[1].sectors = {fillsector(5, 0x55), fillsector(6, 0x66), bad};
  Files f(build(img));
  Log log;
  f.run(settings(), log);
  ASSERT_GE(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[log.lines.size() - 3], "track 0 0.0 mode 5 1/0/0/2 2/2/0/6 1/0/0/2");
  EXPECT_EQ(log.lines[log.lines.size() - 2], "stopped 1 1.1 5/0/0/-1 6/0/0/-1");
  EXPECT_EQ(log.lines.back(), "end 255 failure " +
                                  std::to_string(static_cast<int>(Failure::sector)) +
                                  " errno 0 created 1 disk.QVR counters 1 3 0");
  EXPECT_EQ(log.message, "Unknown sector size");
}

// Each way a run ends: its failure kind, its message and the system's error number where
// one exists.
TEST(Events, FailureKindsAndErrorNumbers) {
  Image good = twotracks();
  Image mixed = good;
  mixed.tracks[1].sectors.push_back(fillsector(8, 0x88));
  mixed.tracks[1].sectors.back().size = 1;
  mixed.tracks[1].sectors.back().data = fill(256, 0x88);
  Image rate = good;
  rate.h.den = 3;
  Image badcomment = good;
  badcomment.c.crcxor = 1;
  Image badheader = good;
  badheader.h.crcxor = 1;
  Bytes cut = build(good);  // ends inside the last sector header
  cut.resize(cut.size() - 1 - 128 - 3 - 3);
  struct Row {
    const char* label;
    Bytes image;
    std::vector<std::string> args;
    int openerrno, readerrno, createerrno, closeerrno;
    Failure failure;
    int error;
    std::string message;
  };
  const Row rows[] = {
      {"missing input",
       build(good),
       {},
       ENOENT,
       0,
       0,
       0,
       Failure::open,
       ENOENT,
       "can't open disk.td0\n"},
      {"output not created",
       build(good),
       {},
       0,
       0,
       EACCES,
       0,
       Failure::create,
       EACCES,
       "can't create disk.QVR\n"},
      {"disk full",
       build(good),
       {},
       0,
       0,
       0,
       ENOSPC,
       Failure::write,
       ENOSPC,
       "can't write disk.QVR\n"},
      {"read error cuts the image",
       cut,
       {},
       0,
       EIO,
       0,
       0,
       Failure::sector,
       EIO,
       "EOF reading sector header"},
      {"image header", build(badheader), {}, 0, 0, 0, 0, Failure::header, 0, "Header CRC failure"},
      {"comment", build(badcomment), {}, 0, 0, 0, 0, Failure::comment, 0, "\nComment CRC error!"},
      {"data rate", build(rate), {}, 0, 0, 0, 0, Failure::data_rate, 0, "Unknown data rate"},
      {"mixed sizes",
       build(mixed),
       {},
       0,
       0,
       0,
       0,
       Failure::mixed_sizes,
       0,
       "Cannot do mixed sector size within track"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Files f(row.image);
    f.openerrno = row.openerrno;
    f.readerrno = row.readerrno;
    f.createerrno = row.createerrno;
    f.closeerrno = row.closeerrno;
    Log log;
    kestrel::Outcome o = f.run(settings(row.args), log);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(log.last.status, 255);
    EXPECT_EQ(log.last.failure, row.failure);
    EXPECT_EQ(log.last.error, row.error);
    EXPECT_EQ(log.message, row.message);
  }
}

// The sink learns where the text header and each track record end, gathering or not; a
// partial output ends right after the last offset told.
TEST(Events, SinkLearnsWhereRecordsEnd) {
  Image img = twotracks();
  img.hascomment = false;
  img.tracks.push_back(qm::maketrack(2, 0, {fillsector(3, 0x33)}));
  for (bool gather : {false, true}) {
    SCOPED_TRACE(gather ? "gathering" : "writing");
    Files f(build(img));
    f.gather = gather;
    Log log;
    f.run(settings(), log);
    const uint64_t header = qm::textheader().size();
    // Record sizes: 5 fixed bytes, one number per sector, two bytes per filled sector.
    EXPECT_EQ(f.boundaries,
              (std::vector<uint64_t>{header, header + 5 + 3 + 6, header + 14 + 5 + 1 + 2,
                                     header + 22 + 5 + 1 + 2}));
    EXPECT_EQ(f.boundaries.back(), f.out.size());

    img.tracks.back().sectors[0].size = 9;  // the last track fails
    Files cut(build(img));
    cut.gather = gather;
    cut.run(settings(), log);
    EXPECT_EQ(cut.boundaries,
              (std::vector<uint64_t>(f.boundaries.begin(), f.boundaries.end() - 1)));
    EXPECT_EQ(cut.boundaries.back(), cut.out.size());
    img.tracks.back().sectors[0].size = 0;
  }
}
