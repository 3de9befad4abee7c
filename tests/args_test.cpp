// The command line: the argument loop and its settings, numeric option values, the
// composition of file names, and the command lines that end the run before any file is
// opened.
#include "frontend/args.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "frontend/library.h"
#include "harness.h"

using namespace fx;

namespace {

// An argument vector with the program name in front.
struct Argv {
  std::vector<std::string> store;
  std::vector<const char*> argv;
  explicit Argv(const std::vector<std::string>& args) : store(args) {
    store.insert(store.begin(), "kestrel");
    for (const std::string& s : store) argv.push_back(s.c_str());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(argv.size()) - 1; }
};

// The settings a command line leaves; the defaults are those of a bare "disk". The
// setters name what a row changes.
struct Want {
  bool verbose = true, lowden = true, fm = true;
  uint8_t dbg = 0;
  uint16_t dlow = 0, dhigh = 255, max = 0xFFFF;
  uint8_t rflags = 0, warn = 0;
  kestrel::Duplicates rdup = kestrel::Duplicates::all;
  std::string iname = "disk";
  bool hasoname = false;
  std::string oname;

  Want& quiet() { return verbose = false, *this; }
  Want& nolowden() { return lowden = false, *this; }
  Want& nofm() { return fm = false, *this; }
  Want& debug(uint8_t d) { return dbg = d, *this; }
  Want& window(uint16_t l, uint16_t h) { return dlow = l, dhigh = h, *this; }
  Want& maxsec(uint16_t m) { return max = m, *this; }
  Want& flags(uint8_t f) { return rflags = f, *this; }
  Want& dup(kestrel::Duplicates d) { return rdup = d, *this; }
  Want& warns(uint8_t w) { return warn = w, *this; }
  Want& name(const char* n) { return iname = n, *this; }
  Want& output(const char* o) { return hasoname = true, oname = o, *this; }
};

struct ArgRow {
  std::vector<std::string> args;
  Want want;
};

const ArgRow Argrows[] = {
    {{"disk"}, Want()},
    // Codes are the first two characters, upper-cased; the rest of /F, /L, /Q is ignored.
    {{"/q", "disk"}, Want().quiet()},
    {{"disk", "/Quiet"}, Want().quiet()},
    {{"/QX", "disk"}, Want().quiet()},
    {{"/f", "disk"}, Want().nofm()},
    {{"/Fxyz", "disk"}, Want().nofm()},
    {{"/l", "disk"}, Want().nolowden()},
    // /R takes its third character; the last of /RF and /RL wins.
    {{"/rf", "disk"}, Want().dup(kestrel::Duplicates::first)},
    {{"/RFIRST", "disk"}, Want().dup(kestrel::Duplicates::first)},
    {{"/rl", "disk"}, Want().dup(kestrel::Duplicates::last)},
    {{"/RF", "/RL", "disk"}, Want().dup(kestrel::Duplicates::last)},
    {{"/RL", "disk", "/rf"}, Want().dup(kestrel::Duplicates::first)},
    // /D: hexadecimal switches, then a decimal window.
    {{"/D80", "disk"}, Want().debug(0x80)},
    {{"/d80", "disk"}, Want().debug(0x80)},
    {{"/D$80", "disk"}, Want().debug(0x80)},
    {{"/D.128", "disk"}, Want().debug(0x80)},
    {{"/D100", "disk"}, Want().debug(0)},
    {{"/D2,5", "disk"}, Want().debug(2).window(5, 5)},
    {{"/D2,5,9", "disk"}, Want().debug(2).window(5, 9)},
    {{"/D2,5,9,12", "disk"}, Want().debug(2).window(5, 9)},
    {{"/D2,$10", "disk"}, Want().debug(2).window(16, 16)},
    {{"/D2,70000", "disk"}, Want().debug(2).window(4464, 4464)},
    // A later /D without "," keeps the window; one with "," replaces it.
    {{"/D2,5,9", "/D40", "disk"}, Want().debug(0x40).window(5, 9)},
    {{"/D2,5,9", "/D40,7", "disk"}, Want().debug(0x40).window(7, 7)},
    // M=: decimal unless "$"; anything after a "," is ignored; the last one wins.
    {{"M=$1a", "disk"}, Want().maxsec(26)},
    {{"M=3,4", "disk"}, Want().maxsec(3)},
    {{"m=5", "disk"}, Want().maxsec(5)},
    {{"M=7", "disk", "M=9"}, Want().maxsec(9)},
    {{"M=70000", "disk"}, Want().maxsec(4464)},
    // W= and F= letters in any case; repeated options add their bits.
    {{"W=hd", "disk"}, Want().warns(0x03)},
    {{"W=CDHIN", "disk"}, Want().warns(0x1F)},
    {{"W=C", "disk", "w=h"}, Want().warns(0x11)},
    {{"F=", "disk"}, Want()},
    {{"F=ci", "disk"}, Want().flags(0x42)},
    {{"F=ACDIN", "disk"}, Want().flags(0x76)},
    {{"F=|", "disk"}, Want().flags(0x01)},
    {{"F=a", "disk", "f=d"}, Want().flags(0x14)},
    // O= keeps its text as typed, even an empty one or one that looks like an option.
    {{"O=", "disk"}, Want().output("")},
    {{"O=out.img", "disk"}, Want().output("out.img")},
    {{"disk", "o=Out"}, Want().output("Out")},
    {{"O=a", "disk", "O=b"}, Want().output("b")},
    {{"O=/Q", "disk"}, Want().output("/Q")},
    // Anything else is the input name, as typed.
    {{"DiSk.Td0"}, Want().name("DiSk.Td0")},
    {{"/X"}, Want().name("/X")},
    {{""}, Want().name("")},
    {{"./--help"}, Want().name("./--help")},
    // After a lone "--" every argument is a name, also one that looks like an option.
    {{"--", "/Q"}, Want().name("/Q")},
    {{"/Q", "--", "--help"}, Want().quiet().name("--help")},
    {{"--", "O=x"}, Want().name("O=x")},
};

std::string join(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += "[" + a + "]";
  return s;
}

}  // namespace

