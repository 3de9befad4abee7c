// The comment block: its date text and lines on the console and in the QVR text header,
// its CRC, and the end of the input inside it.
#include <gtest/gtest.h>

#include "qvrmodel.h"

using namespace fx;
using namespace qm;

namespace {

// One track after the comment: a 128-byte not-allocated sector (written as 02 E5). A
// comment read one byte too far or too short would break this track.
const Track Onetrack = {0, 0, {Sector{0, 0, 1, 0, 0x10, {}, Enc::raw}}};
const Bytes Onerecord = trackrecord(5, 0, 0, 0, {1}) + Bytes{2, 0xE5};

Bytes withcomment(const Comment& c, bool tracks = true) {
  Image img;
  img.hascomment = true;
  img.c = c;
  if (tracks) img.tracks = {Onetrack};
  img.end = tracks;  // without tracks the file ends right after the comment
  return build(img);
}

Comment makecomment(std::vector<uint8_t> date, Bytes body) {
  Comment c;
  for (int k = 0; k < 6; ++k) c.date[k] = date[static_cast<size_t>(k)];
  c.text = body;
  return c;
}

const std::vector<uint8_t> Exampledate = {98, 2, 5, 12, 34, 56};
const std::string Exampletext = " 5/03/1998 12:34:56";
const Bytes Examplebody = {0x41, 0x42, 0x00, 0x43, 0x44, 0x00};

struct Shown {
  const char* label;
  std::vector<uint8_t> date;
  Bytes body;
  std::string datetext;  // the date text, with its leading space
  std::string console;   // the lines as the console shows them
  std::string file;      // the lines as the QVR text header holds them
};

}  // namespace

TEST(Comment, DateAndLinesReachConsoleAndFile) {
  const Shown cases[] = {
      {"worked example", Exampledate, Examplebody, Exampletext, "AB\nCD", "AB\r\nCD"},
      {"leading zero byte opens an empty line",
       Exampledate,
       {0x00, 0x41, 0x42},
       Exampletext,
       "\nAB",
       "\r\nAB"},
      {"two zero bytes give two line ends",
       Exampledate,
       {0x41, 0x42, 0x00, 0x00, 0x43, 0x44},
       Exampletext,
       "AB\n\nCD",
       "AB\r\n\r\nCD"},
      {"zero bytes alone produce nothing", Exampledate, {0x00, 0x00, 0x00}, Exampletext, "", ""},
      {"line feed becomes CR LF in the file",
       Exampledate,
       {0x41, 0x0A, 0x42},
       Exampletext,
       "A\nB",
       "A\r\nB"},
      {"carriage return stays as it is",
       Exampledate,
       {0x41, 0x0D, 0x0A, 0x42},
       Exampletext,
       "A\r\nB",
       "A\r\r\nB"},
      {"other bytes pass unchanged",
       Exampledate,
       {0x41, 0xFF, 0x80, 0x1A},
       Exampletext,
       "A\xff\x80\x1a",
       "A\xff\x80\x1a"},
      {"length 0", Exampledate, {}, Exampletext, "", ""},
      {"text longer than 255 bytes", Exampledate, fill(300, 'x'), Exampletext,
       std::string(300, 'x'), std::string(300, 'x')},
      {"month, minute and second padded, day and hour not",
       {107, 11, 9, 9, 5, 5},
       {0x41},
       " 9/12/2007 9:05:05",
       "A",
       "A"},
      {"month 0 shows as 01", {0, 0, 31, 23, 59, 59}, {0x41}, " 31/01/1900 23:59:59", "A", "A"},
      {"no date field is range-tested",
       {255, 255, 255, 255, 255, 255},
       {0x41},
       " 255/256/2155 255:255:255",
       "A",
       "A"},
  };
  for (const Shown& c : cases) {
    SCOPED_TRACE(c.label);
    Result r = convert(withcomment(makecomment(c.date, c.body)));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, Desc + c.datetext + "\n" + c.console + "\n" + summary(1, 1));
    EXPECT_EQ(r.files["disk.QVR"],
              text("QVR " + Desc + c.datetext + "\r\n" + c.file + "\r\n\x1a") + Onerecord);
  }
}

TEST(Comment, QuietShowsDateTextOnItsOwnLine) {
  Result r = convert(withcomment(makecomment(Exampledate, Examplebody)), {"/Q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Exampletext + "\nAB\nCD");
  EXPECT_EQ(r.files["disk.QVR"],
            text("QVR " + Desc + Exampletext + "\r\nAB\r\nCD\r\n\x1a") + Onerecord);
}

// The text is out before the CRC is known; the file then lacks its closing CR LF 0x1A and
// the track after the comment is never read.
TEST(Comment, CrcMismatchStopsAfterTheText) {
  for (int crcxor : {0x0100, 0x8000, 0x0001}) {
    SCOPED_TRACE(crcxor);
    Comment c = makecomment(Exampledate, Examplebody);
    c.crcxor = crcxor;
    Result r = convert(withcomment(c));
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, Desc + Exampletext + "\nAB\nCD\nComment CRC error!");
    EXPECT_EQ(r.files["disk.QVR"], text("QVR " + Desc + Exampletext + "\r\nAB\r\nCD"));
  }
}

// The worked example's block is 16 bytes: a 10-byte header and 41 42 00 43 44 00.
TEST(Comment, EndOfInputInsideTheBlock) {
  struct Cut {
    size_t kept;          // bytes of the comment block left in the file
    std::string console;  // after the description line
    std::string file;     // after "QVR " and the description line
  };
  const Cut cases[] = {
      {0, "", ""},
      {5, "", ""},
      {9, "", ""},
      {10, Exampletext + "\n", Exampletext + "\r\n"},
      {13, Exampletext + "\nAB", Exampletext + "\r\nAB"},  // the line break stays pending
      {14, Exampletext + "\nAB\nC", Exampletext + "\r\nAB\r\nC"},
      {15, Exampletext + "\nAB\nCD", Exampletext + "\r\nAB\r\nCD"},
  };
  Bytes whole = withcomment(makecomment(Exampledate, Examplebody), false);
  ASSERT_EQ(whole.size(), 12u + 16u);
  for (const Cut& c : cases) {
    SCOPED_TRACE(c.kept);
    Bytes cut(whole.begin(), whole.begin() + static_cast<long>(12 + c.kept));
    Result r = convert(cut);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, Desc + c.console + "EOF reading comment");
    EXPECT_EQ(r.files["disk.QVR"], text("QVR " + Desc + c.file));
  }
}

TEST(Comment, EndOfInputRightAfterTheBlockEndsNormally) {
  Result r = convert(withcomment(makecomment(Exampledate, Examplebody), false));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Desc + Exampletext + "\nAB\nCD\n" + summary(0, 0));
  EXPECT_EQ(r.files["disk.QVR"], text("QVR " + Desc + Exampletext + "\r\nAB\r\nCD\r\n\x1a"));
}
