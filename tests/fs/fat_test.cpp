// The file-system reader against file systems made by mtools and dosfstools, read back
// through mdir, mcopy and mshowfat; and against hand-made hostile ones.
#include "fs/fat.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fs/fatdisk.h"
#include "fs/folder.h"
#include "fs/rawdisk.h"
#include "raw/layout.h"

namespace {

using kestrel::fs::Damage;
using kestrel::fs::Filesystem;
using kestrel::fs::Geometry;
using kestrel::fs::Memdisk;
using Bytes = std::vector<uint8_t>;
using namespace fatdisk;  // NOLINT: the test disks and their tools

// CPU seconds this thread has used: the reader's work, which other processes loading the
// machine do not lengthen as they do the wall clock.
double cpuseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The map has the value type mdirlisting gives, so the two compare with one EXPECT_EQ. It is keyed
// by path and so hides the order of the entries, which a test that cares must check apart.
std::map<std::string, Seen> ourlisting(const Filesystem& fs) {
  std::map<std::string, Seen> out;
  for (size_t i = 0; i < fs.entries.size(); i++) {
    const auto& e = fs.entries[i];
    char date[32];
    // The same form as mdirlisting's dates, which stop at the minute; seconds need their own
    // check.
    snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u", e.date.year, e.date.month, e.date.day,
             e.date.hour, e.date.minute);
    out[fs.path(static_cast<int>(i))] = {e.folder, e.size, date};
  }
  return out;
}

// A linear search by full path, -1 if there is none. Callers that cast the result to an index need
// the path to exist.
int find(const Filesystem& fs, const std::string& path) {
  for (size_t i = 0; i < fs.entries.size(); i++)
    if (fs.path(static_cast<int>(i)) == path) return static_cast<int>(i);
  return -1;
}

struct Format {
  Made made;
  // Also handed to makedisk, which sizes files by it: ONE.BIN fills one cluster and FRAG.BIN takes
  // seven and 100 bytes more.
  unsigned cluster;  // bytes per cluster the tool picks
  unsigned bits;
};

// The FAT width follows from the cluster count: FAT16 starts at 4085 clusters. The last row has 80
// * 2 * 36 = 5760 sectors at one a cluster, enough for it; the 2880 sectors of "fat12" are not.
const Format Formats[] = {
    {{"160", {40, 1, 1, 8, 512}}, 512, 12},    {{"180", {40, 1, 1, 9, 512}}, 512, 12},
    {{"320", {40, 2, 1, 8, 512}}, 1024, 12},   {{"360", {40, 2, 1, 9, 512}}, 1024, 12},
    {{"720", {80, 2, 1, 9, 512}}, 1024, 12},   {{"1200", {80, 2, 1, 15, 512}}, 512, 12},
    {{"1440", {80, 2, 1, 18, 512}}, 512, 12},  {{"fat12", {80, 2, 1, 18, 512}}, 512, 12},
    {{"fat16", {80, 2, 1, 36, 512}}, 512, 16},
};

