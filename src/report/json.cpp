// The JSON report of one run: one object on one line, keys always in the order below,
// written as the run's events arrive.
#include "report/json.h"

#include <cstdio>
#include <cstring>

#include "diag/shown.h"
#include "frontend/library.h"
#include "raw/layout.h"
#include "report/gather.h"
#include "report/latin1.h"

// KEY                TYPE            MEANING
// version            number          2: the layout below
// input              string          the composed input name (a name: see below)
// input_bytes        string          only when the input name is no valid UTF-8: its bytes
//                                    in hexadecimal, two lower-case digits each
// format             string          the output's format: "qvr" or "img" (a raw sector image)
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
//   warnings         array           the warnings printed for the track, in order, each
//                                    its text without the "CCH: " prefix ([] when none)
// stopped            object | null   the track the run failed inside; null when none
//   cylinder         number          cylinder of its header
//   head             number          head of its header
//   sectors          array           the records read before the failure, as above
//                                    (removed and type null: nothing was written)
//   warnings         array           the warnings printed for it, as above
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
// output             string | null   the composed output name; null when none was created
//                                    (a dry run, or a run that failed before creating it)
// output_bytes       string          only when the output name is there and no valid UTF-8:
//                                    its bytes in hexadecimal
// status             number          0 after a complete run, 255 after a fatal error
// error              string | null   the fatal message as printed, without a trailing line
//                                    end (read as a name: the names in it are its only
//                                    bytes beyond ASCII); null after a complete run
// reason             string | null   the system's reason for the failure (its error
//                                    text), when the system gave one; else null
// tracks_converted   number          the summary's three counters, also when no summary
// sectors_converted  number            is printed (32-bit)
// sectors_removed    number
//
// A name (input, output, error) is its bytes as they are when they are valid UTF-8, and
// otherwise, like every other string (text from the image), its bytes read as Latin-1:
// byte b becomes the character U+00b. So every string converts without loss, the line is
// always valid JSON (control characters come out escaped: \b \t \n \f \r by their short
// forms, the others as \u00xx), and input_bytes and output_bytes give back a name that is
// no UTF-8 byte for byte.
//
// Everything up to `tracks` is known before the first track and everything after it only
// at the end, so the line is written in order with no more memory than one track's
// warnings.

namespace kestrel {

namespace {

// The report's name of a removal reason; null for a kept record.
const char* removedname(Removed removed) {
  switch (removed) {
    case Removed::flags:
      return "\"flags\"";
    case Removed::number:
      return "\"number\"";
    case Removed::duplicate:
      return "\"duplicate\"";
    case Removed::none:
      break;
  }
  return "null";
}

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

// Appends s as a JSON string: control characters escaped; every byte from 0x80 passes as
// it is when utf8 (s is valid UTF-8), else is read as Latin-1 and encoded in UTF-8.
void quote(std::string& q, const std::string& s, bool utf8) {
  static const char Digits[] = "0123456789abcdef";
  q.reserve(q.size() + s.size() + 2);
  q += '"';
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    switch (b) {
      case '"':
        q += "\\\"";
        break;
      case '\\':
        q += "\\\\";
        break;
      case '\b':
        q += "\\b";
        break;
      case '\t':
        q += "\\t";
        break;
      case '\n':
        q += "\\n";
        break;
      case '\f':
        q += "\\f";
        break;
      case '\r':
        q += "\\r";
        break;
      default:
        if (b < 0x20) {
          q += "\\u00";
          q += Digits[b >> 4];
          q += Digits[b & 15];
        } else if (utf8) {
          q += c;
        } else {
          putlatin1(q, b);
        }
    }
  }
  q += '"';
}

}  // namespace

Reportend reportend(const Endevent& e) {
  Reportend r;
  r.status = e.status;
  r.failed = e.status != 0;
  r.failure = e.status != 0 ? e.failure : Failure::none;
  if (e.created) r.output = *e.output;
  const std::string& m = *e.message;
  if (e.status != 0) r.error.assign(m, 0, !m.empty() && m.back() == '\n' ? m.size() - 1 : m.size());
  r.errnum = e.status != 0 ? e.error : 0;
  r.tracks = e.tracks;
  r.sectors = e.sectors;
  r.removed = e.removed;
  return r;
}

Jsonreport::Jsonreport(Textsink out) : out(out) { buffer.reserve(Chunk + 256); }

void Jsonreport::flush() {
  if (!buffer.empty() && out.write) out.write(out.user, buffer.data(), buffer.size());
  buffer.clear();
}

void Jsonreport::text(const char* data, size_t size) {
  buffer.append(data, size);
  if (buffer.size() >= Chunk) flush();
}

