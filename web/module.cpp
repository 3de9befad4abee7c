// The browser page's binding: one conversion of an image held in the module's memory, with
// the command line's options, the run's progress handed to a JavaScript callback, and the
// report as JSON and as the SVG map. worker.js calls it once per image; every call is a
// run of its own, with nothing kept from one to the next.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kestrel/cmdline.h"
#include "kestrel/kestrel.h"
#include "names/names.h"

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

// One conversion's memory: the image handed out in place, the output and the console
// gathered, and the JavaScript function that takes the progress.
struct Memory {
  const uint8_t* image;  // the image's bytes, in the module's memory
  size_t size;           // their number
  bool given = false;    // handed out: the input has ended
  std::string output;    // the output image's bytes
  std::string console;   // the console bytes
  val callback;          // called with the input bytes consumed so far, or null
};

Memory& of(void* user) { return *static_cast<Memory*>(user); }
int memopen(void*, const char*) { return 0; }
int memread(void* user, const uint8_t** block, size_t* size) {
  Memory& m = of(user);
  *block = m.image;
  *size = m.given ? 0 : m.size;
  m.given = true;
  return 0;
}
void memclose(void*) {}
int memcreate(void*, const char*) { return 0; }
int memwrite(void* user, const uint8_t* data, size_t size) {
  of(user).output.append(reinterpret_cast<const char*>(data), size);
  return 0;
}
int memend(void*) { return 0; }
void memsay(void* user, const char* data, size_t size) { of(user).console.append(data, size); }
void progress(void* user, uint64_t consumed) { of(user).callback(static_cast<double>(consumed)); }

// A report's text (JSON or SVG) as bytes, or null when it could not be made.
val reporttext(const kestrel_report* report, int (*make)(const kestrel_report*, char**, size_t*)) {
  char* text = nullptr;
  size_t size = 0;
  if (make(report, &text, &size) != 0) return val::null();
  val v = bytes(text, size);
  kestrel_free(text);
  return v;
}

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
// output (the output's composed name), names (what the downloads are called: map, report and
// partial, by the library's name rules), and the bytes of console, qvr, report (JSON) and map
// (SVG); report and map are null when nothing ran or REPORTS is false (make web-bench times
// the conversion alone). FORMAT is "img" for a raw sector image, else "qvr".
// The downloads' names, from the output's name (the image's own when none was created): the
// map's and the partial output's as batch mode gives them, the report's beside the map.
val names(const std::string& named) {
  val out = val::object();
  out.set("map", kestrel::mapname(named));
  out.set("report", kestrel::stem(named) + ".json");
  out.set("partial", kestrel::partialname(named));
  return out;
}

val convert(uintptr_t image, size_t size, const std::string& name, const val& words,
            const val& callback, bool reports, const std::string& format) {
  const std::vector<std::string> args = commandline(name, words);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  val out = val::object();
  kestrel_options options;
  kestrel_command_line line;
  line.size = sizeof line;
  if (!kestrel_parse_command_line(static_cast<int>(args.size()), argv.data(), &options, nullptr,
                                  &line)) {
    out.set("status", line.status);
    out.set("run", false);
    out.set("created", false);
    out.set("output", std::string());
    out.set("names", names(name));
    out.set("console", bytes(line.console, strlen(line.console)));
    out.set("qvr", val::null());
    out.set("report", val::null());
    out.set("map", val::null());
    return out;
  }

  Memory m{reinterpret_cast<const uint8_t*>(image), size, false, {}, {}, callback};
  kestrel_source source{sizeof source, &m, memopen, memread, memclose};
  kestrel_sink sink{sizeof sink, &m, memcreate, memwrite, memend, nullptr, nullptr};
  kestrel_console console{sizeof console, &m, memsay};
  // The page's own format control: "img" for a raw sector image, anything else QVR.
  options.format = format == "img" ? KESTREL_FORMAT_IMG : KESTREL_FORMAT_QVR;
  kestrel_report* report = reports ? kestrel_report_create() : nullptr;
  kestrel_events events{};
  events.size = sizeof events;
  events.user = &m;
  events.report = report;
  if (!callback.isNull() && !callback.isUndefined()) events.progress = progress;
  kestrel_result r;
  r.size = sizeof r;
  kestrel_run(&options, &source, &sink, &console, &events, nullptr, &r);
  out.set("status", r.status);
  out.set("run", true);
  out.set("created", r.created);
  const std::string output = r.output ? r.output : "";
  out.set("output", output);
  out.set("names", names(r.created ? output : name));
  out.set("console", bytes(m.console.data(), m.console.size()));
  out.set("qvr", r.created ? bytes(m.output.data(), m.output.size()) : val::null());
  out.set("report", report ? reporttext(report, kestrel_report_json) : val::null());
  out.set("map", report ? reporttext(report, kestrel_report_svg) : val::null());
  kestrel_result_free(&r);
  kestrel_report_free(report);
  return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(kestrel) { emscripten::function("convert", &convert); }