TEST(ArgLoop, OptionsSetTheirSettings) {
  for (const ArgRow& row : Argrows) {
    SCOPED_TRACE(join(row.args));
    Argv a(row.args);
    kestrel::Parsed p = kestrel::parse(a.argc(), a.argv.data());
    ASSERT_TRUE(p.run);
    const kestrel::Settings& s = p.settings;
    const Want& w = row.want;
    EXPECT_EQ(s.Verbose, w.verbose);
    EXPECT_EQ(s.Lowden, w.lowden);
    EXPECT_EQ(s.FM, w.fm);
    EXPECT_EQ(s.Debug, w.dbg);
    EXPECT_EQ(s.Dlow, w.dlow);
    EXPECT_EQ(s.Dhigh, w.dhigh);
    EXPECT_EQ(s.Maxsec, w.max);
    EXPECT_EQ(s.Rflags, w.rflags);
    EXPECT_EQ(s.Rdup, w.rdup);
    EXPECT_EQ(s.Warn, w.warn);
    EXPECT_EQ(s.Iname, w.iname);
    EXPECT_EQ(s.Ogiven, w.hasoname);
    EXPECT_EQ(s.Oname, w.oname);
  }
}

TEST(GetNum, PrefixesDigitsAndTheCharacterThatEndsTheNumber) {
  struct Row {
    const char* text;
    uint16_t base;
    uint32_t value;
    const char* rest;  // where the cursor is left
  } rows[] = {
      {"80", 16, 0x80, ""},
      {"$80", 10, 0x80, ""},
      {".128", 16, 128, ""},
      {"$.10", 16, 10, ""},  // the last prefix counts
      {".$10", 10, 16, ""},
      {"$$1f", 10, 0x1F, ""},
      {"fF", 16, 0xFF, ""},
      {"007", 10, 7, ""},
      {"5,9", 10, 5, ",9"},
      {"12,", 16, 0x12, ","},
      {"4294967295", 10, 0xFFFFFFFFu, ""},
      {"4294967301", 10, 5, ""},  // 32-bit wrap
      {"100000001", 16, 1, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const char* p = r.text;
    EXPECT_EQ(kestrel::getnum(p, r.base), r.value);
    EXPECT_STREQ(p, r.rest);
  }
}

namespace {

// The help text after its banner line, as the user sees it.
const std::string Helpbody =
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

void expecthelp(const std::string& out) {
  size_t nl = out.find('\n');
  ASSERT_NE(nl, std::string::npos) << out;
  std::string banner = out.substr(0, nl);
  EXPECT_TRUE(
      std::regex_match(banner, std::regex("KESTREL 1\\.0 / [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}")))
      << banner;
  EXPECT_EQ(out.substr(nl + 1), Helpbody);
}

}  // namespace

// A command line that cannot be used ends the run before any file is opened: the image
// next to it stays as it is and nothing is created.
TEST(CommandLineEnds, HelpTextForUnusableCommandLines) {
  const Bytes image = build(Image{});
  const std::vector<std::string> rows[] = {
      {},
      {"/R", "disk"},
      {"disk", "/RX"},
      {"/q"},
      {"W=", "disk"},
      {"disk", "W=X"},
      {"W=hx", "disk"},
      {"F=B", "disk"},
      {"disk", "other"},
      {"disk", "/X"},
      {"O=out"},
  };
  for (const auto& args : rows) {
    SCOPED_TRACE(join(args));
    Result r = runkestrel({{"disk.TD0", image}}, args);
    EXPECT_EQ(r.status, 255);
    expecthelp(r.out);
    Argv a(args);
    kestrel::Parsed p = kestrel::parse(a.argc(), a.argv.data());
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.status, 255);
    EXPECT_EQ(p.console, r.out);
    EXPECT_EQ(r.files, (std::map<std::string, Bytes>{{"disk.TD0", image}}));
  }
}

