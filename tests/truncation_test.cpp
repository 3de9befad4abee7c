// Every prefix of a valid image, plain and in advanced compression, converted end to end.
//
// Plain: a cut never kills the process (status 0 or 255); a cut on a track boundary
// converts the tracks before it exactly as the whole image does; elsewhere every complete
// track before the cut is in the output, followed by at most one more track record.
// Compressed: a cut image behaves exactly as the plain image cut where the delivered
// bytes end, so each compressed prefix must give the result of some plain prefix, and
// those plain prefixes never go backwards as the cut moves on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "compress.h"
#include "harness.h"

using namespace fx;

namespace {

struct Outcome {
  int status;
  std::string out;
  bool hasqvr;
  Bytes qvr;
  bool operator==(const Outcome& o) const {
    return status == o.status && out == o.out && hasqvr == o.hasqvr && qvr == o.qvr;
  }
};

Bytes counting(size_t n, uint8_t start) {
  Bytes d;
  for (size_t k = 0; k < n; ++k) d.push_back(static_cast<uint8_t>(start + k * 5));
  return d;
}

Bytes repeating(size_t n) {
  Bytes d;
  for (size_t k = 0; k < n; ++k) d.push_back(k % 64 < 40 ? 0x4E : static_cast<uint8_t>(k));
  return d;
}

Sector sec(uint8_t head, uint8_t num, Bytes data, Enc enc, uint8_t flag = 0) {
  Sector s;
  s.head = head;
  s.num = num;
  s.size = 1;  // 256 bytes
  s.data = std::move(data);
  s.enc = enc;
  s.flag = flag;
  return s;
}

// Four tracks of 256-byte sectors in every encoding, the third one empty, after a comment.
Image sweepimage() {
  Image img;
  img.hascomment = true;
  img.c.text = text("cut at every byte") + Bytes{0} + text("second line");
  Track t0, t1, t2, t3;
  t0.sectors = {sec(0, 1, counting(256, 1), Enc::raw), sec(0, 2, fill(256, 0xE5), Enc::pairs),
                sec(0, 3, repeating(256), Enc::runs)};
  t1.side = 1;
  t1.sectors = {sec(1, 1, fill(256, 0), Enc::runs), sec(1, 2, {}, Enc::raw, 0x20),
                sec(1, 3, counting(256, 7), Enc::pairs)};
  t2.cyl = 1;
  t3.cyl = 1;
  t3.side = 1;
  t3.sectors = {sec(1, 1, {}, Enc::raw, 0x10), sec(1, 2, counting(256, 3), Enc::raw, 0x02),
                sec(1, 3, repeating(256), Enc::runs, 0x04)};
  img.tracks = {t0, t1, t2, t3};
  for (Track& t : img.tracks)
    for (Sector& s : t.sectors) s.cyl = t.cyl;  // no cylinder maps
  return img;
}

// Length of the QVR record of a track: five fixed bytes, the numbers, a data record each.
size_t recordlength(const Track& t) {
  if (t.sectors.empty()) return 0;  // a track left without sectors writes no record
  size_t n = 5 + t.sectors.size();
  for (const Sector& s : t.sectors) {
    Bytes d = s.flag & 0x10 ? fill(256, 0xE5) : s.data;
    if (s.flag & 0x20)
      n += 1;
    else if (std::all_of(d.begin(), d.end(), [&](uint8_t b) { return b == d[0]; }))
      n += 2;
    else
      n += 1 + d.size();
  }
  return n;
}

// Converts every prefix of image, several runs at a time.
std::vector<Outcome> sweep(const Bytes& image) {
  std::vector<Outcome> results(image.size() + 1);
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t len; (len = next++) <= image.size();) {
      Result r = runkestrel(
          {{"cut.td0", Bytes(image.begin(), image.begin() + static_cast<long>(len))}}, {"cut.td0"});
      auto it = r.files.find("cut.QVR");
      results[len] = {r.status, r.out, it != r.files.end(),
                      it != r.files.end() ? it->second : Bytes{}};
    }
  };
  unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < n; ++k) pool.emplace_back(worker);
  for (std::thread& t : pool) t.join();
  return results;
}

// The text with every " ADV" taken out (the description of a compressed image).
template <typename T>
T noadv(T s) {
  static const std::string adv = " ADV";
  for (auto at = std::search(s.begin(), s.end(), adv.begin(), adv.end()); at != s.end();
       at = std::search(s.begin(), s.end(), adv.begin(), adv.end()))
    s.erase(at, at + static_cast<long>(adv.size()));
  return s;
}

bool startswith(const Bytes& b, const Bytes& prefix) {
  return b.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin());
}

const std::string Desc = "TD 1.5 3.5 LD MFM S-step, 2 sides";

