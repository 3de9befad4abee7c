// Text from outside on a terminal: an image's comment and file names shown visibly when
// standard output is a terminal (a pseudo-terminal here), and exactly as they are when it
// is a pipe; the visible forms and the UTF-8 reading of names in process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "diag/shown.h"
#include "harness.h"

using namespace fx;

namespace {

const std::string Desc = "TD 1.5 3.5 LD MFM S-step, 2 sides";
const std::string Date = " 5/03/1998 12:34:56";

// A comment that tries everything: retitle the window, clear the screen, colour, return
// to the line's start and overwrite it, back up, delete, a CSI in its 8-bit form, and an
// ESC that would be a UTF-8 C1 CSI (C2 9B); TAB, line feed and Latin-1 letters pass.
const std::string Hostile =
    "Title\x1b]0;pwned\x07|\x1b[2J\x1b[31mred\rover\bX\x7f\x9b"
    "31m\tTab\nL\xe9t\xe9 \xc2\x9b"
    "2J";
const std::string Hostileshown =
    "Title^[]0;pwned^G|^[[2J^[[31mred^Mover^HX^?\\x9B"
    "31m\tTab\nL\xe9t\xe9 \xc2\\x9B"
    "2J";

Bytes hostileimage() {
  Image img;
  img.hascomment = true;
  img.c.text = text(Hostile) + Bytes{0} + text("\x1b[0m");
  return build(img);
}

}  // namespace

// The comment's bytes on a terminal and through a pipe; the QVR file holds them as they
// are either way, and /Q changes nothing in how they are shown.
TEST(Terminal, CommentControlBytesAreShownVisiblyOnlyOnATerminal) {
  const Bytes image = hostileimage();
  const std::string tail = "0 tracks, 0 sectors converted.\n";
  Result tty = runkestrel({{"disk.td0", image}}, {"disk.td0"}, Tty::out);
  EXPECT_EQ(tty.status, 0);
  EXPECT_EQ(tty.out, Desc + Date + "\n" + Hostileshown + "\n^[[0m\n" + tail);
  Result pipe = runkestrel({{"disk.td0", image}}, {"disk.td0"});
  EXPECT_EQ(pipe.status, 0);
  EXPECT_EQ(pipe.out, Desc + Date + "\n" + Hostile + "\n\x1b[0m\n" + tail);
  EXPECT_EQ(tty.files, pipe.files);
  Result quiet = runkestrel({{"disk.td0", image}}, {"disk.td0", "/Q"}, Tty::both);
  EXPECT_EQ(quiet.out, Date + "\n" + Hostileshown + "\n^[[0m");
}

// Names in messages: read as UTF-8 on a terminal, their controls and stray bytes shown
// byte by byte; a valid name with letters beyond ASCII shows as it is. A pipe gets the
// bytes as they are.
TEST(Terminal, NamesInMessagesAreShownVisiblyOnlyOnATerminal) {
  struct Row {
    std::vector<std::string> args;
    std::string piped;  // the console through a pipe
    std::string shown;  // on a terminal
  };
  const Image plain;
  const Row rows[] = {
      {{"a\x1b[2Jb\xff\xc2\x9b.td0"},
       "can't open a\x1b[2Jb\xff\xc2\x9b.td0\n",
       "can't open a^[[2Jb\\xFF\\xC2\\x9B.td0\n"},
      {{"line\nfeed\ttab"}, "can't open line\nfeed\ttab.TD0\n", "can't open line^Jfeed^Itab.TD0\n"},
      {{"\xc3\xbcn\xc3\xaf c\xc3\xb6"
        "d\xc3\xa9"},
       "can't open \xc3\xbcn\xc3\xaf c\xc3\xb6"
       "d\xc3\xa9.TD0\n",
       "can't open \xc3\xbcn\xc3\xaf c\xc3\xb6"
       "d\xc3\xa9.TD0\n"},
      {{"disk.td0", "/Q", "O=no/such\x1b]0;x\x07"},
       "can't create no/such\x1b]0;x\x07.QVR\n",
       "can't create no/such^[]0;x^G.QVR\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.piped);
    Result pipe = runkestrel({{"disk.td0", build(plain)}}, row.args);
    EXPECT_EQ(pipe.out, row.piped);
    Result tty = runkestrel({{"disk.td0", build(plain)}}, row.args, Tty::out);
    EXPECT_EQ(tty.out, row.shown);
    EXPECT_EQ(tty.status, 255);
    EXPECT_EQ(pipe.status, 255);
  }
}

// The trace shows records as hexadecimal digits: the same bytes on a terminal.
TEST(Terminal, TraceAndWarningsAreTheSameOnATerminal) {
  Image img;
  img.tracks.push_back(Track{0, 0, {Sector{0, 3, 1, 0, 0x02, fill(128, 0x1b)}}});
  const std::vector<std::string> args = {"disk.td0", "/DE2"};
  Result pipe = runkestrel({{"disk.td0", build(img)}}, args);
  Result tty = runkestrel({{"disk.td0", build(img)}}, args, Tty::out);
  EXPECT_EQ(tty.out, pipe.out);
  EXPECT_NE(pipe.out.find("Head not 0 or 1"), std::string::npos) << pipe.out;
}

// The cause of a bad command line names its argument visibly when standard error is a
// terminal.
TEST(Terminal, CauseOfABadCommandLineOnATerminal) {
  Result tty = runkestrel({}, {"disk", "a\x1b[2Jb"}, Tty::err);
  EXPECT_EQ(tty.err, "kestrel: a second input name: a^[[2Jb\n");
  Result pipe = runkestrel({}, {"disk", "a\x1b[2Jb"});
  EXPECT_EQ(pipe.err, "kestrel: a second input name: a\x1b[2Jb\n");
  EXPECT_EQ(tty.status, 255);
}

TEST(Shown, Utf8IsValidOnlyInItsShortestFormWithinRange) {
  struct Row {
    const char* bytes;
    bool valid;
  };
  const Row rows[] = {
      {"", true},
      {"plain ascii", true},
      {"\xc3\xbc", true},          // U+00FC
      {"\xe2\x82\xac", true},      // U+20AC
      {"\xf0\x9f\x92\xbe", true},  // U+1F4BE
      {"\xf4\x8f\xbf\xbf", true},  // U+10FFFF
      {"\xc3", false},             // cut
      {"\xe2\x82", false},
      {"\x80", false},              // stray continuation byte
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong
      {"\xf0\x80\x80\xaf", false},  // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xff", false},
      {"\xe9t\xe9", false},  // Latin-1
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.bytes);
    EXPECT_EQ(kestrel::validutf8(r.bytes, strlen(r.bytes)), r.valid);
  }
}

