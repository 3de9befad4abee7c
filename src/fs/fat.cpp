// The file system's frame: the boot sector (or a DOS 1.x layout), the FAT copies, and
// what a sector belongs to.
#include "fs/fat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fs/folder.h"
#include "fs/text.h"

namespace kestrel::fs {
namespace {

// Recognises a FAT volume by its boot sector or, when those parameters do not hold up, by the
// first bytes of the FAT, and builds the Filesystem that the queries further down read. readfs()
// settles the layout first, because readfat() needs it to find the FAT copies, and readfolders()
// runs last, on the decoded chains and an owner table with no cluster taken. Damaged sectors do
// not end the reading: they are recorded in damaged and problems.
constexpr unsigned Maxcount = 65524;   // clusters of the largest FAT16
constexpr unsigned Fat12count = 4085;  // from here on FAT16

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  // Each byte is widened before its shift: as a plain int, p[3] << 24 would overflow from 0x80 up.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool power2(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

// The parameters of a disk's file system before the FAT is read.
struct Frame {
  unsigned sectorsize, clustersize, reserved, fats, fatsectors, rootentries;
  uint64_t total;  // sectors of the file system
};

// The four DOS 1.x layouts, named by the first FAT byte.
struct Dos1 {
  uint8_t media;
  unsigned clustersize, fatsectors, rootentries, total;
};
constexpr Dos1 Dos1layouts[] = {
    {0xFE, 1, 1, 64, 320},   // 160K: 40 cylinders, one side, 8 sectors
    {0xFC, 1, 2, 64, 360},   // 180K: one side, 9 sectors
    {0xFF, 2, 1, 112, 640},  // 320K: two sides, 8 sectors
    {0xFD, 2, 2, 112, 720},  // 360K: two sides, 9 sectors
};

// Fills f before judging it, so a false return leaves rejected values there; dos1frame() replaces
// the whole of f when it finds a layout.
bool bpbframe(const uint8_t* b, const Geometry& g, Frame& f) {
  f.sectorsize = le16(b + 11);
  f.clustersize = b[13];
  f.reserved = le16(b + 14);
  f.fats = b[16];
  f.rootentries = le16(b + 17);
  f.total = le16(b + 19) != 0 ? le16(b + 19) : le32(b + 32);
  f.fatsectors = le16(b + 22);
  uint8_t media = b[21];
  // Besides recognising the format, these tests keep later divisors from being zero: clustersize
  // (power2() refuses 0) and fatsectors, by which ownerof() divides.
  return f.sectorsize == g.sectorsize && power2(f.clustersize) && f.reserved >= 1 &&
         (f.fats == 1 || f.fats == 2) && f.rootentries > 0 && f.total > 0 &&
         f.total <= g.sectors() && (media == 0xF0 || media >= 0xF8) && f.fatsectors > 0;
}

bool dos1frame(const uint8_t* fat, const Geometry& g, Frame& f) {
  if (g.sectorsize != 512 || fat[1] != 0xFF || fat[2] != 0xFF) return false;
  for (const Dos1& d : Dos1layouts) {
    if (fat[0] != d.media || d.total > g.sectors()) continue;
    f = {512, d.clustersize, 1, 2, d.fatsectors, d.rootentries, d.total};
    return true;
  }
  return false;
}

std::string at(const Disk& disk, uint64_t lba) {
  Place p = disk.place(lba);
  char text[64];
  snprintf(text, sizeof text, "cylinder %u head %u sector %u", p.cylinder, p.head, p.sector);
  return text;
}

std::string damaged(const Disk& disk, uint64_t lba, Damage why) {
  return at(disk, lba) + " (" + damagetext(why) + ")";
}

// Reads the FAT copies into fs.next: each of its sectors from the first copy that holds
// it intact; where none does, from the first copy, and the file system's chains may be
// wrong.
void readfat(const Disk& disk, Filesystem& fs) {
  std::vector<uint8_t> bytes(size_t{fs.fatsectors} * fs.sectorsize);
  for (unsigned i = 0; i < fs.fatsectors; i++) {
    uint8_t* to = bytes.data() + size_t{i} * fs.sectorsize;
    int chosen = -1;
    Sector first;
    for (unsigned k = 0; k < fs.fats; k++) {
      // Stays within the disk because readfs() has refused a datastart at or past the total, and
      // the total is at most the disk's sectors.
      uint64_t lba = fs.reserved + uint64_t{k} * fs.fatsectors + i;
      Sector s = disk.logical(lba);
      if (k == 0) first = s;
      if (s.why != Damage::none) {
        fs.damaged.push_back({disk.place(lba), s.why});
        // With a single copy the message after this loop reports the damage, so it is not listed
        // twice.
        if (fs.fats > 1)
          fs.problems.push_back("FAT copy " + std::to_string(k + 1) + " damaged at " +
                                damaged(disk, lba, s.why));
        continue;
      }
      if (chosen < 0) {
        chosen = static_cast<int>(k);
        memcpy(to, s.data, fs.sectorsize);
      } else if (memcmp(to, s.data, fs.sectorsize) != 0) {
        fs.problems.push_back("FAT copies differ at " + at(disk, lba) + ": copy " +
                              std::to_string(chosen + 1) + " is used");
      }
    }
    if (chosen >= 0) continue;
    uint64_t lba = fs.reserved + i;
    // Without data the buffer keeps its initial zeros, and the entries in this sector read as
    // free.
    if (first.data) memcpy(to, first.data, fs.sectorsize);
    fs.problems.push_back("FAT damaged at " + damaged(disk, lba, first.why) +
                          ": chains may be wrong");
  }
  // Entries 0 and 1 stand for no cluster; keeping them lets a cluster number serve directly as the
  // index.
  fs.next.assign(size_t{fs.count} + 2, 0);
  for (uint32_t c = 0; c < fs.count + 2; c++) {
    uint16_t v;
    if (fs.bits == 16) {
      v = le16(bytes.data() + size_t{c} * 2);
    } else {
      // Two entries share three bytes. With 03 40 00 at offset 3, cluster 2 reads 0x4003 and keeps
      // the low 12 bits, 3; cluster 3 starts at offset 4, reads 0x0040 and shifts down to 4.
      uint16_t pair = le16(bytes.data() + size_t{c} * 3 / 2);
      v = (c & 1) ? pair >> 4 : pair & 0xFFF;
      if (v >= 0xFF7) v |= 0xF000;  // bad and end marks as in FAT16
    }
    fs.next[c] = v;
  }
}

}  // namespace

bool Stamp::valid() const {
  static constexpr unsigned days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it indexes days; February has 29 there, so only that day needs the
  // leap year rule.
  if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
  if (month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)))
    return false;
  return hour < 24 && minute < 60 && second < 60;
}