class Truncation : public ::testing::Test {
 protected:
  // The plain sweep serves both tests, so it runs once.
  static void SetUpTestSuite() {
    img = sweepimage();
    plain = build(img);
    // Image offsets where a track ends, and QVR offsets where its record ends; index 0 is
    // the end of the comment and of the text header.
    size_t at = plain.size() - 1;  // before the end marker
    for (auto t = img.tracks.rbegin(); t != img.tracks.rend(); ++t) {
      boundary.insert(boundary.begin(), at);
      at -= track(*t).size();
    }
    boundary.insert(boundary.begin(), at);
    std::string head =
        "QVR " + Desc + " 5/03/1998 12:34:56\r\ncut at every byte\r\nsecond line\r\n\x1a";
    recordend = {head.size()};
    sectors = {0};
    for (const Track& t : img.tracks) {
      recordend.push_back(recordend.back() + recordlength(t));
      sectors.push_back(sectors.back() + static_cast<unsigned>(t.sectors.size()));
    }
    plainresults = sweep(plain);
    whole = plainresults.back().qvr;
  }

  static inline Image img;
  static inline Bytes plain;
  static inline std::vector<size_t> boundary, recordend;
  static inline std::vector<unsigned> sectors;
  static inline std::vector<Outcome> plainresults;
  static inline Bytes whole;
};

TEST_F(Truncation, EveryPlainPrefixKeepsTheTracksBeforeTheCut) {
  ASSERT_EQ(boundary.front(), 12u + 10 + 29);
  const Outcome& full = plainresults.back();
  ASSERT_EQ(full.status, 0);
  ASSERT_EQ(full.out,
            Desc +
                " 5/03/1998 12:34:56\ncut at every byte\nsecond line\n001: No DATA field\n"
                "011: CRC error (bad sector)\n4 tracks, 9 sectors converted.\n");
  ASSERT_EQ(whole.size(), recordend.back());

  for (size_t len = 0; len <= plain.size(); ++len) {
    SCOPED_TRACE("prefix of " + std::to_string(len) + " bytes");
    const Outcome& r = plainresults[len];
    ASSERT_TRUE(r.status == 0 || r.status == 255) << "status " << r.status;
    if (len < 12) {  // the image header is incomplete: no output
      EXPECT_EQ(r.status, 255);
      EXPECT_FALSE(r.hasqvr);
      continue;
    }
    ASSERT_TRUE(r.hasqvr);
    if (len < boundary.front()) {  // cut in the comment: part of the text header
      EXPECT_EQ(r.status, 255);
      EXPECT_TRUE(startswith(whole, r.qvr));
      EXPECT_LT(r.qvr.size(), recordend.front());
      continue;
    }
    size_t k = static_cast<size_t>(std::upper_bound(boundary.begin(), boundary.end(), len) -
                                   boundary.begin()) -
               1;
    Bytes before(whole.begin(), whole.begin() + static_cast<long>(recordend[k]));
    if (len == boundary[k]) {
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.qvr, before);
      std::string summary =
          std::to_string(k) + " tracks, " + std::to_string(sectors[k]) + " sectors converted.\n";
      EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), summary.size())), summary);
    } else if (k + 1 < boundary.size() && len < boundary[k] + 4) {
      // A track header cut short ends the image without a message.
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.qvr, before);
    } else if (r.status == 255 || len == plain.size()) {
      EXPECT_EQ(r.qvr, len == plain.size() ? whole : before);
    } else {
      // A normal end inside a track: a cut in bytes that only carry data completes the
      // sector with 0xFF and writes the track.
      ASSERT_TRUE(startswith(r.qvr, before));
      if (r.qvr.size() > before.size()) {
        ASSERT_GE(r.qvr.size(), before.size() + 5);
        EXPECT_TRUE(std::equal(r.qvr.begin() + static_cast<long>(before.size()),
                               r.qvr.begin() + static_cast<long>(before.size() + 5),
                               whole.begin() + static_cast<long>(before.size())));
      }
    }
  }
}

TEST_F(Truncation, EveryCompressedPrefixActsAsAPlainPrefix) {
  Bytes packed = compressimage(plain);
  ASSERT_LT(packed.size(), plain.size());
  std::vector<Outcome> results = sweep(packed);
  size_t at = 0;  // the plain prefix that the last compressed prefix acted as
  for (size_t len = 0; len < results.size(); ++len) {
    SCOPED_TRACE("compressed prefix of " + std::to_string(len) + " bytes");
    Outcome r = results[len];
    ASSERT_TRUE(r.status == 0 || r.status == 255) << "status " << r.status;
    r.out = noadv(r.out);
    r.qvr = noadv(r.qvr);
    size_t p = at;
    while (p < plainresults.size() && !(plainresults[p] == r)) ++p;
    ASSERT_LT(p, plainresults.size()) << "no plain prefix gives this result:\n" << r.out;
    at = p;
  }
  EXPECT_TRUE(plainresults[at] == plainresults.back()) << "the whole compressed image";
}

}  // namespace
