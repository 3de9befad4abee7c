// A partial output holds whole track records only: the run tells its sink where each
// record ends, and what reached the file is cut back to the last whole one. Driven in
// process through a sink that takes only the first N bytes, for every N.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "companion.h"
#include "fileio.h"
#include "fixture.h"
#include "frontend/library.h"
#include "frontend/run.h"

namespace {

using fx::Bytes;

// A disk of `tracks` tracks of three 512-byte sectors: the first of bytes that differ
// (stored whole), the others filled (stored as one byte), so records have unlike sizes.
Bytes disk(unsigned tracks) {
  fx::Image img;
  for (unsigned c = 0; c < tracks; ++c) {
    auto cyl = static_cast<uint8_t>(c);
    fx::Track t{cyl, 0, {}};
    Bytes mixed(512);
    for (size_t k = 0; k < mixed.size(); ++k) mixed[k] = static_cast<uint8_t>(k * 7 + c);
    t.sectors.push_back(fx::Sector{cyl, 0, 1, 2, 0, mixed});
    t.sectors.push_back(fx::Sector{cyl, 0, 2, 2, 0, fx::fill(512, 0xE5)});
    t.sectors.push_back(fx::Sector{cyl, 0, 3, 2, 0, fx::fill(512, 0xF6)});
    img.tracks.push_back(t);
  }
  return fx::build(img);
}

// The QVR bytes as whole records: the text header and then whole track records; -1 when
// they end inside one.
int wholetracks(const Bytes& q) {
  size_t at = 0;
  while (at < q.size() && q[at] != 0x1A) ++at;
  if (at == q.size()) return -1;
  ++at;
  int tracks = 0;
  while (at < q.size()) {
    if (q.size() - at < 5) return -1;
    uint8_t head = q[at + 2], n = q[at + 3], size = q[at + 4];
    at += 5 + n * (1 + ((head & 0x80) != 0) + ((head & 0x40) != 0));
    for (unsigned k = 0; k < n; ++k) {
      if (at >= q.size()) return -1;
      uint8_t type = q[at++];
      at += type == 0 ? 0 : (type & 1) ? (size_t{128} << size) : 1;
    }
    if (at > q.size()) return -1;
    ++tracks;
  }
  return tracks;
}

// A sink that takes the first `room` bytes and fails every write after them, counting
// what it took in a Wholeness as the program's sinks do.
struct Shortsink {
  size_t room = 0;
  Bytes file;
  bool failed = false;
  cli::Wholeness whole;

  void take(const uint8_t* data, size_t size) {
    if (failed) return;
    size_t n = size < room - file.size() ? size : room - file.size();
    file.insert(file.end(), data, data + n);
    whole.wrote(n);
    failed = n < size;
  }
  static kestrel::Created create(void*, const char*) { return kestrel::Created::ok; }
  static void write(void* u, const uint8_t* d, size_t n) { static_cast<Shortsink*>(u)->take(d, n); }
  static void gather(void* u, const kestrel::Piece* p, size_t n) {
    for (size_t k = 0; k < n; ++k) static_cast<Shortsink*>(u)->take(p[k].data, p[k].size);
  }
  static bool close(void* u) { return !static_cast<Shortsink*>(u)->failed; }
  static void boundary(void* u, uint64_t end) { static_cast<Shortsink*>(u)->whole.boundary(end); }
  kestrel::Sink sink(bool gathering) {
    return {this, create, write, close, gathering ? gather : nullptr, nullptr, boundary};
  }
};

struct Memory {
  const Bytes* image;
  size_t at = 0;
  static bool open(void*, const char*) { return true; }
  static size_t read(void* u, const uint8_t** block) {
    auto* m = static_cast<Memory*>(u);
    size_t n = m->image->size() - m->at;
    if (n > 1000) n = 1000;  // blocks that end inside records
    *block = m->image->data() + m->at;
    m->at += n;
    return n;
  }
  static void close(void*) {}
};

void ignore(void*, const char*, size_t) {}

}  // namespace