std::optional<Filesystem> readfs(const Disk& disk) {
  Geometry g = disk.geometry();
  // Rules out division by zero in place(), and makes sure that sectors 0 and 1 exist and that a
  // sector is long enough for the boot fields read below, which end at byte 54.
  if (g.heads == 0 || g.cylinders == 0 || g.last < g.first || g.sectorsize < 128 || g.sectors() < 2)
    return std::nullopt;
  // Stands in for a sector without data. Zeros fail both layout checks, so an absent boot sector
  // leads to the DOS 1.x attempt.
  std::vector<uint8_t> zero(g.sectorsize, 0);
  Sector boot = disk.logical(0);
  const uint8_t* b = boot.data ? boot.data : zero.data();
  Frame f{};
  Filesystem fs;
  bool bpb = bpbframe(b, g, f);
  if (!bpb) {
    Sector fat = disk.logical(1);
    if (!dos1frame(fat.data ? fat.data : zero.data(), g, f)) return std::nullopt;
  }
  fs.heads = g.heads;
  fs.pertrack = g.pertrack();
  fs.first = g.first;
  fs.sectorsize = f.sectorsize;
  fs.clustersize = f.clustersize;
  fs.reserved = f.reserved;
  fs.fats = f.fats;
  fs.fatsectors = f.fatsectors;
  fs.rootentries = f.rootentries;
  fs.rootstart = f.reserved + f.fats * f.fatsectors;
  fs.rootsectors = (f.rootentries * 32 + f.sectorsize - 1) / f.sectorsize;
  fs.datastart = fs.rootstart + fs.rootsectors;
  // Must come before the subtraction below, which is unsigned and would wrap.
  if (fs.datastart >= f.total) return std::nullopt;
  // For the 360K layout the root starts at 1 + 2 * 2 = 5 and takes 7 sectors, so data starts at 12
  // and (720 - 12) / 2 gives 354 clusters, FAT12.
  uint64_t count = (f.total - fs.datastart) / f.clustersize;
  if (count == 0 || count > Maxcount) return std::nullopt;
  fs.count = static_cast<uint32_t>(count);
  fs.bits = fs.count < Fat12count ? 12 : 16;
  uint64_t room = uint64_t{f.fatsectors} * f.sectorsize * 8 / fs.bits;  // FAT entries
  if (room < 3) return std::nullopt;
  if (room < uint64_t{fs.count} + 2) {
    fs.problems.push_back("the FAT holds " + std::to_string(room - 2) + " of the " +
                          std::to_string(fs.count) + " clusters: the others are not used");
    // Lowering the count keeps readfat() inside its buffer. The entry width stays as chosen from
    // the full count.
    fs.count = static_cast<uint32_t>(room - 2);
  }
  std::optional<std::string> bpblabel;
  if (bpb) {
    fs.oem = trimmed(cp437(b + 3, 8));
    if (b[38] == 0x29) {
      std::string label = trimmed(cp437(b + 43, 11));
      if (!label.empty() && label != "NO NAME") bpblabel = label;
    }
  }
  if (boot.why != Damage::none) {
    fs.damaged.push_back({disk.place(0), boot.why});
    fs.problems.push_back("boot sector damaged at " + damaged(disk, 0, boot.why));
  }
  readfat(disk, fs);
  // Same length as next, so both tables are indexed by cluster number.
  fs.owner.assign(fs.next.size(), -1);
  readfolders(disk, fs);
  if (!fs.label) fs.label = bpblabel;  // the root folder's label entry comes first
  return fs;
}