TEST(CommandLineEnds, BadNumericArgument) {
  const Bytes image = build(Image{});
  const std::vector<std::string> rows[] = {
      {"/D", "disk"},
      {"disk", "/D2,"},
      {"/D2,,9", "disk"},
      {"/D2,5,", "disk"},
      {"/D$", "disk"},
      {"/D8g", "disk"},
      {"M=", "disk"},
      {"disk", "M=12x"},
      {"M=1a", "disk"},
      {"M=$", "disk"},
      {"M=-1", "disk"},
      {"/D"},
      // a prefix after a digit is no prefix
      {"M=1$2", "disk"},
      {"/D1.5", "disk"},
  };
  for (const auto& args : rows) {
    SCOPED_TRACE(join(args));
    Result r = runkestrel({{"disk.TD0", image}}, args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Bad numeric argument");
    Argv a(args);
    kestrel::Parsed p = kestrel::parse(a.argc(), a.argv.data());
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.status, 255);
    EXPECT_EQ(p.console, "Bad numeric argument");
    EXPECT_EQ(r.files, (std::map<std::string, Bytes>{{"disk.TD0", image}}));
  }
}

namespace {

// What --help adds after the help text.
const std::string Longhelp =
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

kestrel::Parsed parsed(const std::vector<std::string>& args) {
  Argv a(args);
  return kestrel::parse(a.argc(), a.argv.data());
}

// The settings of the long options, as one comparable line.
std::string longsettings(const kestrel::Settings& s) {
  std::string paths;
  for (const std::string& p : s.Paths) paths += "[" + p + "]";
  return "dry=" + std::to_string(s.Dryrun) + " report=" + s.Report +
         " map=" + std::to_string(s.Map) + " mapfile=" + s.Mapfile +
         " batch=" + std::to_string(s.Batch) + " outdir=" + s.Outdir +
         " jobs=" + std::to_string(s.Jobs) + " name=" + s.Iname + " paths=" + paths +
         " quiet=" + std::to_string(!s.Verbose);
}

}  // namespace

