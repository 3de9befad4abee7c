// The listing of a file system, as the command prints it.
#include <cstdio>

#include "fs/fat.h"

namespace kestrel::fs {

// Turns a file system's entries into text, one line per entry in the order of fs.entries, then the
// problems of the file system as a whole and a line of totals. Paths and problem texts go through
// printable, so a line feed in a name cannot split a line; safename serves a different need and
// yields a name with no "/" or control character.
std::string printable(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    auto c = static_cast<uint8_t>(name[i]);
    // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<uint8_t>(name[i + 1]) < 0xA0) {
      // One "?" stands for the whole two-byte character, so its second byte is skipped.
      out += '?';
      i++;
    } else {
      out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
  }
  return out;
}

// ".." gives "__". Different names can give the same result: "a/b" and "a_b" both give "a_b".
std::string safename(const std::string& name) {
  if (name.empty()) return "_";
  if (name == "." || name == "..") return std::string(name.size(), '_');
  std::string out = name;
  for (char& c : out)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return out;
}

std::string listing(const Filesystem& fs) {
  std::string out;
  uint64_t files = 0, bytes = 0, hurt = 0;
  // Holds only the size and date columns; the path is appended to out directly, so its length does
  // not matter here.
  char head[64];
  for (size_t i = 0; i < fs.entries.size(); i++) {
    const Entry& e = fs.entries[i];
    const Stamp& d = e.date;
    if (e.folder)
      snprintf(head, sizeof head, "     <DIR>  %04u-%02u-%02u %02u:%02u  ", d.year, d.month, d.day,
               d.hour, d.minute);
    else
      snprintf(head, sizeof head, "%10u  %04u-%02u-%02u %02u:%02u  ", e.size, d.year, d.month,
               d.day, d.hour, d.minute);
    out += head;
    out += printable(fs.path(static_cast<int>(i)));
    if (e.folder) out += '/';
    if (!e.damaged.empty()) {
      hurt++;
      out += "  DAMAGED: " + std::to_string(e.damaged.size()) +
             (e.damaged.size() == 1 ? " sector (" : " sectors (");
      for (size_t k = 0; k < e.damaged.size(); k++) {
        const Hit& h = e.damaged[k];
        out += (k ? ", " : "") + std::string(damagetext(h.why)) + " " +
               std::to_string(h.at.cylinder) + "/" + std::to_string(h.at.head) + "/" +
               std::to_string(h.at.sector);
      }
      out += ")";
    }
    for (size_t k = 0; k < e.problems.size(); k++)
      out += (k ? "; " : "  PROBLEM: ") + printable(e.problems[k]);
    out += '\n';
    // A damaged folder counts in hurt but not in files or bytes. The size is the entry's own,
    // counted in full even when its chain is shorter.
    if (!e.folder) files++, bytes += e.size;
  }
  for (const std::string& p : fs.problems) out += "PROBLEM: " + printable(p) + "\n";
  out += std::to_string(files) + (files == 1 ? " file, " : " files, ") + std::to_string(bytes) +
         (bytes == 1 ? " byte, " : " bytes, ") + std::to_string(hurt) + " damaged\n";
  return out;
}

}  // namespace kestrel::fs