void Jsonreport::put(const char* s) { text(s, strlen(s)); }

void Jsonreport::number(unsigned long value) {
  char digits[24];
  int n = snprintf(digits, sizeof digits, "%lu", value);
  text(digits, static_cast<size_t>(n));
}

void Jsonreport::key(const char* k) {
  if (!first) put(",");
  first = false;
  put("\"");
  put(k);
  put("\":");
}

void Jsonreport::latin1(const std::string& s) {
  std::string q;
  quote(q, s, false);
  put(q);
}

void Jsonreport::name(const std::string& s) {
  std::string q;
  quote(q, s, validutf8(s.data(), s.size()));
  put(q);
}

void Jsonreport::reach(Part part) {
  static const char* const Keys[] = {"", "header", "description", "comment"};
  if (part > tracks_ && tracksopen) {
    put("]");
    tracksopen = false;
  }
  while (at + 1 < part) {
    at = static_cast<Part>(at + 1);
    switch (at) {
      case tracks_:
        key("tracks");
        put("[]");
        break;
      case stopped_:
        key("stopped");
        put("null");
        break;
      case raw_:
        key("raw");
        put("null");
        break;
      case filesystem_:  // absent unless asked for
        break;
      default:
        key(Keys[at]);
        put("null");
    }
  }
}

void Jsonreport::begin(const std::string& input, const char* format) {
  put("{");
  key("version");
  put("2");
  key("input");
  name(input);
  if (!validutf8(input.data(), input.size())) {
    key("input_bytes");
    put("\"" + hexbytes(input) + "\"");
  }
  key("format");
  latin1(format);
}

void Jsonreport::header(const Headerevent& e) {
  reach(header_);
  at = header_;
  key("header");
  put("{");
  first = true;
  key("signature");
  latin1(std::string(e.signature, 2));
  const struct {
    const char* key;
    unsigned value;
  } fields[] = {
      {"sequence", e.sequence}, {"check", e.check}, {"version", e.version}, {"rate", e.rate}};
  for (const auto& f : fields) {
    key(f.key);
    number(f.value);
  }
  key("fm");
  put(e.fm ? "true" : "false");
  key("drive");
  number(e.drive);
  key("stepping");
  number(e.stepping);
  key("has_comment");
  put(e.has_comment ? "true" : "false");
  key("dos");
  number(e.dos);
  key("sides");
  number(e.sides);
  put("}");
  first = false;
}

void Jsonreport::description(const std::string& line) {
  reach(description_);
  at = description_;
  key("description");
  latin1(line);
}

void Jsonreport::comment(const std::string& date, const std::string& commenttext) {
  reach(comment_);
  at = comment_;
  key("comment");
  put("{");
  first = true;
  key("date");
  latin1(date);
  key("text");
  latin1(commenttext);
  put("}");
  first = false;
}

void Jsonreport::warning(const Warningevent& e) { pending.emplace_back(e.text); }

// The members of a track's object after its opening brace: cylinder, head, (mode, size,)
// sectors and warnings; the pending warnings are its own.
void Jsonreport::trackbody(const Trackevent& e, bool whole) {
  first = true;
  key("cylinder");
  number(e.cylinder);
  key("head");
  number(e.head);
  if (whole) {
    key("mode");
    number(static_cast<unsigned long>(e.mode < 0 ? 0 : e.mode));
    key("size");
    if (e.count)
      number(e.records[0].size);
    else
      put("null");
  }
  key("sectors");
  put("[");
  for (size_t k = 0; k < e.count; ++k) {
    const Recordevent& r = e.records[k];
    put(k ? ",{" : "{");
    first = true;
    key("number");
    number(r.number);
    key("cylinder");
    number(r.cylinder);
    key("head");
    number(r.head);
    key("size");
    number(r.size);
    key("flags");
    number(r.flags);
    key("removed");
    put(whole ? removedname(r.removed) : "null");
    key("type");
    if (whole && r.removed == Removed::none && r.type >= 0)
      number(static_cast<unsigned long>(r.type));
    else
      put("null");
    put("}");
  }
  put("]");
  first = false;
  key("warnings");
  put("[");
  for (size_t k = 0; k < pending.size(); ++k) {
    if (k) put(",");
    latin1(pending[k]);
  }
  put("]");
  pending.clear();
}

void Jsonreport::track(const Trackevent& e) {
  if (at < tracks_) {
    reach(tracks_);
    at = tracks_;
    key("tracks");
    put("[");
    tracksopen = true;
  }
  put(anytrack ? ",{" : "{");
  anytrack = true;
  trackbody(e, true);
  put("}");
  first = false;
}