TEST(Shown, NamesQuotedAsAShellReadsThemBack) {
  struct Row {
    std::string name;
    std::string quoted;
  };
  const Row rows[] = {
      {"coll/disk.td0", "coll/disk.td0"},
      {"Wordstar 3.3.td0", "Wordstar 3.3.td0"},
      {"\xc3\xbcn\xc3\xaf c\xc3\xb6"
       "d\xc3\xa9/a.td0",
       "\xc3\xbcn\xc3\xaf c\xc3\xb6"
       "d\xc3\xa9/a.td0"},
      {"a\nb.td0", "'a'$'\\n''b.td0'"},
      {"\x1b[2J.td0", "$'\\033''[2J.td0'"},
      {"it's\t.td0", "'it'\\''s'$'\\t''.td0'"},
      {"x\xff\xc2\x9b\x7f", "'x'$'\\377\\302\\233\\177'"},
      {"end\r", "'end'$'\\r'"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(kestrel::quotename(r.name), r.quoted);
  }
  // What bash makes of a quoted form is the name again.
  for (const Row& r : rows) {
    if (r.quoted == r.name) continue;
    std::string script = "printf %s " + r.quoted, outer = "'";
    for (char c : script) outer += c == '\'' ? std::string("'\\''") : std::string(1, c);
    FILE* p = popen(("bash -c " + outer + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string back;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) back.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(back, r.name);
  }
}

// A single run shows a status line on a terminal for an image over 8 MiB only: the share
// read, the image's size, the rate and the time left; erased before the summary.
TEST(Terminal, ProgressLineOfALargeImage) {
  Image large;
  for (unsigned t = 0; t < 1000; ++t) {
    Track track{static_cast<uint8_t>(t / 2 % 256), static_cast<uint8_t>(t & 1), {}};
    for (uint8_t s = 1; s <= 18; ++s)
      track.sectors.push_back(Sector{track.cyl, track.side, s, 2, 0, fill(512, s)});
    large.tracks.push_back(track);
  }
  const Bytes big = build(large);
  ASSERT_GT(big.size(), 8u << 20);
  Result piped = runkestrel({{"big.td0", big}}, {"big.td0", "--dry-run"});
  ASSERT_EQ(piped.status, 0);
  Result tty = runkestrel({{"big.td0", big}}, {"big.td0", "--dry-run"}, Tty::both);
  const Statusparts parts = statusparts(tty.out);
  EXPECT_EQ(parts.rest, piped.out);
  EXPECT_FALSE(parts.overdrawn);
  EXPECT_FALSE(parts.leftdrawn);
  ASSERT_FALSE(parts.drawn.empty());
  const std::regex line(
      "[0-9]{1,3}% of 9\\.[0-9] MB, (-- MB/s, --:-- left|[0-9]+\\.[0-9] MB/s, [0-9]+:[0-9]{2} "
      "left)");
  for (const std::string& d : parts.drawn) EXPECT_TRUE(std::regex_match(d, line)) << d;

  // Under /Q the comment's last line stays open: the next message would continue it. No
  // line is drawn over it, which would take its text off the screen; with the line ended
  // after the comment, the status line is drawn as before.
  large.hascomment = true;
  large.c.text = text("Disk one") + Bytes{0} + text("label: games");
  const Bytes commented = build(large);
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet);
    std::vector<std::string> args = {"big.td0", "--dry-run"};
    if (quiet) args.push_back("/Q");
    Result pipedc = runkestrel({{"big.td0", commented}}, args);
    Result ttyc = runkestrel({{"big.td0", commented}}, args, Tty::both);
    const Statusparts c = statusparts(ttyc.out);
    EXPECT_EQ(c.rest, pipedc.out);
    EXPECT_FALSE(c.overline) << ttyc.out.substr(0, 200);
    EXPECT_EQ(c.drawn.empty(), quiet);
  }
  EXPECT_FALSE(parts.overline);

  // A small image shows none, and never shows none.
  Result small = runkestrel({{"disk.td0", build(Image{})}}, {"disk.td0"}, Tty::err);
  EXPECT_EQ(small.err, "");
  Result never =
      runkestrel({{"big.td0", big}}, {"big.td0", "--dry-run", "--progress=never"}, Tty::both);
  EXPECT_EQ(never.out, piped.out);
}