// ---------------------------------------------------------------------------------------
// Intact disks: the listing, every file's bytes and every chain are mtools' own.
// ---------------------------------------------------------------------------------------
TEST(FatReader, ReadsWhatMtoolsWroteOnEveryFloppyFormat) {
  // GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself,
  // before the first use of a tool.
  NEED_TOOLS();
  for (const Format& f : Formats) {
    SCOPED_TRACE(f.made.format);
    Scratch s;
    Bytes img = makedisk(s, f.made, f.cluster);
    Memdisk disk(f.made.g, img.data(), img.size());
    auto fs = kestrel::fs::readfs(disk);
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->bits, f.bits);
    // clustersize counts sectors, not bytes: on the 720K disk 2 * 512 gives 1024.
    EXPECT_EQ(fs->clustersize * fs->sectorsize, f.cluster);
    EXPECT_EQ(fs->label.value_or("-"), "WORKDISK");
    // The message is evaluated only when the check fails, that is when there is a problem to
    // index.
    EXPECT_TRUE(fs->problems.empty()) << fs->problems[0];
    EXPECT_EQ(ourlisting(*fs), mdirlisting(s));
    // Path order, with the names as they were given to mcopy.
    std::vector<std::string> paths;
    for (size_t i = 0; i < fs->entries.size(); i++) {
      paths.push_back(fs->path(static_cast<int>(i)));
      EXPECT_TRUE(fs->entries[i].problems.empty()) << paths.back();
      EXPECT_TRUE(fs->entries[i].damaged.empty()) << paths.back();
    }
    // The order is by byte: capitals before small letters, so SAVES and what it holds precede
    // advent.exe, and the UTF-8 of É after all ASCII. A folder stands before its contents.
    // HOLE.TMP was deleted by makedisk and must not appear.
    EXPECT_EQ(paths,
              (std::vector<std::string>{
                  "AFTER.BIN", "EMPTY.DAT", "FRAG.BIN", "GAMES", "GAMES/ADVENT",
                  "GAMES/ADVENT/SAVES", "GAMES/ADVENT/SAVES/SLOT1.SAV", "GAMES/ADVENT/advent.exe",
                  "Long File Name.txt", "ONE.BIN", "README.TXT", "café au lait.doc", "ÉTÉ.TXT"}));
    const auto& readme = fs->entries[static_cast<size_t>(find(*fs, "README.TXT"))];
    // makedisk set this file's time to 10:20:30. The listings compare minutes only, so the seconds
    // are checked here.
    EXPECT_EQ(readme.date.second, 30u);
    EXPECT_EQ(kestrel::fs::attributetext(readme), "A");
    // Index 3 is GAMES in the path order checked above.
    EXPECT_EQ(kestrel::fs::attributetext(fs->entries[3]), "D");

    // The quotes keep the shell from expanding the star, so mcopy itself matches it inside the
    // image. The copies in out/ are what readfile is held against.
    s.must("mkdir out && mcopy -i disk.img -s -m -n '::*' out/");
    for (size_t i = 0; i < fs->entries.size(); i++) {
      int index = static_cast<int>(i);
      if (fs->entries[i].folder) continue;
      std::string path = fs->path(index);
      EXPECT_EQ(kestrel::fs::readfile(disk, *fs, index), s.read("out/" + path)) << path;
      // An empty file has no cluster, so there is no chain to compare.
      if (fs->entries[i].size > 0) {
        EXPECT_EQ(kestrel::fs::chainof(*fs, index), showfat(s, path)) << path;
      }
    }
    auto frag = kestrel::fs::chainof(*fs, find(*fs, "FRAG.BIN"));
    // 7 clusters and 100 bytes need 8 clusters. It is an ASSERT because the next line indexes the
    // chain.
    ASSERT_EQ(frag.size(), 8u);
    // The hole left by HOLE.TMP is three clusters, with AFTER.BIN's two behind it, so the break is
    // expected between the third and fourth cluster.
    EXPECT_NE(frag[3], frag[2] + 1) << "FRAG.BIN was meant to be fragmented";
  }
}

// A DOS 1.x disk has no parameter block: the FAT's first byte names its layout.
TEST(FatReader, ReadsDos1DisksByTheirFatByte) {
  NEED_TOOLS();
  for (const char* format : {"160", "180", "320", "360"}) {
    SCOPED_TRACE(format);
    const Format* f = nullptr;
    for (const Format& x : Formats)
      if (x.made.format == format) f = &x;
    Scratch s;
    Bytes img = makedisk(s, f->made, f->cluster);
    Memdisk with(f->made.g, img.data(), img.size());
    // The same image read with its boot sector intact is the reference for the bare one.
    auto expected = kestrel::fs::readfs(with);
    ASSERT_TRUE(expected);
    Bytes bare = img;
    // Only sector 0 is wiped. The FAT starts at byte 512 and keeps its first byte, the one thing
    // left that tells the layout.
    std::fill(bare.begin(), bare.begin() + 512, 0);
    Memdisk without(f->made.g, bare.data(), bare.size());
    auto fs = kestrel::fs::readfs(without);
    ASSERT_TRUE(fs);
    EXPECT_EQ(kestrel::fs::listing(*fs), kestrel::fs::listing(*expected));
    EXPECT_FALSE(fs->oem);
    // The same disk with a FAT byte no DOS 1.x layout has is no file system.
    bare[512] = 0xFB;
    Memdisk other(f->made.g, bare.data(), bare.size());
    EXPECT_FALSE(kestrel::fs::readfs(other));
  }
}