void Jsonreport::stopped(const Trackevent& e) {
  reach(stopped_);
  at = stopped_;
  key("stopped");
  put("{");
  trackbody(e, false);
  put("}");
  first = false;
}

void Jsonreport::rawstart(unsigned cylinders, unsigned heads, unsigned firstsector,
                          unsigned lastsector, unsigned long sectorsize, unsigned long long bytes) {
  reach(raw_);
  at = raw_;
  key("raw");
  put("{");
  first = true;
  key("cylinders");
  number(cylinders);
  key("heads");
  number(heads);
  key("first");
  number(firstsector);
  key("last");
  number(lastsector);
  key("sector_size");
  number(sectorsize);
  key("bytes");
  number(static_cast<unsigned long>(bytes));
}

// One entry of the raw image's filled or left-out list (the first one opens the list); a
// left-out record also says its track's place and its own.
void Jsonreport::rawentry(size_t k, const char* list, const Rawplace* place, unsigned cylinder,
                          unsigned head, unsigned sector, const char* why) {
  if (k == 0) {
    key(list);
    put("[");
  }
  put(k ? ",{" : "{");
  first = true;
  if (place) {
    key("track");
    number(place->track);
    key("index");
    number(place->index);
  }
  key("cylinder");
  number(cylinder);
  key("head");
  number(head);
  key("sector");
  number(sector);
  key("why");
  latin1(why);
  put("}");
}

void Jsonreport::rawfilled(size_t k, unsigned cylinder, unsigned head, unsigned sector,
                           const char* why) {
  rawentry(k, "filled", nullptr, cylinder, head, sector, why);
}

void Jsonreport::rawleftout(size_t k, unsigned long track, unsigned index, unsigned cylinder,
                            unsigned head, unsigned sector, const char* why) {
  const Rawplace place{track, index};
  rawentry(k, "left_out", &place, cylinder, head, sector, why);
}

// Closes a list of n entries (an empty one is written whole here).
void Jsonreport::rawlist(size_t n, const char* name) {
  first = false;
  if (n == 0) {
    key(name);
    put("[]");
  } else {
    put("]");
  }
}

void Jsonreport::raw(const Rawevent& e) {
  const Geometry& g = *e.geometry;
  rawstart(g.cylinders, g.heads, g.first, g.last, g.sectorbytes(), g.bytes());
  size_t k = 0;
  for (const FilledSector& f : *e.filled)
    rawfilled(k++, f.cylinder, f.head, f.sector, filltext(f.why));
  rawlist(k, "filled");
  k = 0;
  for (const LeftoutRecord& o : *e.leftout)
    rawleftout(k++, o.track, o.index, o.cylinder, o.head, o.sector, leftouttext(o.why));
  rawlist(k, "left_out");
  rawend();
}

void Jsonreport::rawend() {
  put("}");
  first = false;
}

void Jsonreport::filesystem(const Filesystemevent& e) {
  if (!e.reported) return;  // read for an embedder alone (the page), not for the report
  if (!e.found) return writefilesystem(nullptr);
  const ReportFilesystem f = reportfilesystem(*e.found);
  writefilesystem(&f);
}

void Jsonreport::strings(const std::vector<std::string>& list) {
  put("[");
  for (size_t k = 0; k < list.size(); ++k) {
    if (k) put(",");
    name(list[k]);
  }
  put("]");
}

// The file system's strings are UTF-8 as read; written as names are.
void Jsonreport::writefilesystem(const ReportFilesystem* f) {
  reach(filesystem_);
  at = filesystem_;
  key("filesystem");
  if (!f) return put("null");
  put("{");
  first = true;
  key("type");
  name(f->type);
  key("label");
  if (f->has_label)
    name(f->label);
  else
    put("null");
  key("oem");
  if (f->has_oem)
    name(f->oem);
  else
    put("null");
  key("cluster_size");
  number(f->cluster_size);
  key("problems");
  strings(f->problems);
  key("files");
  put("[");
  for (size_t k = 0; k < f->files.size(); ++k) {
    const ReportFile& x = f->files[k];
    put(k ? ",{" : "{");
    first = true;
    key("path");
    name(x.path);
    key("size");
    number(x.size);
    key("date");
    if (x.date.empty())
      put("null");
    else
      name(x.date);
    key("attributes");
    name(x.attributes);
    key("damaged");
    put("[");
    for (size_t d = 0; d < x.damaged.size(); ++d) {
      const ReportDamage& h = x.damaged[d];
      put(d ? ",{" : "{");
      first = true;
      key("cylinder");
      number(h.cylinder);
      key("head");
      number(h.head);
      key("sector");
      number(h.sector);
      key("why");
      name(h.why);
      put("}");
    }
    put("]");
    first = false;
    key("problems");
    strings(x.problems);
    put("}");
  }
  put("]}");
  first = false;
}

