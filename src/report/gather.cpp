// The whole report of a run, gathered from its events.
#include "report/gather.h"

#include <cstdio>

#include "fs/fat.h"

namespace kestrel {

// A track event as a report track.
ReportTrack reporttrack(const Trackevent& e) {
  ReportTrack t;
  t.cylinder = e.cylinder;
  t.head = e.head;
  // The report's mode field is cast to an unsigned byte, so a negative mode is turned into 0
  // first; the cast alone would make -1 into 255.
  t.mode = static_cast<uint8_t>(e.mode < 0 ? 0 : e.mode);
  // The track's size is that of its first record, even when later ones differ. The count is tested
  // first because an empty track has no records[0] to read; it gets -1.
  t.size = e.count ? e.records[0].size : -1;
  t.sectors.resize(e.count);
  for (size_t k = 0; k < e.count; ++k) {
    const Recordevent& from = e.records[k];
    ReportSector& s = t.sectors[k];
    s.number = from.number;
    s.cylinder = from.cylinder;
    s.head = from.head;
    s.size = from.size;
    s.flags = from.flags;
    s.removed = from.removed;
    s.type = from.type;
  }
  return t;
}

// Gathers straight into the caller's report, which must outlive this object; whatever it held
// before is wiped here.
Gather::Gather(Report& report) : r(report) { r = Report{}; }

void Gather::begin(const std::string& input, const char* format) {
  r.input = input;
  r.format = format;
}

void Gather::header(const Headerevent& e) {
  r.has_header = true;
  ReportHeader& h = r.header;
  h.signature.assign(e.signature, 2);
  h.sequence = e.sequence;
  h.check = e.check;
  h.version = e.version;
  h.rate = e.rate;
  h.fm = e.fm;
  h.drive = e.drive;
  h.stepping = e.stepping;
  h.has_comment = e.has_comment;
  h.dos = e.dos;
  h.sides = e.sides;
}

void Gather::description(const std::string& line) {
  r.has_description = true;
  r.description = line;
}

void Gather::comment(const std::string& date, const std::string& text) {
  r.has_comment = true;
  r.comment.date = date;
  r.comment.text = text;
}

void Gather::track(const Trackevent& e) { r.tracks.push_back(reporttrack(e)); }

void Gather::warning(const Warningevent& e) {
  // The last value is the number of tracks gathered so far, which fixes the warning's place among
  // them: after three track() calls it is 3.
  r.warnings.push_back({e.cylinder, e.head, e.text, r.tracks.size()});
}

void Gather::raw(const Rawevent& e) {
  r.has_raw = true;
  ReportRaw& x = r.raw;
  // The event's geometry, filled and leftout pointers are followed untested, so none may be null.
  const Geometry& g = *e.geometry;
  x.cylinders = g.cylinders;
  x.heads = g.heads;
  x.first = g.first;
  x.last = g.last;
  x.sector_size = g.sectorbytes();
  x.bytes = g.bytes();
  x.filled.clear();
  for (const FilledSector& f : *e.filled)
    x.filled.push_back({f.cylinder, f.head, f.sector, filltext(f.why)});
  x.left_out.clear();
  for (const LeftoutRecord& o : *e.leftout)
    x.left_out.push_back({o.track, o.index, o.cylinder, o.head, o.sector, leftouttext(o.why)});
}

// Kept apart from r.tracks, so this track does not raise the count that warning() records.
void Gather::stopped(const Trackevent& e) {
  r.has_stopped = true;
  r.stopped = reporttrack(e);
}

namespace {

ReportDamage damage(const fs::Hit& h) {
  return {h.at.cylinder, h.at.head, h.at.sector, fs::damagetext(h.why)};
}

}  // namespace

ReportFilesystem reportfilesystem(const fs::Filesystem& f) {
  ReportFilesystem x;
  x.type = fs::typetext(f);
  // The flag tells an absent label from an empty one, since both leave the same text; the OEM name
  // below works alike.
  x.has_label = f.label.has_value();
  x.label = f.label.value_or("");
  x.has_oem = f.oem.has_value();
  x.oem = f.oem.value_or("");
  x.cluster_size = f.clustersize * f.sectorsize;
  x.problems = f.problems;
  for (const fs::Hit& h : f.damaged) {
    fs::Owner o = f.ownerof(f.lba(h.at));
    // The last branch takes every area that is neither boot nor fat.
    std::string what = o.area == fs::Area::boot  ? "the boot sector"
                       : o.area == fs::Area::fat ? "FAT copy " + std::to_string(o.copy)
                                                 : "the root folder";
    x.areas.emplace_back(damage(h), what);
  }
  for (size_t i = 0; i < f.entries.size(); i++) {
    const fs::Entry& n = f.entries[i];
    ReportFile file;
    file.path = f.path(static_cast<int>(i));
    file.folder = n.folder;
    file.size = n.size;
    // Without a valid date file.date keeps its initial value. A valid one reads like
    // 1991-03-07T14:05:30, 19 characters with a four-digit year.
    if (n.date.valid()) {
      char text[32];
      snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", n.date.year, n.date.month,
               n.date.day, n.date.hour, n.date.minute, n.date.second);
      file.date = text;
    }
    file.attributes = fs::attributetext(n);
    for (const fs::Hit& h : n.damaged) file.damaged.push_back(damage(h));
    file.problems = n.problems;
    x.files.push_back(std::move(file));
  }
  return x;
}

void Gather::filesystem(const Filesystemevent& e) {
  // An event not marked as reported changes nothing. A reported one with a null found still sets
  // asked_filesystem, so the report can tell "asked, none found" from "not asked".
  if (!e.reported) return;
  r.asked_filesystem = true;
  r.has_filesystem = e.found != nullptr;
  if (e.found) r.filesystem = reportfilesystem(*e.found);
}

// The report keeps the message without the line end that closes it.
void Gather::end(const Endevent& e) {
  r.status = e.status;
  r.failed = e.status != 0;
  const std::string& m = *e.message;
  // The empty test must come first, as back() on an empty string is undefined. "no sectors\n" has
  // 11 characters and keeps 10.
  r.error.assign(m, 0, !m.empty() && m.back() == '\n' ? m.size() - 1 : m.size());
  // With status 0 the event's error number is dropped.
  r.errnum = e.status != 0 ? e.error : 0;
  r.created = e.created;
  if (e.created) r.output = *e.output;
  r.tracks_converted = e.tracks;
  r.sectors_converted = e.sectors;
  r.sectors_removed = e.removed;
}

// Overwrites the outcome that end() stored, so it must run after it; errnum, the output name and
// the counts stay as they were.
void failafter(Report& report, const std::string& message) {
  report.status = 255;
  report.failed = true;
  report.error = message;
}

}  // namespace kestrel