TEST(FatReader, FindsNoFileSystemOnOtherDisks) {
  Geometry g{40, 2, 1, 9, 512};
  Bytes zeros(g.sectors() * 512, 0), ones(g.sectors() * 512, 0xE5);
  for (const Bytes* b : {&zeros, &ones}) {
    Memdisk d(g, b->data(), b->size());
    EXPECT_FALSE(kestrel::fs::readfs(d));
  }
  // A parameter block that fails one rule at a time.
  Bytes good(g.sectors() * 512, 0);
  // Multi-byte fields are little-endian: 0x00, 0x02 is 512 bytes a sector, and 0xD0, 0x02 is 720
  // sectors, which is 40 * 2 * 9 and so matches the geometry.
  const uint8_t bpb[] = {0xEB, 0x3C, 0x90, 'M', 'S', 'D', 'O', 'S',  '5',  '.',  '0', 0x00,
                         0x02, 2,    1,    0,   2,   112, 0,   0xD0, 0x02, 0xFD, 2,   0};
  memcpy(good.data(), bpb, sizeof bpb);
  // The first byte of each FAT copy, at sectors 1 and 3, repeats the media byte 0xFD of the
  // parameter block.
  good[512] = good[1536] = 0xFD;
  Memdisk ok(g, good.data(), good.size());
  // The unchanged block has to be accepted first, or the rows below could be refused for some
  // reason other than their own.
  ASSERT_TRUE(kestrel::fs::readfs(ok));
  // Each row overwrites the one byte at offset `at`. Where that is the high byte of a field the
  // low one stays: 0x0B at 20 turns 0x02D0 into 0x0BD0, 3024 sectors on a disk of 720.
  struct Row {
    const char* what;
    size_t at;
    uint8_t value;
  } rows[] = {{"sector size", 12, 0x04},   {"cluster size", 13, 3},
              {"reserved sectors", 14, 0}, {"FATs", 16, 3},
              {"root entries", 17, 0},     {"total beyond the disk", 20, 0x0B},
              {"media byte", 21, 0xF5},    {"sectors per FAT", 22, 0}};
  for (const Row& r : rows) {
    // A fresh copy for each row, so that only one field is wrong at a time.
    Bytes b = good;
    b[r.at] = r.value;
    b[512] = 0x00;  // nor a DOS 1.x disk
    Memdisk d(g, b.data(), b.size());
    EXPECT_FALSE(kestrel::fs::readfs(d)) << r.what;
  }
}