// Long options are exact; they mix with the classic ones in any order, the last of a
// repeated one wins, and batch mode collects every name as a PATH.
TEST(LongOptions, SetTheirSettings) {
  const std::string none = " map=0 mapfile= batch=0 outdir= jobs=0";
  struct Row {
    std::vector<std::string> args;
    std::string want;
  } rows[] = {
      {{"disk", "--dry-run"}, "dry=1 report=" + none + " name=disk paths= quiet=0"},
      {{"--report=r.json", "/Q", "disk"},
       "dry=0 report=r.json" + none + " name=disk paths= quiet=1"},
      {{"--report=a", "disk", "--report=b"}, "dry=0 report=b" + none + " name=disk paths= quiet=0"},
      {{"--report=--x", "disk"}, "dry=0 report=--x" + none + " name=disk paths= quiet=0"},
      {{"disk", "--map"},
       "dry=0 report= map=1 mapfile= batch=0 outdir= jobs=0 name=disk paths= quiet=0"},
      {{"disk", "--map=m.svg"},
       "dry=0 report= map=1 mapfile=m.svg batch=0 outdir= jobs=0 name=disk paths= quiet=0"},
      {{"disk", "--map=m.svg", "--map"},
       "dry=0 report= map=1 mapfile= batch=0 outdir= jobs=0 name=disk paths= quiet=0"},
      {{"--map", "disk", "--map=x=y"},
       "dry=0 report= map=1 mapfile=x=y batch=0 outdir= jobs=0 name=disk paths= quiet=0"},
      {{"--batch", "a", "b c", "/Q", "d"},
       "dry=0 report= map=0 mapfile= batch=1 outdir= jobs=0 name= paths=[a][b c][d] quiet=1"},
      {{"a", "--batch", "--out-dir=o", "--jobs=8", "--map", "--dry-run", "--report=r"},
       "dry=1 report=r map=1 mapfile= batch=1 outdir=o jobs=8 name= paths=[a] quiet=0"},
      {{"--batch", "--jobs=3", "--jobs=0012", "a"},
       "dry=0 report= map=0 mapfile= batch=1 outdir= jobs=12 name= paths=[a] quiet=0"},
      {{"--batch", "--jobs=1024", "a"},
       "dry=0 report= map=0 mapfile= batch=1 outdir= jobs=1024 name= paths=[a] quiet=0"},
      // After a lone "--", everything is a PATH, "--batch" and option codes too.
      {{"--batch", "--", "--batch", "/Q", "O=x", "--"},
       "dry=0 report= map=0 mapfile= batch=1 outdir= jobs=0 name= paths=[--batch][/Q][O=x][--] "
       "quiet=0"},
      {{"--", "/data/disk.td0"}, "dry=0 report=" + none + " name=/data/disk.td0 paths= quiet=0"},
      {{"--", "--batch"}, "dry=0 report=" + none + " name=--batch paths= quiet=0"},
      {{"-", "/Q"}, "dry=0 report=" + none + " name=- paths= quiet=1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(join(r.args));
    kestrel::Parsed p = parsed(r.args);
    ASSERT_TRUE(p.run) << p.console;
    EXPECT_EQ(longsettings(p.settings), r.want);
  }
}

// A bad command line prints today's help text with status 255; in batch mode every bad
// command line ends with the help text, status 2. Nothing is created either way.
TEST(LongOptions, BadCommandLines) {
  const std::vector<std::string> single[] = {
      {"disk", "--bogus"},
      {"--Help"},
      {"--hel"},
      {"--help=x"},
      {"disk", "--dry-run=1"},
      {"disk", "--report"},
      {"disk", "--report="},
      {"disk", "--reportx=r"},
      {"disk", "--map="},
      {"disk", "--maps"},
      {"disk", "--out-dir=o"},  // batch options outside batch mode
      {"disk", "--jobs=2"},
      {"--", "disk", "--", "x"},  // two names
      {"--"},
      {"--dry-run"},
      {"--x.td0"},
      {"--bogus", "--help"},  // the first bad argument ends the run
      {"disk", "other", "--version"},
  };
  const Bytes image = build(Image{});
  for (const auto& args : single) {
    SCOPED_TRACE(join(args));
    kestrel::Parsed p = parsed(args);
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.status, 255);
    expecthelp(p.console);
  }
  for (const auto& args : {single[0], single[6], single[12]}) {
    Result r = runkestrel({{"disk.TD0", image}}, args);
    EXPECT_EQ(r.status, 255);
    expecthelp(r.out);
    EXPECT_EQ(r.files, (std::map<std::string, Bytes>{{"disk.TD0", image}}));
  }
  const std::vector<std::string> batch[] = {
      {"--batch"},
      {"--batch", "--"},
      {"--batch", "a", "O=x"},
      {"--batch", "a", "--map=m.svg"},
      {"--batch", "a", "--jobs=0"},
      {"--batch", "a", "--jobs="},
      {"--batch", "a", "--jobs"},
      {"--batch", "a", "--jobs=x"},
      {"--batch", "a", "--jobs=-1"},
      {"--batch", "a", "--jobs=1025"},
      {"--batch", "a", "--jobs=99999999999"},
      {"--batch", "a", "--out-dir="},
      {"--batch", "a", "--report"},
      {"--batch", "a", "--bogus"},
  };
  for (const auto& args : batch) {
    SCOPED_TRACE(join(args));
    kestrel::Parsed p = parsed(args);
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.status, 2);
    expecthelp(p.console);
  }
  // A bad value of an option spelled exactly is a bad command line that names it; in
  // batch mode a near-spelling such as /R or /Floppies is a PATH.
  const struct {
    const char* arg;
    const char* cause;
  } bad[] = {{"F=X", "F= takes the letters ACDIN: F=X"},
             {"W=Q", "W= takes the letters CDHIN: W=Q"},
             {"M=1f", "bad number in M=1f"}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.arg);
    kestrel::Parsed p = parsed({"--batch", "a", b.arg});
    EXPECT_EQ(p.status, 2);
    EXPECT_EQ(p.cause, b.cause);
  }
  kestrel::Parsed p = parsed({"a", "/R", "--batch", "/Floppies", "/Q"});
  ASSERT_TRUE(p.run);
  EXPECT_EQ(p.settings.Paths, (std::vector<std::string>{"a", "/R", "/Floppies"}));
  EXPECT_EQ(p.settings.Verbose, 0);
}

