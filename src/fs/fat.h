// The DOS file system of a disk (FAT12 or FAT16): its folders and files, and which of
// their sectors are damaged.
//
// Everything read from the disk is untrusted. A chain that loops, runs into another
// file's chain, leaves the FAT or ends before the size is used up, a folder that holds
// itself, and a name a host cannot hold are problems listed on the entry concerned; the
// reader never reads outside the disk, and its work and memory grow with the disk's
// size: every cluster belongs to at most one chain (the first entry in path order that
// reaches it), so no cluster and no folder is read twice.
//
// Format notes:
// - Boot sector (logical sector 0), the BIOS parameter block:
//     OFFSET SIZE MEANING
//     3      8    OEM name
//     11     2    bytes per sector (must equal the disk's sector size)
//     13     1    sectors per cluster (a power of two)
//     14     2    reserved sectors before the first FAT (at least 1)
//     16     1    number of FATs (1 or 2)
//     17     2    root folder entries
//     19     2    total sectors (0: the 4-byte count at 32)
//     21     1    media byte (F0, F8 to FF)
//     22     2    sectors per FAT
//     32     4    total sectors when the 2-byte count is 0
//     38     1    0x29: the volume label at 43 (11 bytes) is valid
// - DOS 1.x disks have no parameter block: the first FAT byte (logical sector 1) names
//   the layout, FE 160K, FC 180K, FF 320K, FD 360K, followed by FF FF.
// - The FAT type follows from the cluster count: below 4085 FAT12 (1.5-byte entries),
//   else FAT16. Entry values: 0 free, 2 to count + 1 the next cluster, FF7 (FFF7) bad,
//   FF8 (FFF8) and above the chain's end; anything else leaves the FAT.
// - Folder entry, 32 bytes:
//     OFFSET SIZE MEANING
//     0      8    base name, space-padded (first byte: 00 end of folder, E5 deleted,
//                 05 stands for E5)
//     8      3    extension
//     11     1    attributes: 01 R, 02 H, 04 S, 08 volume label, 10 folder, 20 A;
//                 0F: a part of a long name
//     12     1    08 base name in lower case, 10 extension in lower case
//     22     2    time: hour << 11 | minute << 5 | second / 2
//     24     2    date: (year - 1980) << 9 | month << 5 | day
//     26     2    first cluster
//     28     4    size in bytes
// - Long-name part: 0 sequence (40 on the last part, 1 to 20), 1 five UTF-16 units,
//   11 attributes 0F, 13 checksum of the 8.3 name, 14 six units, 28 two units. The parts
//   stand before their 8.3 entry, last part first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/disk.h"

namespace kestrel::fs {

// A damaged sector of an entry or of the file system's own areas.
struct Hit {
  Place at;
  Damage why = Damage::none;
};

// A date and time as written on the disk (local time, no zone), fields as stored.
struct Stamp {
  unsigned year = 1980, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool valid() const;  // a real calendar date and time of day
};

struct Entry {
  std::string name;  // UTF-8, as read (may hold "/" or control characters)
  int parent = -1;   // index of its folder in Filesystem::entries; -1 the root
  bool folder = false;
  uint32_t size = 0;         // as written (0 for folders)
  uint8_t attributes = 0;    // the attribute byte
  Stamp date;                // modification time
  uint32_t cluster = 0;      // first cluster (0: none)
  uint32_t clusters = 0;     // clusters of its chain that belong to it
  bool unsafe = false;       // the name is one a host folder cannot hold as it is
  std::vector<Hit> damaged;  // damaged sectors of its chain (within its size)
  std::vector<std::string> problems;
};

enum class Area : uint8_t { none, boot, fat, root, entry };

// What a logical sector belongs to.
struct Owner {
  Area area = Area::none;
  unsigned copy = 0;  // Area::fat: the copy, from 1
  int entry = -1;     // Area::entry: index in Filesystem::entries
};

struct Filesystem {
  unsigned bits = 12;                 // 12 or 16
  std::optional<std::string> label;   // volume label (UTF-8), none when absent
  std::optional<std::string> oem;     // OEM name (UTF-8), none on DOS 1.x disks
  unsigned heads = 1, pertrack = 1;   // the disk's geometry: heads, sectors a track
  unsigned first = 1;                 // and its lowest sector number
  unsigned sectorsize = 512;          // bytes per sector
  unsigned clustersize = 1;           // sectors per cluster
  unsigned reserved = 1;              // sectors before the first FAT
  unsigned fats = 2;                  // FAT copies
  unsigned fatsectors = 1;            // sectors per FAT
  unsigned rootentries = 0;           // entries of the root folder
  uint32_t rootstart = 0;             // logical sector of the root folder
  uint32_t rootsectors = 0;           // its sectors
  uint32_t datastart = 0;             // logical sector of cluster 2
  uint32_t count = 0;                 // data clusters (2 to count + 1)
  std::vector<Hit> damaged;           // damaged sectors of boot sector, FATs and root
  std::vector<std::string> problems;  // of the whole file system
  std::vector<Entry> entries;         // every file and folder, in path order
  std::vector<uint16_t> next;         // the FAT as read: next cluster of each
  std::vector<int32_t> owner;         // per cluster the entry whose chain holds it; -1

  // The entry's path from the root, its names joined by "/" (folders without a final
  // "/").
  std::string path(int entry) const;
  // What logical sector lba belongs to.
  Owner ownerof(uint64_t lba) const;
  // The logical sector at a place of the disk.
  uint64_t lba(const Place& p) const {
    return (uint64_t{p.cylinder} * heads + p.head) * pertrack + (p.sector - first);
  }
  // The logical sector of the first sector of cluster c.
  uint64_t clusterstart(uint32_t c) const { return datastart + uint64_t{c - 2} * clustersize; }
};

// The file system of the disk, or none when it holds no FAT12 or FAT16 file system.
std::optional<Filesystem> readfs(const Disk& disk);

// The bytes of a file: its size, or less when its chain holds fewer clusters (what the
// image holds; zeros where it holds nothing).
std::vector<uint8_t> readfile(const Disk& disk, const Filesystem& fs, int entry);

// "FAT12" or "FAT16".
std::string typetext(const Filesystem& fs);
// Attribute letters: R H S A, and D for folders.
std::string attributetext(const Entry& e);

// The listing, line by line: "%10u  YYYY-MM-DD HH:MM  PATH" for files, "     <DIR>  ...
// PATH/" for folders, each with "  DAMAGED: n sectors (why c/h/s, ...)" where it applies,
// then "N files, M bytes, K damaged". Control characters of names are shown as "?".
std::string listing(const Filesystem& fs);

// The part of a name that is safe to show on a terminal: control characters as "?".
std::string printable(const std::string& name);

// The name as a host folder can hold it: "/", NUL and control characters each as "_";
// ".", ".." and the empty name as "_" for each byte ("_" for the empty one).
std::string safename(const std::string& name);

}  // namespace kestrel::fs
