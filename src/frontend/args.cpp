// The command line: the argument loop, numeric option values, the long options and the
// help text.
#include "frontend/args.h"

#include <cstring>
#include <string>

#include "frontend/library.h"
#include "writer/writer.h"

#pragma GCC poison printf vprintf puts putchar

namespace kestrel {

namespace {

// Letters of F=: a letter's position is the status-flag bit it selects ("|" fills 0, 3, 7).
constexpr char Flagletters[] = "|CA|DNI|";
// Letters of W=: a letter's position is the inhibit bit of its warning.
constexpr char Warnletters[] = "HDINC";

constexpr char Help[] = "KESTREL 1.0 / " __DATE__
                        "\n"
                        "\n"
                        "Use:\tKESTREL filename[.TD0] [options]\n"
                        "\n"
                        "Opts:\t/Dx,l,h\t- enable Debug options\n"
                        "    /F\t- don't assume whole disk is FM if file FM indicator set\n"
                        "    /L\t- don't convert 300kbps (LD in HD drive) to 250 (standard LD)\n"
                        "    /Q\t- Quiet: less informational output.\n"
                        "    /RF\t- remove Repeated (duplicate) sectors, keep First\n"
                        "    /RL\t- remove Repeated (duplicate) sectors, keep Last\n"
                        "    F=ACDIN\t- remove sectors based on status Flags\t\t[none]\n"
                        "          A=deletedaddressmark C=crcerror D=dos I=noid N=nodata\n"
                        "    M=n\t- Maximum sector number (remove any higher)\t[255]\n"
                        "    O=file\t- specify Output filename\t\t\t[filename.QVR]\n"
                        "    W=CDHIN\t- inhibit Warnings:\n"
                        "        C: CRC error (bad sector)\n"
                        "        D: Duplicate sector numbers\n"
                        "        H: Head not 0 or 1\n"
                        "        I: No ID field - possible bogus sector\n"
                        "        N: No DATA field\n";

// What --help adds after the help text.
constexpr char Longhelp[] =
    "\n"
    "Use:\tKESTREL --batch [options] [--out-dir=DIR] [--jobs=N] PATH...\n"
    "\n"
    "Long options (exact, case-sensitive):\n"
    "    --help\t- show this text\n"
    "    --version\t- show the version line\n"
    "    --format=F\t- the output: qvr, or img (raw sectors)\t[qvr]\n"
    "    --dry-run\t- read and check the whole image, create no output\n"
    "    --report=FILE\t- write a JSON report of the run to FILE\n"
    "    --map\t- draw the disk as an SVG map\t\t[filename.svg]\n"
    "    --map=FILE\t- draw the disk as an SVG map into FILE\n"
    "    --list\t- list the files on the disk and what damage hits them\n"
    "    --extract\t- write the files on the disk into a folder\t[filename.files]\n"
    "    --extract=DIR\t- write the files on the disk into DIR\n"
    "    --batch\t- convert every image of the PATHs (files or folders)\n"
    "    --out-dir=DIR\t- batch: write the outputs under DIR\t[beside each image]\n"
    "    --jobs=N\t- batch: convert N images at a time\t[one per core]\n"
    "    --update\t- batch: skip images whose output is newer\n"
    "    --progress=WHEN\t- a status line on standard error: auto, always, never\t[auto]\n"
    "    --\t- end of options: every later argument is a name\n";

// The banner line, the first line of the help text.
constexpr size_t Bannerlen = sizeof "KESTREL 1.0 / " __DATE__ - 1;

constexpr unsigned Maxjobs = 1024;  // the largest --jobs=N taken

// Upper-cases the letters a to z only, whatever the locale.
int upcase(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

[[noreturn]] void help(std::string cause) { throw Badline{Help, std::move(cause)}; }

// --help and --version: the text to print with status 0.
struct Stop {
  std::string text;
};

// Bits selected by the letters from p onward; a letter not in the string ends the run
// with the cause.
uint8_t letterbits(const char* p, const char* letters, const std::string& cause) {
  uint8_t bits = 0;
  for (; *p; ++p) {
    const char* at = strchr(letters, upcase(static_cast<unsigned char>(*p)));
    if (!at) help(cause);
    bits |= static_cast<uint8_t>(1u << (at - letters));
  }
  return bits;
}

}  // namespace

// Format notes: a "$" or "." before the first digit switches to base 16 or 10 (the last
// one counts); letters a-f are digits in either base, so "1a" in base 10 is a bad digit,
// not the end of the number. Only the argument's end or a "," may end a number.
uint32_t getnum(const char*& p, uint16_t base) {
  uint32_t value = 0;
  bool digits = false;
  for (;;) {
    int c = static_cast<unsigned char>(*p);
    if (!digits && (c == '$' || c == '.')) {
      base = c == '$' ? 16 : 10;
      ++p;
      continue;
    }
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) {
      if (digits && (c == 0 || c == ',')) return value;
      throw Badline{"Bad numeric argument", {}};
    }
    if (d >= base) throw Badline{"Bad numeric argument", {}};
    value = value * base + static_cast<uint32_t>(d);
    digits = true;
    ++p;
  }
}

namespace {

bool ishex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isdecimal(char c) { return c >= '0' && c <= '9'; }
bool isalnum(char c) { return isdecimal(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

const char* helptext() { return Help; }

bool batchspelling(const char* arg) {
  int c0 = upcase(static_cast<unsigned char>(arg[0]));
  int c1 = c0 ? upcase(static_cast<unsigned char>(arg[1])) : 0;
  if (c0 == '/') {
    if ((c1 == 'Q' || c1 == 'F' || c1 == 'L') && arg[2] == 0) return true;
    if (c1 == 'R') {
      int c2 = upcase(static_cast<unsigned char>(arg[2]));
      return (c2 == 'F' || c2 == 'L') && arg[3] == 0;
    }
    if (c1 != 'D') return false;
    const char* p = arg + 2;
    int digits = 0;
    while (ishex(*p) && digits < 3) ++p, ++digits;
    if (digits < 1 || digits > 2) return false;
    for (int numbers = 0; *p == ',' && numbers < 2; ++numbers) {
      if (!isdecimal(*++p)) return false;
      while (isdecimal(*p)) ++p;
    }
    return *p == 0;
  }
  if ((c0 != 'F' && c0 != 'M' && c0 != 'W') || c1 != '=' || arg[2] == 0) return false;
  for (const char* p = arg + 2; *p; ++p)
    if (!isalnum(*p)) return false;
  return true;
}

namespace {

// True when an argument before the first lone "--" is exactly "--batch".
bool isbatch(int argc, const char* const* argv) {
  for (int a = 1; a < argc; ++a) {
    if (strcmp(argv[a], "--") == 0) return false;
    if (strcmp(argv[a], "--batch") == 0) return true;
  }
  return false;
}

// The value of "--name=VALUE" when arg is that option with a value that is not empty;
// null when arg is another option. An empty value, or the name alone when a value is
// required, is a bad command line ("--report needs =FILE").
const char* valueof(const char* arg, const char* name, const char* value) {
  size_t n = strlen(name);
  if (strncmp(arg, name, n) != 0) return nullptr;
  if (arg[n] == 0) help(std::string(name) + " needs =" + value);
  if (arg[n] != '=') return nullptr;
  if (arg[n + 1] == 0) help(std::string(name) + " needs =" + value);
  return arg + n + 1;
}

// --jobs=N: decimal digits only, 1 to Maxjobs.
unsigned jobsof(const char* p) {
  const std::string cause = "--jobs takes a number from 1 to " + std::to_string(Maxjobs) + ": " + p;
  unsigned n = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') help(cause);
    n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n > Maxjobs) help(cause);
  }
  if (n == 0) help(cause);
  return n;
}

// One argument that begins with "--" (not "--" itself). Options of batch mode are a bad
// command line in single-image mode, and --map=FILE in batch mode.
void longoption(const char* arg, Settings& s) {
  const char* v;
  if (strcmp(arg, "--help") == 0) throw Stop{std::string(Help) + Longhelp};
  if (strcmp(arg, "--version") == 0) throw Stop{std::string(Help, Bannerlen) + "\n"};
  if (strcmp(arg, "--dry-run") == 0) {
    s.Dryrun = true;
  } else if (strcmp(arg, "--batch") == 0) {
    s.Batch = true;
  } else if (strcmp(arg, "--update") == 0) {
    if (!s.Batch) help("--update needs --batch");
    s.Update = true;
  } else if (strcmp(arg, "--map") == 0) {
    s.Map = true;
    s.Mapfile.clear();
  } else if ((v = valueof(arg, "--format", "qvr|img"))) {
    const Formatinfo* f = formatnamed(v);
    if (!f) help(std::string("--format takes qvr or img: ") + v);
    s.Oformat = f->format;
  } else if (strcmp(arg, "--list") == 0) {
    s.List = true;
  } else if (strcmp(arg, "--extract") == 0) {
    s.Extract = true;
    s.Extractdir.clear();
  } else if ((v = valueof(arg, "--extract", "DIR"))) {
    if (s.Batch) help("--extract=DIR cannot be used with --batch");
    s.Extract = true;
    s.Extractdir = v;
  } else if ((v = valueof(arg, "--report", "FILE"))) {
    s.Report = v;
  } else if ((v = valueof(arg, "--map", "FILE"))) {
    if (s.Batch) help("--map=FILE cannot be used with --batch");
    s.Map = true;
    s.Mapfile = v;
  } else if ((v = valueof(arg, "--out-dir", "DIR"))) {
    if (!s.Batch) help("--out-dir needs --batch");
    s.Outdir = v;
  } else if ((v = valueof(arg, "--progress", "WHEN"))) {
    if (strcmp(v, "auto") == 0)
      s.Progress = Show::automatic;
    else if (strcmp(v, "always") == 0)
      s.Progress = Show::always;
    else if (strcmp(v, "never") == 0)
      s.Progress = Show::never;
    else
      help(std::string("--progress takes auto, always or never: ") + v);
  } else if ((v = valueof(arg, "--jobs", "N"))) {
    if (!s.Batch) help("--jobs needs --batch");
    s.Jobs = jobsof(v);
  } else {
    help(std::string("unknown option ") + arg);
  }
}

// /Dx,l,h: the trace bits, then the window's low and high cylinder.
void debugoption(const char* p, Settings& s) {
  s.Debug = static_cast<uint8_t>(getnum(p, 16));
  if (*p != ',') return;
  ++p;
  s.Dlow = s.Dhigh = static_cast<uint16_t>(getnum(p, 10));
  if (*p != ',') return;
  ++p;
  s.Dhigh = static_cast<uint16_t>(getnum(p, 10));
}

// A name: with many, every one goes to the callbacks; else the first is the input name.
void nameargument(const char* arg, bool& named, Settings& s, bool many, Arguments& a) {
  if (!many && named) help(std::string("a second input name: ") + arg);
  if (!many) s.Iname = arg;
  named = true;
  a.name(arg);
}

// The program's own long options, and batch mode's names.
struct Programoptions final : Arguments {
  Settings& s;  // receives the options
  explicit Programoptions(Settings& settings) : s(settings) {}
  void longoption(const char* arg) override { kestrel::longoption(arg, s); }
  void name(const char* arg) override {
    if (s.Batch) s.Paths.push_back(arg);
  }
};

// One argument; options is false after a lone "--", and the result says so for the next.
// The cursor p walks the argument after its two-character code.
bool parsearg(const char* arg, bool options, bool& named, Settings& s, bool many, Arguments& a) {
  if (options && arg[0] == '-' && arg[1] == '-') {
    if (arg[2] == 0) return false;
    a.longoption(arg);
    return true;
  }
  int c0 = options ? upcase(static_cast<unsigned char>(arg[0])) : 0;
  int c1 = c0 ? upcase(static_cast<unsigned char>(arg[1])) : 0;
  // In batch mode only the exact spellings are options (and O=, refused there).
  if (many && c0 && !(c0 == 'O' && c1 == '=') && !batchspelling(arg)) {
    nameargument(arg, named, s, many, a);
    return options;
  }
  const char* p = c0 && c1 ? arg + 2 : nullptr;
  if (c0 == '/' && c1 == 'D') {
    debugoption(p, s);
  } else if (c0 == '/' && c1 == 'F') {
    s.FM = false;
  } else if (c0 == '/' && c1 == 'L') {
    s.Lowden = false;
  } else if (c0 == '/' && c1 == 'Q') {
    s.Verbose = false;
  } else if (c0 == '/' && c1 == 'R') {
    int c2 = upcase(static_cast<unsigned char>(*p));
    if (c2 == 'F')
      s.Rdup = Duplicates::first;
    else if (c2 == 'L')
      s.Rdup = Duplicates::last;
    else
      help(std::string("/R takes F or L: ") + arg);
  } else if (c0 == 'F' && c1 == '=') {
    s.Rflags |= letterbits(p, Flagletters, std::string("F= takes the letters ACDIN: ") + arg);
  } else if (c0 == 'M' && c1 == '=') {
    s.Maxsec = static_cast<uint16_t>(getnum(p, 10));
  } else if (c0 == 'O' && c1 == '=') {
    if (many) help("O= cannot be used with --batch");
    s.Ogiven = true;
    s.Oname = p;
    a.output(p);
  } else if (c0 == 'W' && c1 == '=') {
    const std::string cause = std::string("W= takes the letters CDHIN: ") + arg;
    if (!*p) help(cause);
    s.Warn |= letterbits(p, Warnletters, cause);
  } else {
    nameargument(arg, named, s, many, a);
  }
  return options;
}

void parseargs(int argc, const char* const* argv, Settings& s) {
  s.Batch = isbatch(argc, argv);
  Programoptions program(s);
  parseclassic(argc, argv, s, s.Batch, program);
  // A dry run writes nothing, extracted files neither.
  if (s.Extract && s.Dryrun) help("--extract cannot be used with --dry-run");
}

}  // namespace

[[noreturn]] void refuse() { help(std::string()); }

// The argument loop: the first bad argument ends it, and a bad number is named by its
// argument. After a lone "--" every argument is a name.
void parseclassic(int argc, const char* const* argv, Settings& s, bool many, Arguments& a) {
  bool named = false;
  bool options = true;  // no lone "--" yet
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    try {
      options = parsearg(arg, options, named, s, many, a);
    } catch (Badline& b) {
      if (b.cause.empty()) b.cause = std::string("bad number in ") + arg;
      throw;
    }
  }
  if (many && !named) help("--batch needs a PATH");
  if (!many && !named) help("no input name");
}

// Single-image mode prints the text of a bad command line with status 255; batch mode
// ends every bad command line with the help text and status 2.
Parsed parse(int argc, const char* const* argv) {
  Parsed r;
  try {
    parseargs(argc, argv, r.settings);
    r.run = true;
  } catch (const Stop& stop) {
    r.run = false;
    r.status = 0;
    r.console = stop.text;
    r.settings = Settings{};
  } catch (const Badline& b) {
    bool batch = isbatch(argc, argv);
    r.run = false;
    r.status = batch ? 2 : 255;
    r.console = b.text;
    r.cause = b.cause;
    if (batch && strcmp(b.text, Help) != 0) r.console = r.console + "\n" + Help;
    r.settings = Settings{};
  }
  return r;
}

}  // namespace kestrel
