// The conversion run end to end: how it ends, the quiet option, the summary, the names
// of the input and output, and the output that cannot be created or written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

using namespace fx;

namespace {

using Files = std::map<std::string, Bytes>;

const std::string Line = "TD 1.5 3.5 LD MFM S-step, 2 sides";  // the default header's line
const Bytes Textheader = text("QVR " + Line + "\r\n\x1a");

// A track at cylinder `cyl`, head 0, with one 128-byte sector numbered 1 whose bytes are
// all 0xE5, and the QVR record it becomes: MFM at rate index 0 is mode 5; the record
// holds one sector of size code 0, its number, and the sector as type 2 (all bytes
// equal) with its fill byte.
Track e5track(uint8_t cyl, uint8_t flag = 0) {
  return Track{cyl, 0, {Sector{cyl, 0, 1, 0, flag, fill(128, 0xE5)}}};
}
Bytes e5record(uint8_t cyl, uint8_t type = 2) { return {5, cyl, 0, 1, 0, 1, type, 0xE5}; }

Bytes cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

void makesub(const std::string& dir) { EXPECT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0); }
// "set.1" leads back to the directory itself, so what the run writes through it is seen.
void makeset1(const std::string& dir) { EXPECT_EQ(symlink(".", (dir + "/set.1").c_str()), 0); }
void linktoinput(const std::string& dir) {
  EXPECT_EQ(symlink("disk.TD0", (dir + "/link.QVR").c_str()), 0);
}
void hardlinktoinput(const std::string& dir) {
  EXPECT_EQ(link((dir + "/disk.TD0").c_str(), (dir + "/hard.QVR").c_str()), 0);
}
void linktofull(const std::string& dir) {
  EXPECT_EQ(symlink("/dev/full", (dir + "/full.QVR").c_str()), 0);
}

}  // namespace

