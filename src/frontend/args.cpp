// The command line: the argument loop, numeric option values and the help text.
#include <cstring>

#include "kestrel.h"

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

[[noreturn]] void help() { error("%s", Help); }

// Bits selected by the letters from ptr onward; a letter not in the string ends the run.
uint8_t letterbits(const char* letters) {
  uint8_t bits = 0;
  for (; *ptr; ++ptr) {
    const char* at = strchr(letters, upcase(static_cast<unsigned char>(*ptr)));
    if (!at) help();
    bits |= static_cast<uint8_t>(1u << (at - letters));
  }
  return bits;
}

}  // namespace

// Format notes: a "$" or "." before the first digit switches to base 16 or 10 (the last
// one counts); letters a-f are digits in either base, so "1a" in base 10 is a bad digit,
// not the end of the number. Only the argument's end or a "," may end a number.
uint32_t getnum(uint16_t base) {
  uint32_t value = 0;
  bool digits = false;
  for (;;) {
    int c = static_cast<unsigned char>(*ptr);
    if (!digits && (c == '$' || c == '.')) {
      base = c == '$' ? 16 : 10;
      ++ptr;
      continue;
    }
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) {
      if (digits && (c == 0 || c == ',')) return value;
      error("Bad numeric argument");
    }
    if (d >= base) error("Bad numeric argument");
    value = value * base + static_cast<uint32_t>(d);
    digits = true;
    ++ptr;
  }
}

void parseargs(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    char* arg = argv[a];
    int c0 = upcase(static_cast<unsigned char>(arg[0]));
    int c1 = c0 ? upcase(static_cast<unsigned char>(arg[1])) : 0;
    ptr = c0 && c1 ? arg + 2 : nullptr;
    if (c0 == '/' && c1 == 'D') {
      Debug = static_cast<uint8_t>(getnum(16));
      if (*ptr == ',') {
        ++ptr;
        Dlow = Dhigh = static_cast<uint16_t>(getnum(10));
        if (*ptr == ',') {
          ++ptr;
          Dhigh = static_cast<uint16_t>(getnum(10));
        }
      }
    } else if (c0 == '/' && c1 == 'F') {
      FM = 0;
    } else if (c0 == '/' && c1 == 'L') {
      Lowden = 0;
    } else if (c0 == '/' && c1 == 'Q') {
      Verbose = 0;
    } else if (c0 == '/' && c1 == 'R') {
      int c2 = upcase(static_cast<unsigned char>(*ptr));
      if (c2 == 'F')
        Rdup = 0x0F;
      else if (c2 == 'L')
        Rdup = 0xFF;
      else
        help();
    } else if (c0 == 'F' && c1 == '=') {
      Rflags |= letterbits(Flagletters);
    } else if (c0 == 'M' && c1 == '=') {
      Maxsec = static_cast<uint16_t>(getnum(10));
    } else if (c0 == 'O' && c1 == '=') {
      Oname = ptr;
    } else if (c0 == 'W' && c1 == '=') {
      if (!*ptr) help();
      Warn |= letterbits(Warnletters);
    } else if (!Iname) {
      Iname = arg;
    } else {
      help();
    }
  }
  if (!Iname) help();
}