// ---------------------------------------------------------------------------------------
// Damaged sectors: exactly the files and folders whose chains hold them are hit.
// ---------------------------------------------------------------------------------------
TEST(FatReader, NamesTheFilesThatDamagedSectorsHit) {
  NEED_TOOLS();
  Scratch s;
  Made m{"1440", {80, 2, 1, 18, 512}};
  Bytes img = makedisk(s, m, 512);
  // Where cluster c stands, from the parameter block as mtools wrote it.
  unsigned root = 1 + 2 * (img[22] | img[23] << 8);
  // On this disk 9 sectors a FAT put the root at 1 + 2 * 9 = 19, and 224 entries of 32 bytes take
  // 14 sectors, so cluster 2 stands at sector 33.
  unsigned data = root + (img[17] | img[18] << 8) * 32 / 512;
  auto lba = [&](uint32_t c) { return data + (c - 2); };
  auto frag = showfat(s, "FRAG.BIN");
  auto saves = showfat(s, "GAMES/ADVENT/SAVES");
  auto advent = showfat(s, "GAMES/ADVENT/advent.exe");
  Memdisk disk(m.g, img.data(), img.size());
  disk.mark(lba(frag[4]), Damage::crc_error);
  disk.mark(lba(frag[7]), Damage::missing);
  disk.mark(lba(saves[0]), Damage::no_data);  // the folder: SLOT1.SAV is lost with it
  // 5000 bytes fill ten clusters of 512, so index 9 is the last one. It holds the final 392 bytes
  // and still counts as the file's.
  disk.mark(lba(advent[9]), Damage::no_track);
  disk.mark(1, Damage::crc_error);  // FAT copy 1; copy 2 stands in
  auto fs = kestrel::fs::readfs(disk);
  ASSERT_TRUE(fs);
  std::map<std::string, std::vector<std::string>> hits;
  for (size_t i = 0; i < fs->entries.size(); i++)
    for (const auto& h : fs->entries[i].damaged)
      hits[fs->path(static_cast<int>(i))].push_back(
          std::string(kestrel::fs::damagetext(h.why)) + " " + std::to_string(h.at.cylinder) + "/" +
          std::to_string(h.at.head) + "/" + std::to_string(h.at.sector));
  // Cylinders and heads count from 0, sectors from 1. With 18 sectors a track and 2 heads, sector
  // 33 becomes 0/1/16.
  auto place = [&](uint32_t c, const char* why) {
    unsigned l = lba(c);
    return std::string(why) + " " + std::to_string(l / 36) + "/" + std::to_string(l / 18 % 2) +
           "/" + std::to_string(l % 18 + 1);
  };
  // Comparing the whole map also shows that nothing else is hit: not GAMES or GAMES/ADVENT above
  // the damaged folder, and no file for the damaged FAT sector.
  EXPECT_EQ(hits, (std::map<std::string, std::vector<std::string>>{
                      {"FRAG.BIN", {place(frag[4], "crc-error"), place(frag[7], "missing")}},
                      {"GAMES/ADVENT/SAVES", {place(saves[0], "no-data")}},
                      {"GAMES/ADVENT/advent.exe", {place(advent[9], "no-track")}}}));
  EXPECT_EQ(find(*fs, "GAMES/ADVENT/SAVES/SLOT1.SAV"), -1);
  EXPECT_EQ(fs->problems, std::vector<std::string>{
                              "FAT copy 1 damaged at cylinder 0 head 0 sector 2 (crc-error)"});
  // The file is read whole: what the image holds, zeros where it holds nothing.
  Bytes frag_bytes = kestrel::fs::readfile(disk, *fs, find(*fs, "FRAG.BIN"));
  // The same length and seed as makedisk gave FRAG.BIN. Cluster index 7, marked missing, holds
  // just the last 100 bytes, so these become zeros; the sector with the CRC error keeps its data.
  Bytes expect = pattern(512 * 7 + 100, 9);
  std::fill(expect.begin() + 512 * 7, expect.end(), 0);
  EXPECT_EQ(frag_bytes, expect);
  std::string list = kestrel::fs::listing(*fs);
  EXPECT_NE(list.find("  FRAG.BIN  DAMAGED: 2 sectors (" + place(frag[4], "crc-error") + ", " +
                      place(frag[7], "missing") + ")\n"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("\n     <DIR>  "), std::string::npos);
  // The search starts before the final newline, so it finds the one that opens the last line. The
  // count of damaged entries takes in the folder SAVES, besides FRAG.BIN and advent.exe.
  EXPECT_EQ(list.substr(list.rfind('\n', list.size() - 2) + 1),
            "9 files, 13937 bytes, 3 damaged\n");

  // Both copies of a FAT sector hit: the whole file system's problem.
  disk.mark(1 + 9, Damage::crc_error);
  fs = kestrel::fs::readfs(disk);
  ASSERT_TRUE(fs);
  // Copy 2 starts at sector 10, 9 after copy 1, yet the problem names the place in copy 1: sector
  // 1 of the disk, which is 0/0/2.
  EXPECT_EQ(fs->problems.back(),
            "FAT damaged at cylinder 0 head 0 sector 2 (crc-error): chains may be wrong");
}

// Through the raw layout: the sectors' flags and fills are the damage, the layout's
// geometry the disk's.
TEST(FatReader, ReadsThroughTheRawLayout) {
  NEED_TOOLS();
  Scratch s;
  Made m{"720", {80, 2, 1, 9, 512}};
  Bytes img = makedisk(s, m, 1024);
  auto frag = showfat(s, "FRAG.BIN");
  auto advent = showfat(s, "GAMES/ADVENT/advent.exe");
  Memdisk plain(m.g, img.data(), img.size());
  unsigned data = kestrel::fs::readfs(plain)->datastart;
  // The first sector of cluster c, at two sectors a cluster on this format.
  auto at = [&](uint32_t c) { return plain.place(data + (c - 2) * 2); };
  kestrel::fs::Place crc = at(frag[1]), gone = at(frag[3]), empty = at(frag[5]),
                     resized = at(advent[0]), notrack{79, 1, 1};
  kestrel::Layout layout;
  for (unsigned cyl = 0; cyl < 80; cyl++)
    for (unsigned head = 0; head < 2; head++) {
      // The track is never added to the layout, unlike `gone`, which is one sector left out of a
      // track that is there.
      if (cyl == notrack.cylinder && head == notrack.head) continue;
      std::vector<kestrel::LayoutRecord> recs;
      for (unsigned n = 9; n >= 1; n--) {  // an interleave the layout undoes
        auto same = [&](const kestrel::fs::Place& p) {
          return p.cylinder == cyl && p.head == head && p.sector == n;
        };
        if (same(gone)) continue;
        // The data pointer goes into img and owns nothing. Sector 1 of cylinder 1, head 0 is
        // sector (1 * 2 + 0) * 9 + 0 = 18 of the image.
        kestrel::LayoutRecord r{static_cast<uint8_t>(n), 2, 0, static_cast<uint8_t>(recs.size()),
                                img.data() + ((cyl * 2 + head) * 9 + n - 1) * 512};
        if (same(crc)) r.flags = 0x02;
        if (same(empty)) r.flags = 0x20, r.data = nullptr;
        // One sector whose size differs from that of all the others does not fit the disk's
        // geometry; it is expected below as "left-out".
        if (same(resized)) r.size = 1;
        recs.push_back(r);
      }
      layout.add(cyl, head, recs.data(), recs.size());
    }
  // decide comes after the last add and has to succeed before the layout serves as a disk.
  ASSERT_TRUE(layout.decide());
  kestrel::fs::Rawdisk disk(layout);
  auto fs = kestrel::fs::readfs(disk);
  ASSERT_TRUE(fs);
  auto text = [](const kestrel::fs::Entry& e) {
    std::string t;
    for (const auto& h : e.damaged)
      t += std::string(kestrel::fs::damagetext(h.why)) + " " + std::to_string(h.at.cylinder) + "/" +
           std::to_string(h.at.head) + "/" + std::to_string(h.at.sector) + ";";
    return t;
  };
  auto where = [](const char* why, const kestrel::fs::Place& p) {
    return std::string(why) + " " + std::to_string(p.cylinder) + "/" + std::to_string(p.head) +
           "/" + std::to_string(p.sector) + ";";
  };
  // The damage is expected in chain order, from clusters 1, 3 and 5 of the file, whatever order
  // the records were added in.
  EXPECT_EQ(text(fs->entries[static_cast<size_t>(find(*fs, "FRAG.BIN"))]),
            where("crc-error", crc) + where("missing", gone) + where("no-data", empty));
  EXPECT_EQ(text(fs->entries[static_cast<size_t>(find(*fs, "GAMES/ADVENT/advent.exe"))]),
            where("left-out", resized));
  for (size_t i = 0; i < fs->entries.size(); i++) {
    std::string path = fs->path(static_cast<int>(i));
    if (path != "FRAG.BIN" && path != "GAMES/ADVENT/advent.exe") {
      EXPECT_EQ(text(fs->entries[i]), "") << path;
    }
  }
  // The last track, which no file uses, is not there.
  EXPECT_EQ(disk.sector(79, 1, 9).why, Damage::no_track);
  // Cylinder 79 still counts, because its head 0 was added.
  EXPECT_EQ(disk.geometry().cylinders, 80u);
  // No folder sector was hit, so names, sizes and dates still agree with mdir in full.
  EXPECT_EQ(ourlisting(*fs), mdirlisting(s));
}

// A sector past a file's size in its last cluster is none of its damage (720K: two
// sectors a cluster, README.TXT fills part of the first); what each sector belongs to.
TEST(FatReader, SectorsPastTheSizeAreNotTheFilesDamage) {
  NEED_TOOLS();
  Scratch s;
  Made m{"720", {80, 2, 1, 9, 512}};
  Bytes img = makedisk(s, m, 1024);
  unsigned data = 1 + 2 * 3 + 7;  // mformat's 720K: 3 sectors a FAT, 112 root entries
  uint32_t c = showfat(s, "README.TXT").at(0);
  Memdisk disk(m.g, img.data(), img.size());
  // The second sector of README.TXT's only cluster. Its 7 bytes all lie in the first.
  disk.mark(data + (c - 2) * 2 + 1, Damage::missing);
  auto fs = kestrel::fs::readfs(disk);
  ASSERT_TRUE(fs);
  // The marks were set from the hand-worked start of 14. If the reader saw another, they would
  // have hit other sectors than the ones meant.
  ASSERT_EQ(fs->datastart, data);
  EXPECT_TRUE(fs->entries[static_cast<size_t>(find(*fs, "README.TXT"))].damaged.empty());
  disk.mark(data + (c - 2) * 2, Damage::missing);
  fs = kestrel::fs::readfs(disk);
  EXPECT_EQ(fs->entries[static_cast<size_t>(find(*fs, "README.TXT"))].damaged.size(), 1u);
  // Ownership goes by cluster, not by size: the sector past the file's end is still README.TXT's,
  // though its damage is not.
  EXPECT_EQ(fs->ownerof(data + (c - 2) * 2 + 1).entry, find(*fs, "README.TXT"));
  EXPECT_EQ(fs->ownerof(0).area, kestrel::fs::Area::boot);
  // With 3 sectors a FAT, copy 1 is at sectors 1 to 3 and copy 2 begins at 4.
  EXPECT_EQ(fs->ownerof(4).copy, 2u);
  EXPECT_EQ(fs->ownerof(data - 1).area, kestrel::fs::Area::root);
}

// ---------------------------------------------------------------------------------------
// Hostile file systems, made by hand on an empty 360K FAT12 disk: two sectors a
// cluster, FATs at sectors 1 and 3, the root folder at 5 to 11, cluster 2 at 12.
// ---------------------------------------------------------------------------------------
struct Hostile {
  Geometry g{40, 2, 1, 9, 512};
  Bytes img = Bytes(720 * 512, 0);
  unsigned rootat = 0;  // next free root entry

  Hostile() {
    const uint8_t bpb[] = {0xEB, 0x3C, 0x90, 'T', 'E', 'S', 'T', 'D',  'I',  'S',  'K', 0x00,
                           0x02, 2,    1,    0,   2,   112, 0,   0xD0, 0x02, 0xFD, 2,   0};
    memcpy(img.data(), bpb, sizeof bpb);
    // The low byte of entry 0 is 0xFD, the media byte of the block above. Entries 0 and 1 belong
    // to no cluster; the first real one is 2.
    fat(0, 0xFFD);
    fat(1, 0xFFF);
  }
  void fat(uint32_t c, uint16_t v) {
    // Both copies get the same value, so the result does not depend on which one is read.
    for (size_t copy : {512u, 1536u}) {
      uint8_t* p = img.data() + copy + c * 3 / 2;
      // Two 12-bit entries share three bytes, so each write keeps the neighbour's four bits. Entry
      // 2 set to 3 and entry 3 set to 2 give bytes 3 to 5 as 03 20 00.
      if (c & 1) {
        p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (v << 4 & 0xF0));
        p[1] = static_cast<uint8_t>(v >> 4);
      } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (v >> 8 & 0x0F));
      }
    }
  }
  // Links each cluster to the next and gives the last one `end`; the list needs at least one
  // cluster. An `end` that is itself a cluster of the chain closes a loop.
  void chain(std::initializer_list<uint32_t> cs, uint16_t end = 0xFFF) {
    auto c = cs.begin();
    for (; c + 1 != cs.end(); ++c) fat(*c, static_cast<uint16_t>(*(c + 1)));
    fat(*c, end);
  }
  static uint8_t* entryat(uint8_t* p, const char* name11, uint8_t attr, uint16_t cluster,
                          uint32_t size) {
    // The name has to be exactly 11 bytes, base and extension padded with spaces and no dot; the
    // terminator is not copied.
    memcpy(p, name11, 11);
    p[11] = attr;
    p[22] = 0x8F, p[23] = 0x52;  // 10:20:30
    p[24] = 0x62, p[25] = 0x1C;  // 1994-03-02
    p[26] = static_cast<uint8_t>(cluster), p[27] = static_cast<uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; i++) p[28 + i] = static_cast<uint8_t>(size >> (8 * i));
    return p;
  }
  uint8_t* root(const char* name11, uint8_t attr, uint16_t cluster, uint32_t size) {
    // The folder has room for 112 entries, which long-name parts use up too. Raising rootat
    // without writing leaves an entry of zeros.
    return entryat(img.data() + 5 * 512 + 32 * rootat++, name11, attr, cluster, size);
  }
  uint8_t* in(uint32_t folder, unsigned index, const char* name11, uint8_t attr, uint16_t cluster,
              uint32_t size) {
    // Cluster 2 is at sector 12 and cluster 3 at 14. An index from 0 to 31 stays within the
    // folder's first cluster of 1024 bytes.
    return entryat(img.data() + (12 + (folder - 2) * 2) * 512 + 32 * index, name11, attr, cluster,
                   size);
  }
  // Long-name parts for `name` (ASCII) before the next root entry, for 8.3 name `name11`.
  void longname(const std::string& name, const char* name11, bool goodsum = true) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; i++)
      sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(name11[i]));
    // One flipped bit is enough for the parts no longer to match the 8.3 name after them.
    if (!goodsum) sum ^= 1;
    // Rounds up to whole parts of 13 characters: 15 characters give 27 / 13 = 2.
    unsigned parts = static_cast<unsigned>(name.size() + 12) / 13;
    static constexpr int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    // The parts are stored last first, and the first one stored carries 0x40: a name of two parts
    // gives 0x42, then 0x01.
    for (unsigned k = parts; k >= 1; k--) {
      uint8_t* p = img.data() + 5 * 512 + 32 * rootat++;
      memset(p, 0, 32);
      p[0] = static_cast<uint8_t>(k | (k == parts ? 0x40 : 0));
      p[11] = 0x0F;
      p[13] = sum;
      for (unsigned j = 0; j < 13; j++) {
        size_t at = (k - 1) * 13 + j;
        // One zero ends the name and 0xFFFF fills the rest. A name that fills its last part
        // exactly gets neither.
        uint16_t u = at < name.size()    ? static_cast<uint8_t>(name[at])
                     : at == name.size() ? 0
                                         : 0xFFFF;
        p[offsets[j]] = static_cast<uint8_t>(u), p[offsets[j] + 1] = static_cast<uint8_t>(u >> 8);
      }
    }
  }
};

