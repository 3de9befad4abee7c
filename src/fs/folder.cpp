// The folder walk: entries, long names, chains and their damage.
//
// The walk goes depth first in path order (the entries of each folder sorted by name),
// so that an entry's place in fs.entries is its place in the listing and the first
// entry in path order to reach a cluster owns it. A folder is read once, from its own
// chain; a folder entry whose chain is already owned is not read again.
#include "fs/folder.h"

#include <algorithm>
#include <cstring>

#include "fs/text.h"

namespace kestrel::fs {
namespace {

constexpr uint16_t Bad = 0xFFF7;   // cluster marked bad (FAT12 values widened)
constexpr uint16_t End = 0xFFF8;   // from here on: end of chain
constexpr size_t Maxpath = 1024;   // bytes of a path whose folder is still read
constexpr unsigned Lfnparts = 20;  // parts of the longest long name (255 units)

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint8_t checksum(const uint8_t* name) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; i++) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
  return sum;
}

// The 8.3 name of an entry, with the lower-case marks of later systems applied.
std::string shortname(const uint8_t* d) {
  uint8_t base[8];
  memcpy(base, d, 8);
  if (base[0] == 0x05) base[0] = 0xE5;
  std::string name = trimmed(cp437(base, 8, d[12] & 0x08));
  std::string e = trimmed(cp437(d + 8, 3, d[12] & 0x10));
  if (!e.empty()) name += "." + e;
  return name;
}

// Gathers the parts of a long name as they come, last part first.
struct Longname {
  uint16_t units[Lfnparts * 13];
  unsigned expect = 0;  // the part awaited next; 0: none (no name or complete)
  unsigned parts = 0;   // parts of the name
  uint8_t sum = 0;      // the checksum every part carries
  bool whole = false;   // every part came, in order

  void reset() { expect = parts = 0, whole = false; }
  void add(const uint8_t* d) {
    unsigned seq = d[0] & 0x1F;
    if (d[0] & 0x40) {
      reset();
      if (seq == 0 || seq > Lfnparts) return;
      parts = expect = seq;
      sum = d[13];
    } else if (expect == 0 || seq != expect || d[13] != sum || whole) {
      reset();
      return;
    }
    static constexpr int offsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (int k = 0; k < 13; k++) units[(seq - 1) * 13 + k] = le16(d + offsets[k]);
    expect--;
    whole = expect == 0;
  }
  // The name, when whole and made for this 8.3 entry.
  bool take(const uint8_t* d, std::string& out) {
    bool ok = whole && parts > 0 && checksum(d) == sum;
    unsigned n = parts * 13;
    reset();
    if (!ok) return false;
    out.clear();
    for (unsigned i = 0; i < n && units[i] != 0; i++) {
      uint32_t u = units[i];
      if (u >= 0xD800 && u < 0xDC00 && i + 1 < n && units[i + 1] >= 0xDC00 &&
          units[i + 1] < 0xE000) {
        u = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        i++;
      }
      appendutf8(out, u);
    }
    return !out.empty();
  }
};

// What makes a name one a host folder cannot hold as it is; "" when none.
std::string nameproblem(const std::string& name) {
  if (name.empty()) return "name is empty";
  if (name == "." || name == "..") return "name is \"" + name + "\"";
  if (name.find('/') != std::string::npos) return "name holds \"/\"";
  for (char c : name)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return "name holds control characters";
  return "";
}

struct Walk {
  const Disk& disk;
  Filesystem& fs;
  std::vector<size_t> pathsize;  // per entry: bytes of its path

  void damage(std::vector<Hit>& hits, uint64_t lba, Damage why) {
    hits.push_back({disk.place(lba), why});
  }