// For every length the file could stop at, written piece by piece or gathered: what is
// left after the cut is the good output's first k track records exactly, and the count
// of whole tracks is k.
TEST(Partial, CutBackToTheLastWholeTrackAtEveryLength) {
  const Bytes image = disk(6);
  kestrel::Result good = kestrel::convert(image.data(), image.size(), kestrel::Settings{});
  ASSERT_EQ(good.status, 0);
  ASSERT_EQ(wholetracks(good.qvr), 6);
  for (bool gathering : {false, true}) {
    SCOPED_TRACE(gathering ? "gathered" : "written");
    for (size_t room = 0; room <= good.qvr.size(); ++room) {
      Shortsink out;
      out.room = room;
      Memory in{&image};
      kestrel::Settings s;
      s.Iname = "disk.td0";
      kestrel::Outcome o = kestrel::run(s, {&in, Memory::open, Memory::read, Memory::close},
                                        out.sink(gathering), {nullptr, ignore});
      ASSERT_EQ(o.status, room < good.qvr.size() ? 255 : 0) << room;
      Bytes cut(out.file.begin(), out.file.begin() + static_cast<long>(out.whole.whole));
      ASSERT_EQ(Bytes(good.qvr.begin(), good.qvr.begin() + static_cast<long>(cut.size())), cut)
          << room;
      int tracks = wholetracks(cut);
      if (out.whole.records == 0) {
        EXPECT_TRUE(cut.empty()) << room;
      } else {
        ASSERT_EQ(tracks, static_cast<int>(out.whole.tracks())) << room;
      }
    }
  }
}

// The report of a run whose output was cut back counts the tracks up to the last whose
// record reached the file whole, as the summary of a run over just those tracks would:
// every record read, removed or not, and as removed those M= took (a duplicate left out
// by /RF is not counted as removed); a track M= emptied (it has no record) counts with
// the record after it.
TEST(Partial, CountersOfACutOutputAreThoseOfItsWholeTracks) {
  fx::Image img;
  auto sector = [](uint8_t c, uint8_t number) {
    return fx::Sector{c, 0, number, 2, 0, fx::fill(512, static_cast<uint8_t>(number + c))};
  };
  const std::vector<std::vector<uint8_t>> numbers = {{1, 2, 3}, {3, 4}, {1, 1, 2}, {1, 2}, {5}};
  for (uint8_t c = 0; c < numbers.size(); ++c) {
    fx::Track t{c, 0, {}};
    for (uint8_t n : numbers[c]) t.sectors.push_back(sector(c, n));
    img.tracks.push_back(t);
  }
  const Bytes image = fx::build(img);
  kestrel::Settings s;
  s.Iname = "disk.td0";
  s.Maxsec = 2;
  s.Rdup = kestrel::Duplicates::first;
  auto summary = [&](size_t tracks) {
    fx::Image head = img;
    head.tracks.resize(tracks);
    Bytes part = fx::build(head);
    std::string console = kestrel::convert(part.data(), part.size(), s).console;
    return console.substr(console.rfind('\n', console.size() - 2) + 1);
  };
  kestrel::Result good = kestrel::convert(image.data(), image.size(), s);
  ASSERT_EQ(good.status, 0);
  // Records reach the file for tracks 0, 2 and 3; M= empties tracks 1 and 4.
  const size_t counted[] = {0, 1, 3};  // tracks counted with k whole track records
  for (size_t room = 0; room < good.qvr.size(); ++room) {
    Shortsink out;
    out.room = room;
    Memory in{&image};
    cli::Keptcounts counts(out.whole);
    kestrel::runwith(s, {&in, Memory::open, Memory::read, Memory::close}, out.sink(false),
                     {nullptr, ignore}, {}, &counts);
    ASSERT_LT(out.whole.tracks(), 3u) << room;
    kestrel::Reportend end;
    counts.keep(end);
    std::string said = std::to_string(end.tracks) + " tracks, " + std::to_string(end.sectors) +
                       " sectors converted";
    if (end.removed) said += ", " + std::to_string(end.removed) + " sectors removed";
    EXPECT_EQ(said + ".\n", summary(counted[out.whole.tracks()])) << room;
  }
}
