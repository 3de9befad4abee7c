// The browser page's binding: one conversion of an image held in the module's memory, with
// the command line's options, the run's progress handed to a JavaScript callback, and the
// report as JSON and as the SVG map. worker.js calls it once per image; every call is a
// run of its own, with nothing kept from one to the next.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "events/events.h"
#include "frontend/library.h"
#include "frontend/run.h"
#include "fs/fat.h"
#include "names/names.h"
#include "report/json.h"
#include "report/map.h"
#include "writer/writer.h"

namespace {

using emscripten::val;

// A word that the classic parser always refuses with the help text ("/R" wants F or L):
// it stands for every word beginning with "--", since the page has no long options.
constexpr char Refused[] = "/R-";

// A copy of bytes as a fresh Uint8Array (the module's memory may move as it grows).
val bytes(const void* data, size_t size) {
  return val::global("Uint8Array")
      .new_(emscripten::typed_memory_view(size, static_cast<const uint8_t*>(data)));
}

// The progress callback's context: the JavaScript function to call.
struct Progress {
  val callback;  // called with the input bytes consumed so far
};

void progress(void* user, uint64_t consumed) {
  static_cast<Progress*>(user)->callback(static_cast<double>(consumed));
}

// The files on the disk, for the list under the result: one object per file and folder in
// path order (path; file, the path as a folder can hold it; folder, size, date
// "YYYY-MM-DD HH:MM", damaged: ["crc-error 17/0/5",
// ...], problems, and a file's bytes as the image holds them); null when the disk holds no
// DOS file system.
struct Files final : kestrel::Events {
  val list = val::null();
  void filesystem(const kestrel::Filesystemevent& e) override {
    if (!e.found || !e.disk) return;
    const kestrel::fs::Filesystem& fs = *e.found;
    list = val::array();
    for (size_t i = 0; i < fs.entries.size(); i++) {
      const kestrel::fs::Entry& n = fs.entries[i];
      const int index = static_cast<int>(i);
      val f = val::object();
      f.set("path", fs.path(index));
      std::string safe;  // the path with every name as a folder can hold it
      for (int k = index; k >= 0; k = fs.entries[static_cast<size_t>(k)].parent)
        safe = kestrel::fs::safename(fs.entries[static_cast<size_t>(k)].name) +
               (safe.empty() ? "" : "/" + safe);
      f.set("file", safe);
      f.set("folder", n.folder);
      f.set("size", n.size);
      char date[32];
      snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u", n.date.year, n.date.month, n.date.day,
               n.date.hour, n.date.minute);
      f.set("date", std::string(date));
      val damaged = val::array();
      for (const kestrel::fs::Hit& h : n.damaged)
        damaged.call<void>("push", std::string(kestrel::fs::damagetext(h.why)) + " " +
                                       std::to_string(h.at.cylinder) + "/" +
                                       std::to_string(h.at.head) + "/" +
                                       std::to_string(h.at.sector));
      f.set("damaged", damaged);
      val problems = val::array();
      for (const std::string& p : n.problems) problems.call<void>("push", p);
      f.set("problems", problems);
      if (!n.folder) {
        std::vector<uint8_t> b = kestrel::fs::readfile(*e.disk, fs, index);
        f.set("bytes", bytes(b.data(), b.size()));
      }
      list.call<void>("push", f);
    }
  }
};

// Whether the parser would take a file's name for an option: "/x", "--x", "F=", "M=",
// "O=" or "W=" at its start.
bool optionlike(const std::string& name) {
  if (name.size() < 2) return false;
  const char c0 = name[0] >= 'a' && name[0] <= 'z' ? static_cast<char>(name[0] - 32) : name[0];
  return c0 == '/' || name.compare(0, 2, "--") == 0 ||
         (name[1] == '=' && (c0 == 'F' || c0 == 'M' || c0 == 'O' || c0 == 'W'));
}