TEST(FatReader, ListsEveryProblemOfAHostileFileSystem) {
  struct Row {
    const char* what;
    std::function<void(Hostile&)> make;
    std::string listing;
  };
  // entryat stamps every entry with the same time, so all rows share this text.
  const std::string d = "1994-03-02 10:20  ";
  const Row rows[] = {
      {"a chain that loops",
       [](Hostile& h) {
         // Two clusters hold 2048 bytes, so the size runs past the chain as well and both problems
         // are expected on one line.
         h.root("LOOP    BIN", 0x20, 2, 5000);
         h.chain({2, 3}, 2);
       },
       "      5000  " + d + "LOOP.BIN  PROBLEM: chain loops back to cluster 2; size 5000 " +
           "beyond its chain of 2 clusters\n1 file, 5000 bytes, 0 damaged\n"},
      {"two chains that cross",
       [](Hostile& h) {
         // B stands first in the folder, but A.BIN comes first in path order and keeps cluster 3.
         // B.BIN is the one reported, left with cluster 4 alone.
         h.root("B       BIN", 0x20, 4, 2048);
         h.root("A       BIN", 0x20, 2, 2048);
         h.chain({2, 3});
         h.chain({4, 3});
       },
       "      2048  " + d + "A.BIN\n      2048  " + d +
           "B.BIN  PROBLEM: cross-linked with A.BIN at cluster 3; size 2048 beyond its chain "
           "of 1 cluster\n2 files, 4096 bytes, 0 damaged\n"},
      {"chains out of the FAT",
       [](Hostile& h) {
         h.root("OUT     BIN", 0x20, 2, 3000);
         // The disk has (720 - 12) / 2 = 354 clusters, numbered 2 to 355, so 999 lies outside the
         // FAT.
         h.fat(2, 999);
         h.root("START   BIN", 0x20, 1, 10);
         h.root("FREE    BIN", 0x20, 5, 3000);
         h.fat(5, 0);
         h.root("BAD     BIN", 0x20, 6, 3000);
         h.fat(6, 0xFF7);
       },
       "      3000  " + d +
           "BAD.BIN  PROBLEM: chain ends at cluster 6, marked bad; size 3000 "
           "beyond its chain of 1 cluster\n"
           "      3000  " +
           d +
           "FREE.BIN  PROBLEM: chain ends at cluster 5, marked free; size "
           "3000 beyond its chain of 1 cluster\n"
           "      3000  " +
           d +
           "OUT.BIN  PROBLEM: chain leaves the FAT at cluster 999; size "
           "3000 beyond its chain of 1 cluster\n"
           "        10  " +
           d +
           "START.BIN  PROBLEM: chain starts at cluster 1, outside the "
           "FAT; size 10 beyond its chain of 0 clusters\n"
           "4 files, 9010 bytes, 0 damaged\n"},
      {"folders inside themselves",
       [](Hostile& h) {
         h.root("DIR1       ", 0x10, 2, 0);
         h.chain({2});
         h.in(2, 0, ".          ", 0x10, 2, 0);
         h.in(2, 1, "..         ", 0x10, 0, 0);
         h.in(2, 2, "SELF       ", 0x10, 2, 0);
         // Cluster 0 stands for the root folder, as in the ".." entry above. Following it, or
         // SELF, would never end; both are still listed, with a problem.
         h.in(2, 3, "ROOT       ", 0x10, 0, 0);
       },
       "     <DIR>  " + d + "DIR1/\n     <DIR>  " + d +
           "DIR1/ROOT/  PROBLEM: folder inside itself: it starts at the root folder\n"
           "     <DIR>  " +
           d +
           "DIR1/SELF/  PROBLEM: folder inside itself: its chain is that of "
           "DIR1\n0 files, 0 bytes, 0 damaged\n"},
      {"a 4 GB size on a 360K disk",
       [](Hostile& h) {
         h.root("HUGE    BIN", 0x20, 2, 0xFFFFFFFF);
         h.chain({2, 3});
       },
       "4294967295  " + d +
           "HUGE.BIN  PROBLEM: size 4294967295 beyond its chain of 2 "
           "clusters\n1 file, 4294967295 bytes, 0 damaged\n"},
      {"deleted entries and the end of the folder",
       [](Hostile& h) {
         h.root("KEPT1   TXT", 0x20, 0, 0);
         h.root("\xE5GONE   TXT", 0x20, 0, 0);
         h.root("KEPT2   TXT", 0x20, 0, 0);
         h.rootat++;  // an entry of zeros ends the folder
         h.root("AFTER   TXT", 0x20, 0, 0);
       },
       "         0  " + d + "KEPT1.TXT\n         0  " + d +
           "KEPT2.TXT\n2 files, 0 bytes, 0 damaged\n"},
      {"names a folder cannot hold",
       [](Hostile& h) {
         h.root("A/B     TXT", 0x20, 0, 0);
         h.root("..         ", 0x20, 0, 0);
         h.root("BEL\x07\x1b[2JTXT", 0x20, 0, 0);
         // Once read as E5, the byte is a small sigma in code page 437, which is CF 83 in the
         // UTF-8 of the expected listing.
         h.root(
             "\x05"
             "SIGMA  TXT",
             0x20, 0, 0);  // 05 stands for E5
       },
       "         0  " + d + "..  PROBLEM: name is \"..\"\n         0  " + d +
           "A/B.TXT  PROBLEM: name holds \"/\"\n         0  " + d +
           "BEL??[2J.TXT  PROBLEM: name holds control characters\n         0  " + d +
           "\xCF\x83SIGMA.TXT\n4 files, 0 bytes, 0 damaged\n"},
      {"long names and their checksums",
       [](Hostile& h) {
         h.longname("A long name.txt", "ALONGN~1TXT");
         h.root("ALONGN~1TXT", 0x20, 0, 0);
         h.longname("Stale long name", "STALE   TXT", false);
         h.root("STALE   TXT", 0x21, 0, 0);
       },
       "         0  " + d + "A long name.txt\n         0  " + d +
           "STALE.TXT\n2 files, 0 bytes, 0 damaged\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Hostile h;
    r.make(h);
    Memdisk disk(h.g, h.img.data(), h.img.size());
    const double start = cpuseconds();
    auto fs = kestrel::fs::readfs(disk);
    ASSERT_TRUE(fs);
    EXPECT_EQ(kestrel::fs::listing(*fs), r.listing);
    // No chain in the rows is longer than two clusters of 1024 bytes, so even the 4 GB size must
    // not yield more than 2048.
    for (size_t i = 0; i < fs->entries.size(); i++)
      EXPECT_LE(kestrel::fs::readfile(disk, *fs, static_cast<int>(i)).size(), 2048u);
    EXPECT_LT(cpuseconds() - start, 2.0);
  }
}

// The worst a 1.44 MB disk can hold for the walk: one chain through every cluster, every
// root entry a folder on it and every folder sector full of folders and 4 GB files on it.
TEST(FatReader, HostileWorkIsBoundedByTheDisk) {
  Geometry g{80, 2, 1, 18, 512};
  Bytes img(g.sectors() * 512, 0);
  const uint8_t bpb[] = {0xEB, 0x3C, 0x90, 'T', 'E', 'S',  'T', 'D',  'I',  'S',  'K', 0x00,
                         0x02, 1,    1,    0,   2,   0xE0, 0,   0x40, 0x0B, 0xF0, 9,   0};
  memcpy(img.data(), bpb, sizeof bpb);
  // Data starts at 33: one boot sector, two FATs of 9 and a root folder of 14. That leaves 2847
  // clusters, numbered 2 to 2848.
  unsigned count = 2880 - 33;
  for (size_t copy : {512u, 512u + 9 * 512}) {
    for (uint32_t c = 2; c < count + 2; c++) {
      uint16_t v = c + 1 < count + 2 ? static_cast<uint16_t>(c + 1) : 0xFFF;
      uint8_t* p = img.data() + copy + c * 3 / 2;
      if (c & 1) {
        p[0] = static_cast<uint8_t>((p[0] & 0x0F) | (v << 4 & 0xF0));
        p[1] = static_cast<uint8_t>(v >> 4);
      } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (v >> 8));
      }
    }
  }
  // Sector 19 is the start of the root folder, and each sector from there to the end of the disk
  // gets 16 entries.
  for (unsigned lba = 19; lba < 2880; lba++)
    for (unsigned k = 0; k < 16; k++) {
      uint8_t* p = img.data() + lba * 512 + k * 32;
      // The text is 11 characters, so its terminator lands on the attribute byte; the attribute
      // has to be written after it.
      snprintf(reinterpret_cast<char*>(p), 12, "F%03u%03u TXT", lba % 1000, k);
      p[11] = k % 2 ? 0x10 : 0x20;
      // The entries of a sector start at clusters 2 to 17, all on the one chain, so each competes
      // with the others for the same clusters.
      p[26] = static_cast<uint8_t>(2 + k), p[27] = 0;
      memset(p + 28, 0xFF, 4);
    }
  Memdisk disk(g, img.data(), img.size());
  const double start = cpuseconds();
  auto fs = kestrel::fs::readfs(disk);
  ASSERT_TRUE(fs);
  uint64_t bytes = 0;
  for (size_t i = 0; i < fs->entries.size(); i++)
    bytes += kestrel::fs::readfile(disk, *fs, static_cast<int>(i)).size();
  std::string list = kestrel::fs::listing(*fs);
  EXPECT_LT(cpuseconds() - start, 2.0);
  // Every file claims 4 GB, yet together they may give no more bytes than the disk has, which
  // fails if shared clusters are read out again for each file.
  EXPECT_LE(bytes, img.size());
  // Every cluster belongs to one entry at most.
  std::vector<int> seen(fs->count + 2, 0);
  // The old count must be 0, so a cluster met a second time fails. Clusters are numbered from 2,
  // hence the two extra slots.
  for (size_t i = 0; i < fs->entries.size(); i++)
    for (uint32_t c : kestrel::fs::chainof(*fs, static_cast<int>(i))) EXPECT_EQ(seen[c]++, 0);
}

}  // namespace
