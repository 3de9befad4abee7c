// The command line: the argument loop and its settings, numeric option values, the
// composition of file names, and the command lines that end the run before any file is
// opened.
#include "frontend/args.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "kestrel/kestrel.h"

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
  uint8_t verbose = 0xFF, lowden = 0xFF, fm = 0xFF, dbg = 0;
  uint16_t dlow = 0, dhigh = 255, max = 0xFFFF;
  uint8_t rflags = 0, rdup = 0, warn = 0;
  std::string iname = "disk";
  bool hasoname = false;
  std::string oname;

  Want& quiet() { return verbose = 0, *this; }
  Want& nolowden() { return lowden = 0, *this; }
  Want& nofm() { return fm = 0, *this; }
  Want& debug(uint8_t d) { return dbg = d, *this; }
  Want& window(uint16_t l, uint16_t h) { return dlow = l, dhigh = h, *this; }
  Want& maxsec(uint16_t m) { return max = m, *this; }
  Want& flags(uint8_t f) { return rflags = f, *this; }
  Want& dup(uint8_t d) { return rdup = d, *this; }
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
    {{"/rf", "disk"}, Want().dup(0x0F)},
    {{"/RFIRST", "disk"}, Want().dup(0x0F)},
    {{"/rl", "disk"}, Want().dup(0xFF)},
    {{"/RF", "/RL", "disk"}, Want().dup(0xFF)},
    {{"/RL", "disk", "/rf"}, Want().dup(0x0F)},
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

TEST(FileName, ExtensionsAreFoundAfterTheLastSeparator) {
  const std::string longstem = std::string(300, 'n');
  struct Row {
    std::string name;
    const char* ext;
    bool strip;
    std::string composed;
    std::string after;  // the given name after the call
  } rows[] = {
      {"disk", ".TD0", 1, "disk.TD0", "disk"},
      {"disk.td0", ".TD0", 1, "disk.td0", "disk"},
      {"images.old\\disk", ".TD0", 1, "images.old\\disk.TD0", "images.old\\disk"},
      {"a:disk", ".TD0", 1, "a:disk.TD0", "a:disk"},
      {"a.b:disk", ".TD0", 1, "a.b:disk.TD0", "a.b:disk"},
      {"disk.", ".TD0", 1, "disk.", "disk"},
      {"set.1/disk", ".TD0", 1, "set.1/disk.TD0", "set.1/disk"},
      {"../disk", ".TD0", 1, "../disk.TD0", "../disk"},
      {"set.1/disk.img", ".TD0", 1, "set.1/disk.img", "set.1/disk"},
      {"disk.tar.td0", ".TD0", 1, "disk.tar.td0", "disk.tar"},
      {"disk.LongExtension", ".TD0", 1, "disk.LongExtension", "disk"},
      {longstem, ".TD0", 1, longstem + ".TD0", longstem},
      {"disk", ".QVR", 0, "disk.QVR", "disk"},
      {"disk.td0", ".QVR", 0, "disk.td0", "disk.td0"},
      {"", ".QVR", 0, ".QVR", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name.substr(0, 40));
    std::string name = r.name;
    std::string out = "previous contents";
    kestrel::filename(name, r.ext, r.strip, out);
    EXPECT_EQ(out, r.composed);
    EXPECT_EQ(name, r.after);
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