// Every bad command line names its cause on standard error, in one line, before the text
// of today on standard output with today's status; nothing is created.
TEST(CommandLineEnds, CauseOnStandardErrorThenTheTextOfToday) {
  enum Shows { helptext, badnumber, batchhelp };
  struct Row {
    std::vector<std::string> args;
    const char* cause;
    Shows shows;
  };
  const Row rows[] = {
      {{"disk", "/X"}, "a second input name: /X", helptext},
      {{"disk", "--", "--", "x"}, "a second input name: --", helptext},
      {{}, "no input name", helptext},
      {{"/Q", "W=C"}, "no input name", helptext},
      {{"disk", "--frobnicate"}, "unknown option --frobnicate", helptext},
      {{"disk", "--dry-run=1"}, "unknown option --dry-run=1", helptext},
      {{"disk", "--report"}, "--report needs =FILE", helptext},
      {{"disk", "--report="}, "--report needs =FILE", helptext},
      {{"disk", "--map="}, "--map needs =FILE", helptext},
      {{"disk", "--jobs=2"}, "--jobs needs --batch", helptext},
      {{"disk", "--out-dir=o"}, "--out-dir needs --batch", helptext},
      {{"disk", "/RX"}, "/R takes F or L: /RX", helptext},
      {{"/r", "disk"}, "/R takes F or L: /r", helptext},
      {{"disk", "F=cb"}, "F= takes the letters ACDIN: F=cb", helptext},
      {{"disk", "W="}, "W= takes the letters CDHIN: W=", helptext},
      {{"w=hx", "disk"}, "W= takes the letters CDHIN: w=hx", helptext},
      {{"disk", "/D2,,9"}, "bad number in /D2,,9", badnumber},
      {{"M=", "disk"}, "bad number in M=", badnumber},
      {{"--batch", "coll", "--jobs=0"}, "--jobs takes a number from 1 to 1024: 0", batchhelp},
      {{"--batch", "coll", "--jobs=1025"}, "--jobs takes a number from 1 to 1024: 1025", batchhelp},
      {{"--batch", "coll", "--jobs=x"}, "--jobs takes a number from 1 to 1024: x", batchhelp},
      {{"--batch", "coll", "--jobs"}, "--jobs needs =N", batchhelp},
      {{"--batch", "coll", "O=x"}, "O= cannot be used with --batch", batchhelp},
      {{"--batch", "coll", "--map=m.svg"}, "--map=FILE cannot be used with --batch", batchhelp},
      {{"--batch", "coll", "--out-dir="}, "--out-dir needs =DIR", batchhelp},
      {{"--batch"}, "--batch needs a PATH", batchhelp},
      {{"--batch", "coll", "M=x"}, "bad number in M=x", batchhelp},
      {{"disk", "--progress"}, "--progress needs =WHEN", helptext},
      {{"disk", "--progress=Always"}, "--progress takes auto, always or never: Always", helptext},
  };
  const Bytes image = build(Image{});
  for (const Row& row : rows) {
    SCOPED_TRACE(join(row.args));
    Result r = runkestrel({{"disk.TD0", image}}, row.args);
    EXPECT_EQ(r.err, "kestrel: " + std::string(row.cause) + "\n");
    EXPECT_EQ(parsed(row.args).cause, row.cause);
    if (row.shows == badnumber) {
      EXPECT_EQ(r.out, "Bad numeric argument");
    } else if (row.shows == batchhelp && row.args.back() == "M=x") {
      ASSERT_EQ(r.out.rfind("Bad numeric argument\n", 0), 0u) << r.out;
      expecthelp(r.out.substr(21));
    } else {
      expecthelp(r.out);
    }
    EXPECT_EQ(r.status, row.shows == batchhelp ? 2 : 255);
    EXPECT_EQ(r.files, (std::map<std::string, Bytes>{{"disk.TD0", image}}));
  }
  // A good command line has no cause, and a run prints nothing on standard error.
  EXPECT_EQ(parsed({"disk"}).cause, "");
  Result ok = runkestrel({{"disk.TD0", image}}, {"disk", "--dry-run"});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.err, "");
}