void Jsonreport::end(const Endevent& e) {
  held = reportend(e);
  if (!hold) finish(held);
}

void Jsonreport::finish(const Reportend& e) {
  if (ended) return;
  ended = true;
  reach(tail_);
  at = tail_;
  key("output");
  if (e.output.empty()) {
    put("null");
  } else {
    name(e.output);
    if (!validutf8(e.output.data(), e.output.size())) {
      key("output_bytes");
      put("\"" + hexbytes(e.output) + "\"");
    }
  }
  key("status");
  number(static_cast<unsigned long>(e.status));
  key("error");
  if (e.failed)
    name(e.error);
  else
    put("null");
  key("reason");
  if (e.failed && e.errnum != 0)
    latin1(strerror(e.errnum));
  else
    put("null");
  key("tracks_converted");
  number(e.tracks);
  key("sectors_converted");
  number(e.sectors);
  key("sectors_removed");
  number(e.removed);
  put("}\n");
  flush();
}

// ---------------------------------------------------------------------------------------
// A gathered report, told again as the events that filled it.
// ---------------------------------------------------------------------------------------
namespace {

void append(void* user, const char* data, size_t size) {
  static_cast<std::string*>(user)->append(data, size);
}

std::vector<Recordevent> recordsof(const ReportTrack& t) {
  std::vector<Recordevent> records;
  records.reserve(t.sectors.size());
  for (const ReportSector& s : t.sectors)
    records.push_back(
        {s.number, s.cylinder, s.head, s.size, s.flags, s.removed, static_cast<int16_t>(s.type)});
  return records;
}

}  // namespace

std::string json(const Report& report) {
  std::string line;
  Jsonreport j({&line, append});
  j.begin(report.input, report.format.c_str());
  if (report.has_header) {
    const ReportHeader& h = report.header;
    Headerevent e{};
    e.signature[0] = !h.signature.empty() ? h.signature[0] : ' ';
    e.signature[1] = h.signature.size() > 1 ? h.signature[1] : ' ';
    e.sequence = h.sequence;
    e.check = h.check;
    e.version = h.version;
    e.rate = h.rate;
    e.fm = h.fm;
    e.drive = h.drive;
    e.stepping = h.stepping;
    e.has_comment = h.has_comment;
    e.dos = h.dos;
    e.sides = h.sides;
    j.header(e);
  }
  if (report.has_description) j.description(report.description);
  if (report.has_comment) j.comment(report.comment.date, report.comment.text);
  size_t w = 0;
  auto warnings = [&](size_t track) {
    for (; w < report.warnings.size() && report.warnings[w].track <= track; ++w)
      j.warning(
          {report.warnings[w].cylinder, report.warnings[w].head, report.warnings[w].text.c_str()});
  };
  for (size_t k = 0; k < report.tracks.size(); ++k) {
    const ReportTrack& t = report.tracks[k];
    warnings(k);
    std::vector<Recordevent> records = recordsof(t);
    j.track({static_cast<unsigned>(k), t.cylinder, t.head, t.mode, records.size(), records.data()});
  }
  warnings(report.tracks.size());
  if (report.has_stopped) {
    const ReportTrack& t = report.stopped;
    std::vector<Recordevent> records = recordsof(t);
    j.stopped({static_cast<unsigned>(report.tracks.size()), t.cylinder, t.head, -1, records.size(),
               records.data()});
  }
  if (report.has_raw) {
    const ReportRaw& x = report.raw;
    j.rawstart(x.cylinders, x.heads, x.first, x.last, x.sector_size, x.bytes);
    size_t k = 0;
    for (const ReportFilled& f : x.filled)
      j.rawfilled(k++, f.cylinder, f.head, f.sector, f.why.c_str());
    j.rawlist(k, "filled");
    k = 0;
    for (const ReportLeftout& o : x.left_out)
      j.rawleftout(k++, o.track, o.index, o.cylinder, o.head, o.sector, o.why.c_str());
    j.rawlist(k, "left_out");
    j.rawend();
  }
  if (report.asked_filesystem)
    j.writefilesystem(report.has_filesystem ? &report.filesystem : nullptr);
  Reportend e;
  e.status = report.status;
  if (report.created) e.output = report.output;
  e.failed = report.failed;
  if (report.failed) e.error = report.error;
  e.errnum = report.errnum;
  e.tracks = report.tracks_converted;
  e.sectors = report.sectors_converted;
  e.removed = report.sectors_removed;
  j.finish(e);
  return line;
}

}  // namespace kestrel
