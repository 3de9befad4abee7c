// The command line: the argument loop, numeric option values and the help text.
#include "frontend/args.h"

#include <cstring>

#include "kestrel/kestrel.h"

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

// Upper-cases the letters a to z only, whatever the locale.
int upcase(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

[[noreturn]] void help() { throw Badline{Help}; }

// Bits selected by the letters from p onward; a letter not in the string ends the run.
uint8_t letterbits(const char* p, const char* letters) {
  uint8_t bits = 0;
  for (; *p; ++p) {
    const char* at = strchr(letters, upcase(static_cast<unsigned char>(*p)));
    if (!at) help();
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
      throw Badline{"Bad numeric argument"};
    }
    if (d >= base) throw Badline{"Bad numeric argument"};
    value = value * base + static_cast<uint32_t>(d);
    digits = true;
    ++p;
  }
}

namespace {

// The argument loop: the first bad argument ends it. The cursor p walks the argument
// after its two-character code.
void parseargs(int argc, const char* const* argv, Settings& s) {
  bool named = false;
  for (int a = 1; a < argc; ++a) {
    const char* arg = argv[a];
    int c0 = upcase(static_cast<unsigned char>(arg[0]));
    int c1 = c0 ? upcase(static_cast<unsigned char>(arg[1])) : 0;
    const char* p = c0 && c1 ? arg + 2 : nullptr;
    if (c0 == '/' && c1 == 'D') {
      s.Debug = static_cast<uint8_t>(getnum(p, 16));
      if (*p == ',') {
        ++p;
        s.Dlow = s.Dhigh = static_cast<uint16_t>(getnum(p, 10));
        if (*p == ',') {
          ++p;
          s.Dhigh = static_cast<uint16_t>(getnum(p, 10));
        }
      }
    } else if (c0 == '/' && c1 == 'F') {
      s.FM = 0;
    } else if (c0 == '/' && c1 == 'L') {
      s.Lowden = 0;
    } else if (c0 == '/' && c1 == 'Q') {
      s.Verbose = 0;
    } else if (c0 == '/' && c1 == 'R') {
      int c2 = upcase(static_cast<unsigned char>(*p));
      if (c2 == 'F')
        s.Rdup = 0x0F;
      else if (c2 == 'L')
        s.Rdup = 0xFF;
      else
        help();
    } else if (c0 == 'F' && c1 == '=') {
      s.Rflags |= letterbits(p, Flagletters);
    } else if (c0 == 'M' && c1 == '=') {
      s.Maxsec = static_cast<uint16_t>(getnum(p, 10));
    } else if (c0 == 'O' && c1 == '=') {
      s.Ogiven = true;
      s.Oname = p;
    } else if (c0 == 'W' && c1 == '=') {
      if (!*p) help();
      s.Warn |= letterbits(p, Warnletters);
    } else if (!named) {
      named = true;
      s.Iname = arg;
    } else {
      help();
    }
  }
  if (!named) help();
}

}  // namespace

Parsed parse(int argc, const char* const* argv) {
  Parsed r;
  try {
    parseargs(argc, argv, r.settings);
    r.run = true;
  } catch (const Badline& b) {
    r.run = false;
    r.status = 255;
    r.console = b.text;
    r.settings = Settings{};
  }
  return r;
}

}  // namespace kestrel