  // Reads the entries of a folder held in sectors `lbas` into `out`, the parent given.
  // The root folder's own damage goes to the file system, a folder's to its entry.
  void entries(const std::vector<uint64_t>& lbas, int parent, std::vector<Entry>& out) {
    Longname lfn;
    std::vector<uint8_t> zero(fs.sectorsize, 0);
    for (uint64_t lba : lbas) {
      Sector s = disk.logical(lba);
      const uint8_t* bytes = s.data ? s.data : zero.data();
      for (unsigned off = 0; off + 32 <= fs.sectorsize; off += 32) {
        const uint8_t* d = bytes + off;
        if (d[0] == 0x00) return;  // the folder ends here
        if (d[0] == 0xE5) {
          lfn.reset();
          continue;
        }
        uint8_t attr = d[11];
        if ((attr & 0x3F) == 0x0F) {
          lfn.add(d);
          continue;
        }
        if (attr & 0x08) {
          if (parent < 0 && !(attr & 0x10) && !fs.label) {
            std::string label = trimmed(cp437(d, 11));
            if (!label.empty()) fs.label = label;
          }
          lfn.reset();
          continue;
        }
        std::string brief = shortname(d);
        if (parent >= 0 && (brief == "." || brief == "..") && (attr & 0x10)) {
          lfn.reset();
          continue;
        }
        Entry e;
        if (!lfn.take(d, e.name)) e.name = brief;
        e.parent = parent;
        e.folder = attr & 0x10;
        e.attributes = attr;
        e.size = e.folder ? 0 : le32(d + 28);
        uint16_t time = le16(d + 22), date = le16(d + 24);
        e.date = {1980u + (date >> 9), date >> 5 & 15u,
                  date & 31u,          static_cast<unsigned>(time >> 11),
                  time >> 5 & 63u,     (time & 31u) * 2};
        e.cluster = le16(d + 26);
        std::string bad = nameproblem(e.name);
        if (!bad.empty()) {
          e.unsafe = true;
          e.problems.push_back(bad);
        }
        out.push_back(std::move(e));
      }
    }
  }

  bool ancestor(int a, int of) const {
    for (int i = fs.entries[static_cast<size_t>(of)].parent; i >= 0;
         i = fs.entries[static_cast<size_t>(i)].parent)
      if (i == a) return true;
    return false;
  }

  // Walks the entry's chain, owning its clusters, and notes what is wrong with it.
  void chain(int index) {
    Entry& e = fs.entries[static_cast<size_t>(index)];
    uint64_t bytes = uint64_t{fs.clustersize} * fs.sectorsize;
    uint64_t limit = e.folder ? UINT64_MAX : (e.size + bytes - 1) / bytes;
    if (limit == 0) return;
    if (e.cluster == 0) {
      e.problems.push_back(e.folder ? "folder inside itself: it starts at the root folder"
                                    : "size " + std::to_string(e.size) +
                                          " beyond its chain of 0 clusters");
      return;
    }
    uint32_t c = e.cluster;
    uint32_t n = 0;
    for (;;) {
      if (c < 2 || c >= fs.count + 2) {
        e.problems.push_back(std::string(n == 0 ? "chain starts" : "chain leaves the FAT") +
                             " at cluster " + std::to_string(c) +
                             (n == 0 ? ", outside the FAT" : ""));
        break;
      }
      int32_t o = fs.owner[c];
      if (o == index) {
        e.problems.push_back("chain loops back to cluster " + std::to_string(c));
        break;
      }
      if (o >= 0) {
        if (e.folder && ancestor(o, index))
          e.problems.push_back("folder inside itself: its chain is that of " + fs.path(o));
        else
          e.problems.push_back("cross-linked with " + fs.path(o) + " at cluster " +
                               std::to_string(c));
        break;
      }
      fs.owner[c] = index;
      n++;
      if (n == limit) break;
      uint16_t v = fs.next[c];
      if (v >= End) break;
      if (v == Bad || v == 0) {
        e.problems.push_back("chain ends at cluster " + std::to_string(c) + ", marked " +
                             (v == 0 ? "free" : "bad"));
        break;
      }
      c = v;
    }
    e.clusters = n;
    if (!e.folder && n < limit)
      e.problems.push_back("size " + std::to_string(e.size) + " beyond its chain of " +
                           std::to_string(n) + (n == 1 ? " cluster" : " clusters"));
  }