// --progress=WHEN in either mode; the last one counts.
TEST(LongOptions, ProgressWhen) {
  using kestrel::Show;
  const std::pair<std::vector<std::string>, Show> rows[] = {
      {{"disk"}, Show::automatic},
      {{"disk", "--progress=always"}, Show::always},
      {{"--progress=never", "disk"}, Show::never},
      {{"--progress=never", "disk", "--progress=auto"}, Show::automatic},
      {{"--batch", "d", "--progress=always"}, Show::always},
  };
  for (const auto& [args, want] : rows) {
    SCOPED_TRACE(join(args));
    kestrel::Parsed p = parsed(args);
    ASSERT_TRUE(p.run);
    EXPECT_EQ(p.settings.Progress, want);
  }
}

// --help and --version act when reached, whatever follows, with status 0; --help adds a
// section on the long options to the help text.
TEST(LongOptions, HelpAndVersion) {
  const Bytes image = build(Image{});
  struct Row {
    std::vector<std::string> args;
    bool help;
  } rows[] = {
      {{"--help"}, true},
      {{"disk", "/Q", "--help", "--bogus"}, true},
      {{"--batch", "--help"}, true},
      {{"--help", "--version"}, true},
      {{"--version"}, false},
      {{"--version", "--help"}, false},
      {{"disk", "--version", "other", "/R"}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(join(row.args));
    Result r = runkestrel({{"disk.TD0", image}}, row.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.files, (std::map<std::string, Bytes>{{"disk.TD0", image}}));
    kestrel::Parsed p = parsed(row.args);
    EXPECT_FALSE(p.run);
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.console, r.out);
    if (row.help) {
      ASSERT_GT(r.out.size(), Longhelp.size());
      expecthelp(r.out.substr(0, r.out.size() - Longhelp.size()));
      EXPECT_EQ(r.out.substr(r.out.size() - Longhelp.size()), Longhelp);
    } else {
      EXPECT_TRUE(std::regex_match(
          r.out, std::regex("KESTREL 1\\.0 / [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\n")))
          << r.out;
    }
  }
}

// "--" is the way to names that look like options: an absolute path, a name that begins
// with "--" or with an option code.
TEST(LongOptions, DoubleDashReachesNamesThatLookLikeOptions) {
  const Bytes image = build(Image{});
  const std::string okout = "TD 1.5 3.5 LD MFM S-step, 2 sides\n0 tracks, 0 sectors converted.\n";
  const Bytes qvr = text("QVR TD 1.5 3.5 LD MFM S-step, 2 sides\r\n\x1a");
  struct Row {
    std::string file;
    std::vector<std::string> args;
    std::string output;
  } rows[] = {
      {"--x.td0", {"--", "--x.td0"}, "--x.QVR"},
      {"M=1.td0", {"/Q", "--", "M=1.td0"}, "M=1.QVR"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    Result res = runkestrel({{r.file, image}}, r.args);
    EXPECT_EQ(res.status, 0);
    EXPECT_EQ(res.out, r.args[0] == "/Q" ? "" : okout);
    EXPECT_EQ(res.files, (std::map<std::string, Bytes>{{r.file, image}, {r.output, qvr}}));
  }
  // An absolute name: its output goes beside it.
  char dir[] = "/tmp/kestrel-abs-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/disk.td0", out = std::string(dir) + "/disk.QVR";
  FILE* f = fopen(in.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(image.data(), 1, image.size(), f);
  fclose(f);
  Result res = runkestrel({}, {"--", in});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, okout);
  EXPECT_TRUE(res.files.empty());
  std::string got;
  if ((f = fopen(out.c_str(), "rb"))) {
    for (int c; (c = fgetc(f)) != EOF;) got += static_cast<char>(c);
    fclose(f);
  }
  EXPECT_EQ(got, std::string(qvr.begin(), qvr.end()));
  remove(out.c_str());
  remove(in.c_str());
  rmdir(dir);
}