// The track loop ends at the end marker, at the end of the input, or inside a track
// header that is cut short; each is a normal end with the summary.
TEST(RunEnds, EndMarkerEndOfInputAndCutShortTrackHeader) {
  Image none;
  none.end = false;
  Image one;
  one.tracks.push_back(e5track(0));
  one.end = false;
  const Bytes h = build(none);
  const Bytes t = build(one);
  const std::string zero = Line + "\n0 tracks, 0 sectors converted.\n";
  const std::string single = Line + "\n1 tracks, 1 sectors converted.\n";
  struct Row {
    const char* label;
    Bytes image;
    std::string out;
    Bytes qvr;
  } rows[] = {
      {"ends right after the header", h, zero, Textheader},
      {"end marker right after the header", h + endmarker(), zero, Textheader},
      {"end marker ends whatever follows it", h + Bytes{0xFF, 0x01, 0x7E, 0x00} + text("junk"),
       zero, Textheader},
      {"track header of 1 byte", h + Bytes{0x01}, zero, Textheader},
      {"track header of 3 bytes", h + cut(trackheader(1, 0, 0), 1), zero, Textheader},
      {"one track, end of input", t, single, Textheader + e5record(0)},
      {"one track, end marker", t + endmarker(), single, Textheader + e5record(0)},
      {"one track, then 3 bytes of a track header", t + cut(trackheader(1, 1, 0), 1), single,
       Textheader + e5record(0)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Result res = runkestrel({{"disk.TD0", r.image}}, {"disk"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.files, (Files{{"disk.TD0", r.image}, {"disk.QVR", r.qvr}}));
  }
}

// /Q silences the description line and the summary only; warnings still show and the
// output is the same.
TEST(RunEnds, QuietRun) {
  struct Row {
    const char* label;
    Track track;
    std::string loud;
    std::string quiet;
    Bytes qvr;
  } rows[] = {
      {"clean track", e5track(0), Line + "\n1 tracks, 1 sectors converted.\n", "",
       Textheader + e5record(0)},
      {"track with a CRC error", e5track(0, 0x02),
       Line + "\n000: CRC error (bad sector)\n1 tracks, 1 sectors converted.\n",
       "000: CRC error (bad sector)\n", Textheader + e5record(0, 6)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Image img;
    img.tracks.push_back(r.track);
    Bytes image = build(img);
    for (bool quiet : {false, true}) {
      std::vector<std::string> args = {"disk"};
      if (quiet) args.insert(args.begin(), "/Q");
      Result res = runkestrel({{"disk.TD0", image}}, args);
      EXPECT_EQ(res.status, 0);
      EXPECT_EQ(res.out, quiet ? r.quiet : r.loud);
      EXPECT_EQ(res.files, (Files{{"disk.TD0", image}, {"disk.QVR", r.qvr}}));
    }
  }
}

// Sectors counts every sector record read, removed ones included; the removed count
// appears only when it is not 0.
TEST(RunEnds, SummaryWithRemovedSectors) {
  Image img;
  Track t = e5track(0);
  t.sectors.push_back(Sector{0, 0, 2, 0, 0, fill(128, 0xE5)});
  img.tracks.push_back(t);
  Bytes image = build(img);
  Result res = runkestrel({{"disk.TD0", image}}, {"disk", "M=1"});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, Line + "\n1 tracks, 2 sectors converted, 1 sectors removed.\n");
  EXPECT_EQ(res.files, (Files{{"disk.TD0", image}, {"disk.QVR", Textheader + e5record(0)}}));
}

// The input gets ".TD0" when its name has no extension; the output is the input's stem or
// the O= name, with ".QVR" when that has no extension.
TEST(OutputNaming, InputAndOutputNames) {
  const Bytes image = build(Image{});
  const std::string okout = Line + "\n0 tracks, 0 sectors converted.\n";
  std::string longname;
  for (int i = 0; i < 140; ++i) longname += "./";
  longname += "disk";
  struct Row {
    const char* label;
    std::string input;  // the file that holds the image
    std::vector<std::string> args;
    void (*setup)(const std::string&);
    std::string output;  // the file that receives the QVR image
  } rows[] = {
      {"no extension", "disk.TD0", {"disk"}, nullptr, "disk.QVR"},
      {"lower-case extension", "disk.td0", {"disk.td0"}, nullptr, "disk.QVR"},
      {"name case kept", "DiSk.Td0", {"DiSk.Td0"}, nullptr, "DiSk.QVR"},
      // Only the last extension goes: the output never names the "disk.tar" beside it.
      {"two extensions", "disk.tar.td0", {"disk.tar.td0"}, nullptr, "disk.tar.QVR"},
      {"empty extension", "disk.", {"disk."}, nullptr, "disk.QVR"},
      {"O= without extension", "disk.TD0", {"disk", "O=out"}, nullptr, "out.QVR"},
      {"O= with extension, given first", "disk.TD0", {"O=out.img", "disk"}, nullptr, "out.img"},
      {"O= alone", "disk.TD0", {"disk", "O="}, nullptr, ".QVR"},
      {"last O= wins", "disk.TD0", {"O=first", "disk", "O=second"}, nullptr, "second.QVR"},
      {"dot in a directory name", "disk.TD0", {"set.1/disk"}, makeset1, "disk.QVR"},
      {"parent directory", "disk.TD0", {"sub/../disk"}, makesub, "disk.QVR"},
      {"name longer than 256 characters", "disk.TD0", {longname}, nullptr, "disk.QVR"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Result res = runkestrel({{r.input, image}}, r.args, r.setup);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, okout);
    EXPECT_EQ(res.files, (Files{{r.input, image}, {r.output, Textheader}}));
  }
}

// Names as collections have them: the file named like the image without its extension is
// another file and stays as it was.
TEST(OutputNaming, FileNamedLikeTheStemIsLeftUntouched) {
  const Bytes image = build(Image{});
  const Bytes other = text("an unrelated file");
  for (const std::string stem : {"disk.img", "Wordstar 3.3"}) {
    SCOPED_TRACE(stem);
    Result res = runkestrel({{stem + ".td0", image}, {stem, other}}, {stem + ".td0"});
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, Line + "\n0 tracks, 0 sectors converted.\n");
    EXPECT_EQ(res.files,
              (Files{{stem + ".td0", image}, {stem, other}, {stem + ".QVR", Textheader}}));
  }
}

// An output that cannot be created ends the run on the description line's own console
// line; an output that is the input itself is refused before anything is truncated.
TEST(OutputFailures, CannotCreate) {
  const Bytes image = build(Image{});
  struct Row {
    const char* label;
    std::string input;
    std::vector<std::string> args;
    void (*setup)(const std::string&);
    std::string out;
    Files left;  // besides the input
  } rows[] = {
      {"missing directory",
       "disk.TD0",
       {"disk", "O=nodir/out"},
       nullptr,
       Line + "can't create nodir/out.QVR\n",
       {}},
      {"missing directory, quiet",
       "disk.TD0",
       {"/Q", "disk", "O=nodir/out"},
       nullptr,
       "can't create nodir/out.QVR\n",
       {}},
      {"input named with the output extension",
       "x.QVR",
       {"x.QVR"},
       nullptr,
       Line + "can't create x.QVR: same file as input\n",
       {}},
      {"same file, quiet",
       "x.QVR",
       {"x.QVR", "/q"},
       nullptr,
       "can't create x.QVR: same file as input\n",
       {}},
      {"O= names the input",
       "disk.TD0",
       {"disk", "O=disk.TD0"},
       nullptr,
       Line + "can't create disk.TD0: same file as input\n",
       {}},
      {"O= is a symbolic link to the input",
       "disk.TD0",
       {"disk", "O=link"},
       linktoinput,
       Line + "can't create link.QVR: same file as input\n",
       {}},
      {"O= is a hard link to the input",
       "disk.TD0",
       {"disk", "O=hard"},
       hardlinktoinput,
       Line + "can't create hard.QVR: same file as input\n",
       {{"hard.QVR", image}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Result res = runkestrel({{r.input, image}}, r.args, r.setup);
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.out, r.out);
    Files want = r.left;
    want[r.input] = image;
    EXPECT_EQ(res.files, want);
  }
}

// A write that fails anywhere is reported once the output is closed, instead of the
// summary.
TEST(OutputFailures, CannotWrite) {
  Image big;  // a track of 8 KiB of varied bytes, more than one buffer of output
  Bytes data(8192);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
  big.tracks.push_back(Track{0, 0, {Sector{0, 0, 1, 6, 0, data}}});
  struct Row {
    const char* label;
    Bytes image;
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {"text header only",
       build(Image{}),
       {"disk", "O=full.QVR"},
       Line + "\ncan't write full.QVR\n"},
      {"quiet", build(Image{}), {"/Q", "disk", "O=full"}, "can't write full.QVR\n"},
      {"a large track", build(big), {"disk", "O=full.QVR"}, Line + "\ncan't write full.QVR\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Result res = runkestrel({{"disk.TD0", r.image}}, r.args, linktofull);
    EXPECT_EQ(res.status, 255);
    EXPECT_EQ(res.out, r.out);
    EXPECT_EQ(res.files, (Files{{"disk.TD0", r.image}}));
  }
}
