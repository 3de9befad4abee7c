// The JSON report of one run: one object on one line, keys always in the order below.
#include <nlohmann/json.hpp>

#include "diag/shown.h"
#include "kestrel/kestrel.h"
#include "report/latin1.h"

// KEY                TYPE            MEANING
// input              string          the composed input name (a name: see below)
// input_bytes        string          only when the input name is no valid UTF-8: its bytes
//                                    in hexadecimal, two lower-case digits each
// output             string | null   the composed output name; null when none was created
//                                    (a dry run, or a run that failed before creating it)
// output_bytes       string          only when the output name is there and no valid UTF-8:
//                                    its bytes in hexadecimal
// format             string          the output's format: "qvr" or "img" (a raw sector image)
// status             number          0 after a complete run, 255 after a fatal error
// error              string | null   the fatal message as printed, without a trailing line
//                                    end (read as a name: the names in it are its only
//                                    bytes beyond ASCII); null after a complete run
// header             object | null   the image header; null unless its CRC and signature
//                                    tests passed
//   signature        string          "TD" (plain) or "td" (advanced compression)
//   sequence         number          sequence byte
//   check            number          check sequence byte
//   version          number          version byte, raw
//   rate             number          bits 0-6 of the data rate byte
//   fm               bool            bit 7 of the data rate byte
//   drive            number          drive type byte
//   stepping         number          bits 0-6 of the stepping byte
//   has_comment      bool            bit 7 of the stepping byte: a comment block follows
//   dos              number          DOS byte, raw
//   sides            number          sides byte, raw
// description        string | null   the description line as built (also under /Q),
//                                    without line end; null when it was not built
// comment            object | null   the comment as shown; null when none was shown
//   date             string          its date and time, without the leading space
//   text             string          its lines joined by "\n"; of a cut comment, what was
//                                    shown before the error
// tracks             array           every track read whole, in file order ([] when none)
//   cylinder         number          cylinder of the track header
//   head             number          head of the track header, 0 or 1
//   mode             number          QVR recording mode, 0 to 5
//   size             number | null   size code of its sectors; null without sector records
//   sectors          array           every sector record, in recorded order
//     number         number          sector number of its ID
//     cylinder       number          cylinder of its ID
//     head           number          head of its ID, as stored
//     size           number          size code: 128 << size bytes
//     flags          number          TD0 status flags, raw
//     removed        string | null   "flags" (F=), "number" (M=), "duplicate" (/RF, /RL);
//                                    null when kept
//     type           number | null   QVR data type byte written for it, 0 to 8 (the fill
//                                    form included); null when removed, and in an img run
// raw                object | null   the raw image of an img run; null when none was written
//                                    (a dry run gives the image it would write)
//   cylinders        number          cylinders 0 to cylinders - 1
//   heads            number          1 or 2
//   first            number          lowest sector number of every track
//   last             number          highest sector number of every track
//   sector_size      number          bytes of each sector
//   bytes            number          bytes of the image
//   filled           array           every sector filled with zero bytes, in file order
//     cylinder, head, sector  number the sector's position and number
//     why            string          "missing", "no data" or "no track"
//   left_out         array           every record left out, in the order read
//     track          number          its track's place among the tracks read, from 0
//     index          number          its place among that track's records as read
//     cylinder, head, sector  number its track's position and its own number
//     why            string          "size", "number", "repeat" or "position"
// filesystem         object | null   only with --list or --extract: the disk's file system;
//                                    null when none was found (absent when not asked)
//   type             string          "FAT12" or "FAT16"
//   label            string | null   the volume label
//   oem              string | null   the boot sector's OEM name (null on DOS 1.x disks)
//   cluster_size     number          bytes of a cluster
//   problems         array           texts: what is wrong with the file system as a whole
//   files            array           every file and folder, in path order
//     path           string          from the root, names joined by "/"
//     size           number          bytes, as the entry says (0 for folders)
//     date           string | null   "YYYY-MM-DDTHH:MM:SS" as written (no zone); null when
//                                    the entry holds no real date
//     attributes     string          letters R H S A, and D for folders
//     damaged        array           damaged sectors of its chain, within its size
//       cylinder     number
//       head         number
//       sector       number
//       why          string          "crc-error", "deleted-mark", "missing", "no-data",
//                                    "no-track" or "left-out"
//     problems       array           texts: what is wrong with the entry or its chain
//   (the file system's strings are UTF-8 as read, not Latin-1)
// warnings           array           every warning printed, in order ([] when none)
//   cylinder         number          the track's cylinder
//   head             number          the track's head number
//   text             string          the warning, without its "CCH: " prefix
// tracks_converted   number          the summary's three counters, also when no summary
// sectors_converted  number            is printed (32-bit)
// sectors_removed    number
//
// A name (input, output, error) is its bytes as they are when they are valid UTF-8, and
// otherwise, like every other string (text from the image), its bytes read as Latin-1:
// byte b becomes the character U+00b. So every string converts without loss, the line is
// always valid JSON (control characters come out escaped), and input_bytes and
// output_bytes give back a name that is no UTF-8 byte for byte.