  // The sectors of the entry's chain that hold its data (a folder: all of them).
  std::vector<uint64_t> sectors(int index) {
    const Entry& e = fs.entries[static_cast<size_t>(index)];
    uint64_t want = e.folder ? UINT64_MAX : (uint64_t{e.size} + fs.sectorsize - 1) / fs.sectorsize;
    std::vector<uint64_t> out;
    for (uint32_t c : chainof(fs, index))
      for (unsigned k = 0; k < fs.clustersize && out.size() < want; k++)
        out.push_back(fs.clusterstart(c) + k);
    return out;
  }

  void run() {
    std::vector<uint64_t> root;
    for (uint32_t i = 0; i < fs.rootsectors; i++) {
      uint64_t lba = fs.rootstart + i;
      root.push_back(lba);
      Sector s = disk.logical(lba);
      if (s.why == Damage::none) continue;
      damage(fs.damaged, lba, s.why);
      Place p = disk.place(lba);
      fs.problems.push_back("root folder damaged at cylinder " + std::to_string(p.cylinder) +
                            " head " + std::to_string(p.head) + " sector " +
                            std::to_string(p.sector) + " (" + damagetext(s.why) + ")");
    }
    struct Pending {
      std::vector<Entry> items;
      size_t at = 0;
    };
    std::vector<Pending> stack(1);
    entries(root, -1, stack[0].items);
    auto byname = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::stable_sort(stack[0].items.begin(), stack[0].items.end(), byname);
    while (!stack.empty()) {
      Pending& top = stack.back();
      if (top.at == top.items.size()) {
        stack.pop_back();
        continue;
      }
      int index = static_cast<int>(fs.entries.size());
      fs.entries.push_back(std::move(top.items[top.at++]));
      Entry& e = fs.entries.back();
      size_t length =
          e.name.size() + (e.parent < 0 ? 0 : pathsize[static_cast<size_t>(e.parent)] + 1);
      pathsize.push_back(length);
      chain(index);
      std::vector<uint64_t> lbas = sectors(index);
      for (uint64_t lba : lbas) {
        Sector s = disk.logical(lba);
        if (s.why != Damage::none) damage(fs.entries.back().damaged, lba, s.why);
      }
      Entry& f = fs.entries.back();
      if (!f.folder || f.clusters == 0) continue;
      if (length > Maxpath) {
        f.problems.push_back("path longer than " + std::to_string(Maxpath) +
                             " bytes: its folder is not read");
        continue;
      }
      Pending next;
      entries(lbas, index, next.items);
      std::stable_sort(next.items.begin(), next.items.end(), byname);
      stack.push_back(std::move(next));
    }
  }
};

}  // namespace

void readfolders(const Disk& disk, Filesystem& fs) { Walk{disk, fs, {}}.run(); }

std::vector<uint32_t> chainof(const Filesystem& fs, int entry) {
  const Entry& e = fs.entries[static_cast<size_t>(entry)];
  std::vector<uint32_t> out;
  uint32_t c = e.cluster;
  for (uint32_t n = 0; n < e.clusters; n++) {
    out.push_back(c);
    c = fs.next[c];
  }
  return out;
}

std::vector<uint8_t> readfile(const Disk& disk, const Filesystem& fs, int entry) {
  const Entry& e = fs.entries[static_cast<size_t>(entry)];
  std::vector<uint8_t> out;
  if (e.folder) return out;
  uint64_t room = uint64_t{e.clusters} * fs.clustersize * fs.sectorsize;
  out.reserve(std::min<uint64_t>(e.size, room));
  for (uint32_t c : chainof(fs, entry)) {
    for (unsigned k = 0; k < fs.clustersize && out.size() < e.size; k++) {
      Sector s = disk.logical(fs.clusterstart(c) + k);
      size_t n = std::min<size_t>(fs.sectorsize, e.size - out.size());
      if (s.data)
        out.insert(out.end(), s.data, s.data + n);
      else
        out.insert(out.end(), n, 0);
    }
  }
  return out;
}

}  // namespace kestrel::fs