// The command line "kestrel NAME WORDS...": the image's name first (as "./NAME" when it
// looks like an option), then the option words in order, every "--" word refused where it
// stands.
std::vector<std::string> commandline(const std::string& name, const val& words) {
  std::vector<std::string> args{"kestrel", optionlike(name) ? "./" + name : name};
  const unsigned n = words["length"].as<unsigned>();
  for (unsigned k = 0; k < n; ++k) {
    std::string w = words[k].as<std::string>();
    args.push_back(w.compare(0, 2, "--") == 0 ? Refused : w);
  }
  return args;
}

// Converts image[0..size) (memory the caller allocated with _malloc) named NAME with the
// option words WORDS (an array of strings), calling CALLBACK (or nothing, when null) with the
// progress. The result: status, run (false when the command line ended the run), created and
// output (the output's composed name), names (what the downloads are called: map, report,
// partial and the files' folder, by the library's name rules), and the bytes of console, qvr,
// report (JSON) and map (SVG); report and map are null when nothing ran or REPORTS is false
// (make web-bench times the conversion alone). FORMAT is "img" for a raw sector image, else
// "qvr". Files: the files on the disk (Files below).
// The downloads' names, from the output's name (the image's own when none was created): the
// map's and the partial output's as batch mode gives them, the report's beside the map, and
// the folder of the disk's files as --extract names it.
val names(const std::string& named) {
  val out = val::object();
  out.set("map", kestrel::mapname(named));
  out.set("report", kestrel::stem(named) + ".json");
  out.set("partial", kestrel::partialname(named));
  out.set("files", kestrel::filesname(named));
  return out;
}

val convert(uintptr_t image, size_t size, const std::string& name, const val& words,
            const val& callback, bool reports, const std::string& format) {
  const std::vector<std::string> args = commandline(name, words);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  val out = val::object();
  kestrel::Parsed p = kestrel::parse(static_cast<int>(args.size()), argv.data());
  if (!p.run) {
    out.set("status", p.status);
    out.set("run", false);
    out.set("created", false);
    out.set("output", std::string());
    out.set("names", names(name));
    out.set("console", bytes(p.console.data(), p.console.size()));
    out.set("qvr", val::null());
    out.set("report", val::null());
    out.set("map", val::null());
    out.set("files", val::null());
    return out;
  }

  // The page's own format control: a format's name ("img" for a raw sector image), and
  // QVR for any other value.
  const kestrel::Formatinfo* chosen = kestrel::formatnamed(format);
  p.settings.Oformat = chosen ? chosen->format : kestrel::Format::qvr;
  // The report is written as the run goes and the map gathered within its budget, as the
  // program does: the same bytes, and memory that does not grow with the image.
  std::string json;
  kestrel::Jsonreport report({&json, [](void* user, const char* data, size_t size) {
                                static_cast<std::string*>(user)->append(data, size);
                              }});
  kestrel::Mapgather mapgather;
  Progress context{callback};
  kestrel::Extras extras;
  if (!callback.isNull() && !callback.isUndefined()) {
    extras.progress = progress;
    extras.progress_user = &context;
  }
  Files files;
  p.settings.Files = true;
  kestrel::Fanout events;
  events.add(&files);
  if (reports) {
    events.add(&report);
    events.add(&mapgather);
  }
  const kestrel::Result r = kestrel::convertwith(reinterpret_cast<const uint8_t*>(image), size,
                                                 p.settings, extras, &events);
  const std::string map = reports ? mapgather.svg() : std::string();
  out.set("status", r.status);
  out.set("run", true);
  out.set("created", r.created);
  out.set("output", r.output);
  out.set("names", names(r.created ? r.output : name));
  out.set("console", bytes(r.console.data(), r.console.size()));
  out.set("qvr", r.created ? bytes(r.qvr.data(), r.qvr.size()) : val::null());
  out.set("report", reports ? bytes(json.data(), json.size()) : val::null());
  out.set("map", reports ? bytes(map.data(), map.size()) : val::null());
  out.set("files", files.list);
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(kestrel) { emscripten::function("convert", &convert); }