std::string Filesystem::path(int entry) const {
  std::vector<int> up;
  // Collects indexes from the entry up to the root, then joins the names in reverse; an entry of
  // -1 gives an empty path.
  for (int i = entry; i >= 0; i = entries[static_cast<size_t>(i)].parent) up.push_back(i);
  std::string p;
  for (auto i = up.rbegin(); i != up.rend(); ++i) {
    if (!p.empty()) p += '/';
    p += entries[static_cast<size_t>(*i)].name;
  }
  return p;
}

// The areas are tested in disk order, each test relying on the ones before it. In the 360K layout
// sector 4 gives (4 - 1) / 2 + 1, the second FAT copy, and sector 15 gives cluster (15 - 12) / 2 +
// 2 = 3.
Owner Filesystem::ownerof(uint64_t lba) const {
  if (lba < reserved) return {Area::boot, 0, -1};
  if (lba < rootstart)
    return {Area::fat, static_cast<unsigned>((lba - reserved) / fatsectors) + 1, -1};
  if (lba < datastart) return {Area::root, 0, -1};
  uint64_t c = (lba - datastart) / clustersize + 2;
  // Sectors behind the last cluster and clusters that no chain has claimed both come back as
  // Area::none.
  if (c >= owner.size() || owner[c] < 0) return {};
  return {Area::entry, 0, owner[c]};
}

std::string typetext(const Filesystem& fs) { return fs.bits == 16 ? "FAT16" : "FAT12"; }

std::string attributetext(const Entry& e) {
  std::string t;
  if (e.attributes & 0x01) t += 'R';
  if (e.attributes & 0x02) t += 'H';
  if (e.attributes & 0x04) t += 'S';
  if (e.attributes & 0x20) t += 'A';
  // Taken from the folder flag, not from attribute bit 0x10.
  if (e.folder) t += 'D';
  return t;
}

}  // namespace kestrel::fs
