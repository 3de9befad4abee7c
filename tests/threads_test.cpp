// Separate runs share nothing mutable: a mixed set of conversions done on 8 threads at
// once, several rounds, gives exactly what the same conversions give one by one.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "compress.h"
#include "frontend/library.h"
#include "qvrmodel.h"

using namespace fx;

namespace {

// Checks that conversions running at the same time do not disturb each other. A fixed list of ten
// jobs is converted one by one for reference, then eight threads each convert the whole list, and
// every outcome must equal its reference. The threads share the job list, which they only read,
// and a result table in which each writes its own row.
struct Job {
  Bytes image;
  std::vector<std::string> args;
  bool report;
};

// Everything a conversion gives, the report's counters and error included.
struct Outcome {
  int status = 0;
  std::string console, output, error;
  Bytes qvr;
  size_t tracks = 0, warnings = 0;
  uint32_t counters[3] = {};
  bool operator==(const Outcome& o) const {
    return status == o.status && console == o.console && output == o.output && error == o.error &&
           qvr == o.qvr && tracks == o.tracks && warnings == o.warnings &&
           counters[0] == o.counters[0] && counters[1] == o.counters[1] &&
           counters[2] == o.counters[2];
  }
};

Outcome convertjob(const Job& j) {
  // The job is shared between threads, so the arguments are extended in a private copy. argv
  // points into these strings, so args must not change once argv is filled.
  std::vector<std::string> args = j.args;
  args.insert(args.begin(), {"kestrel", "disk.td0"});
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  kestrel::Parsed p = kestrel::parse(static_cast<int>(argv.size()), argv.data());
  kestrel::Report rep;
  kestrel::Extras x;
  if (j.report) x.report = &rep;
  kestrel::Result r = kestrel::convert(j.image.data(), j.image.size(), p.settings, x);
  Outcome o;
  o.status = r.status;
  o.console = r.console;
  o.output = r.output;
  o.qvr = r.qvr;
  // Without a report these fields keep their zero defaults, so such outcomes still compare equal.
  if (j.report) {
    o.error = rep.error;
    o.tracks = rep.tracks.size();
    o.warnings = rep.warnings.size();
    o.counters[0] = rep.tracks_converted;
    o.counters[1] = rep.sectors_converted;
    o.counters[2] = rep.sectors_removed;
  }
  return o;
}

std::vector<Job> jobs() {
  Image img;
  img.hascomment = true;
  img.c.text = text("threads");
  for (uint8_t cyl = 0; cyl < 12; ++cyl) {
    Track t{cyl, 0, {}};
    for (uint8_t n = 1; n <= 9; ++n) {
      Sector s = qm::fillsector(n, static_cast<uint8_t>(cyl * 9 + n), n == 3 ? 0x02 : 0);
      s.cyl = cyl;
      if (n % 2) s.data = qm::seq(128, n);
      t.sectors.push_back(s);
    }
    t.sectors.push_back(t.sectors[0]);  // a duplicate
    img.tracks.push_back(t);
  }
  Bytes plain = build(img);
  Bytes packed = compressimage(plain);
  Bytes cut(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  Bytes badlength = plain;
  // 12 bytes of image header, 10 of comment header, 7 of text, 4 of track header and 6 of sector
  // header put the data header at 39, so 40 is the high byte of its length. A comment text of
  // another length moves it.
  badlength[40] ^= 0x55;  // the first data header's length
  std::vector<Job> list;
  // The test relies on this order: entry 0 must succeed and entry 3, the bad length, must fail.
  for (bool report : {false, true}) {
    list.push_back({plain, {}, report});
    list.push_back({packed, {"/RL", "F=C"}, report});
    list.push_back({cut, {"/DFF"}, report});
    list.push_back({badlength, {"/RF"}, report});
    list.push_back({plain, {"/Q", "M=4"}, report});
  }
  return list;
}

}  // namespace

TEST(Threads, RunsOnEightThreadsGiveWhatRunsOneByOneGive) {
  const std::vector<Job> list = jobs();
  std::vector<Outcome> alone;
  for (const Job& j : list) alone.push_back(convertjob(j));
  ASSERT_EQ(alone[0].status, 0);
  ASSERT_EQ(alone[3].status, 255);

  constexpr int Threads = 8, Rounds = 4;
  for (int round = 0; round < Rounds; ++round) {
    // Sized before the threads start, so no row moves while they append.
    std::vector<std::vector<Outcome>> got(Threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < Threads; ++t)
      pool.emplace_back([&, t] {
        // Each thread takes the jobs in its own order.
        for (size_t k = 0; k < list.size(); ++k)
          got[t].push_back(convertjob(list[(k + static_cast<size_t>(t)) % list.size()]));
      });
    for (std::thread& th : pool) th.join();
    // Undoes the rotation: with ten jobs, result 8 of thread 3 belongs to job 11 % 10 = 1.
    for (int t = 0; t < Threads; ++t)
      for (size_t k = 0; k < list.size(); ++k)
        EXPECT_TRUE(got[t][k] == alone[(k + static_cast<size_t>(t)) % list.size()])
            << "round " << round << ", thread " << t << ", job " << k;
  }
}