namespace kestrel {

namespace {

using Json = nlohmann::ordered_json;

// A string of bytes, read as Latin-1.
Json text(const std::string& s) { return Json(latin1(s)); }

// A name: its bytes when they are UTF-8, else read as Latin-1.
Json name(const std::string& s) { return validutf8(s.data(), s.size()) ? Json(s) : text(s); }

// The bytes of s in hexadecimal, two lower-case digits each.
std::string hexbytes(const std::string& s) {
  static const char Digits[] = "0123456789abcdef";
  std::string h;
  h.reserve(s.size() * 2);
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    h += Digits[b >> 4];
    h += Digits[b & 15];
  }
  return h;
}

// The report's name of a removal reason; null for a kept record.
Json reason(Removed removed) {
  switch (removed) {
    case Removed::flags:
      return "flags";
    case Removed::number:
      return "number";
    case Removed::duplicate:
      return "duplicate";
    case Removed::none:
      break;
  }
  return nullptr;
}

Json header(const ReportHeader& h) {
  Json j;
  j["signature"] = text(h.signature);
  j["sequence"] = h.sequence;
  j["check"] = h.check;
  j["version"] = h.version;
  j["rate"] = h.rate;
  j["fm"] = h.fm;
  j["drive"] = h.drive;
  j["stepping"] = h.stepping;
  j["has_comment"] = h.has_comment;
  j["dos"] = h.dos;
  j["sides"] = h.sides;
  return j;
}

Json sector(const ReportSector& s) {
  Json j;
  j["number"] = s.number;
  j["cylinder"] = s.cylinder;
  j["head"] = s.head;
  j["size"] = s.size;
  j["flags"] = s.flags;
  j["removed"] = reason(s.removed);
  j["type"] = s.removed == Removed::none && s.type >= 0 ? Json(s.type) : Json(nullptr);
  return j;
}

Json track(const ReportTrack& t) {
  Json j;
  j["cylinder"] = t.cylinder;
  j["head"] = t.head;
  j["mode"] = t.mode;
  j["size"] = t.size >= 0 ? Json(t.size) : Json(nullptr);
  Json sectors = Json::array();
  for (const ReportSector& s : t.sectors) sectors.push_back(sector(s));
  j["sectors"] = std::move(sectors);
  return j;
}

Json raw(const ReportRaw& r) {
  Json j;
  j["cylinders"] = r.cylinders;
  j["heads"] = r.heads;
  j["first"] = r.first;
  j["last"] = r.last;
  j["sector_size"] = r.sector_size;
  j["bytes"] = r.bytes;
  Json filled = Json::array();
  for (const ReportFilled& f : r.filled) {
    Json x;
    x["cylinder"] = f.cylinder;
    x["head"] = f.head;
    x["sector"] = f.sector;
    x["why"] = f.why;
    filled.push_back(std::move(x));
  }
  j["filled"] = std::move(filled);
  Json leftout = Json::array();
  for (const ReportLeftout& o : r.left_out) {
    Json x;
    x["track"] = o.track;
    x["index"] = o.index;
    x["cylinder"] = o.cylinder;
    x["head"] = o.head;
    x["sector"] = o.sector;
    x["why"] = o.why;
    leftout.push_back(std::move(x));
  }
  j["left_out"] = std::move(leftout);
  return j;
}

Json filesystem(const ReportFilesystem& f) {
  Json j;
  j["type"] = f.type;
  j["label"] = f.has_label ? Json(f.label) : Json(nullptr);
  j["oem"] = f.has_oem ? Json(f.oem) : Json(nullptr);
  j["cluster_size"] = f.cluster_size;
  j["problems"] = f.problems;
  Json files = Json::array();
  for (const ReportFile& x : f.files) {
    Json e;
    e["path"] = x.path;
    e["size"] = x.size;
    e["date"] = x.date.empty() ? Json(nullptr) : Json(x.date);
    e["attributes"] = x.attributes;
    Json damaged = Json::array();
    for (const ReportDamage& d : x.damaged)
      damaged.push_back(
          {{"cylinder", d.cylinder}, {"head", d.head}, {"sector", d.sector}, {"why", d.why}});
    e["damaged"] = std::move(damaged);
    e["problems"] = x.problems;
    files.push_back(std::move(e));
  }
  j["files"] = std::move(files);
  return j;
}

}  // namespace

std::string json(const Report& report) {
  Json j;
  j["input"] = name(report.input);
  if (!validutf8(report.input.data(), report.input.size()))
    j["input_bytes"] = hexbytes(report.input);
  j["output"] = report.created ? name(report.output) : Json(nullptr);
  if (report.created && !validutf8(report.output.data(), report.output.size()))
    j["output_bytes"] = hexbytes(report.output);
  j["format"] = latin1(report.format);
  j["status"] = report.status;
  j["error"] = report.failed ? name(report.error) : Json(nullptr);
  j["header"] = report.has_header ? header(report.header) : Json(nullptr);
  j["description"] = report.has_description ? text(report.description) : Json(nullptr);
  if (report.has_comment) {
    Json c;
    c["date"] = text(report.comment.date);
    c["text"] = text(report.comment.text);
    j["comment"] = std::move(c);
  } else {
    j["comment"] = nullptr;
  }
  Json tracks = Json::array();
  for (const ReportTrack& t : report.tracks) tracks.push_back(track(t));
  j["tracks"] = std::move(tracks);
  j["raw"] = report.has_raw ? raw(report.raw) : Json(nullptr);
  if (report.asked_filesystem)
    j["filesystem"] = report.has_filesystem ? filesystem(report.filesystem) : Json(nullptr);
  Json warnings = Json::array();
  for (const ReportWarning& w : report.warnings) {
    Json x;
    x["cylinder"] = w.cylinder;
    x["head"] = w.head;
    x["text"] = text(w.text);
    warnings.push_back(std::move(x));
  }
  j["warnings"] = std::move(warnings);
  j["tracks_converted"] = report.tracks_converted;
  j["sectors_converted"] = report.sectors_converted;
  j["sectors_removed"] = report.sectors_removed;
  return j.dump() + "\n";
}

}  // namespace kestrel
