// The report file of --report=FILE and the dry run, end to end: the file holds the run's
// JSON line, also when the run failed; it is created before the input is opened; a dry run
// prints what a real run prints and creates no output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cmdline.h"
#include "frontend/library.h"
#include "harness.h"
#include "qvrmodel.h"

using namespace fx;
using json = nlohmann::json;

namespace {

using Files = std::map<std::string, Bytes>;

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// What a report says, one line: status, error, output, which parts are null, every
// track ("cylinder.head:" then each record's "number flags removed type") and the
// counters.
std::string digest(json r) {
  auto opt = [](const json& v) { return v.is_null() ? std::string("null") : v.dump(); };
  std::string s = "status " + r["status"].dump() + " error " + opt(r["error"]) + " output " +
                  opt(r["output"]) + " header " + (r["header"].is_null() ? "null" : "set") +
                  " description " + (r["description"].is_null() ? "null" : "set") + " comment " +
                  (r["comment"].is_null() ? "null" : "set") + "\n";
  for (json t : r["tracks"]) {
    s += t["cylinder"].dump() + "." + t["head"].dump() + ":";
    for (json x : t["sectors"])
      s += " " + x["number"].dump() + "/" + x["flags"].dump() + "/" + opt(x["removed"]) + "/" +
           opt(x["type"]);
    s += "\n";
  }
  size_t warnings = r["stopped"].is_null() ? 0 : r["stopped"]["warnings"].size();
  for (json t : r["tracks"]) warnings += t["warnings"].size();
  s += "warnings " + std::to_string(warnings) + " counters " + r["tracks_converted"].dump() + " " +
       r["sectors_converted"].dump() + " " + r["sectors_removed"].dump();
  return s;
}

// A file's bytes parsed as one JSON object and a line end.
json reportof(const Files& files, const std::string& name) {
  auto it = files.find(name);
  if (it == files.end()) {
    ADD_FAILURE() << "no " << name;
    return json();
  }
  std::string line = str(it->second);
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  return json::parse(line);
}

void linktofull(const std::string& dir) {
  EXPECT_EQ(symlink("/dev/full", (dir + "/full.QVR").c_str()), 0);
}

// Two tracks and a track without records; the first track holds a CRC error.
Image twotracks() {
  Image img;
  img.tracks = {{0, 0, {qm::fillsector(1, 0xE5), qm::fillsector(2, 0x10, 0x02)}},
                {0, 1, {qm::fillsector(1, 0x11), qm::fillsector(2, 0x12)}},
                {1, 0, {}}};
  return img;
}

}  // namespace

// The whole line of a valid run, key by key in its order.
TEST(ReportFile, ValidRunHoldsTheWholeReport) {
  Image img;
  img.hascomment = true;
  img.c.text = text("notes");
  img.tracks = {{0, 0, {qm::fillsector(1, 0xE5), qm::fillsector(2, 0x10, 0x02)}}};
  const Bytes image = build(img);
  Result r = runkestrel({{"disk.td0", image}}, {"disk.td0", "--report=r.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "TD 1.5 3.5 LD MFM S-step, 2 sides 5/03/1998 12:34:56\nnotes\n"
            "000: CRC error (bad sector)\n1 tracks, 2 sectors converted.\n");
  ASSERT_EQ(r.files.size(), 3u);
  EXPECT_EQ(str(r.files["r.json"]),
            R"({"version":2,"input":"disk.td0","format":"qvr",)"
            R"("header":{"signature":"TD","sequence":0,"check":0,"version":21,"rate":0,)"
            R"("fm":false,"drive":3,"stepping":0,"has_comment":true,"dos":0,"sides":2},)"
            R"("description":"TD 1.5 3.5 LD MFM S-step, 2 sides",)"
            R"("comment":{"date":"5/03/1998 12:34:56","text":"notes"},)"
            R"("tracks":[{"cylinder":0,"head":0,"mode":5,"size":0,"sectors":[)"
            R"({"number":1,"cylinder":0,"head":0,"size":0,"flags":0,"removed":null,"type":2},)"
            R"({"number":2,"cylinder":0,"head":0,"size":0,"flags":2,"removed":null,"type":6}],)"
            R"x("warnings":["CRC error (bad sector)"]}],"stopped":null,"raw":null,)x"
            R"("output":"disk.QVR","status":0,"error":null,"reason":null,)"
            R"("tracks_converted":1,"sectors_converted":2,"sectors_removed":0})"
            "\n");
}

// Every way a run ends, and every removal option: the console, the status and the files
// are those of the same run without --report, and the report says what happened.
TEST(ReportFile, EveryRunEndsWithItsReport) {
  // One track: three records numbered 1, the second flagged with a CRC error, then a 2
  // and a 9.
  Image removal;
  removal.tracks = {{0,
                     0,
                     {qm::fillsector(1, 0x11), qm::fillsector(1, 0x33, 0x02),
                      qm::fillsector(1, 0x44), qm::fillsector(2, 0x22), qm::fillsector(9, 0x99)}}};
  Image badcrc;
  badcrc.h.crcxor = 1;
  Image rate;
  rate.h.den = 0x03;
  Image cut = twotracks();
  cut.tracks.pop_back();
  cut.end = false;
  const Bytes midtrack =
      build(cut) + trackheader(2, 1, 0) + sectorheader(1, 0, 1, 0, 0) + datablock(3, fill(128, 0));
  const std::string two =
      "0.0: 1/0/null/2 2/2/null/6\n"
      "0.1: 1/0/null/2 2/0/null/2\n";
  const std::string okhead =
      "status 0 error null output \"disk.QVR\" header set description set comment null\n";
  struct Row {
    const char* label;
    Bytes image;
    std::vector<std::string> args;
    std::string digest;
  } rows[] = {
      {"valid", build(twotracks()), {"disk.td0"}, okhead + two + "1.0:\nwarnings 1 counters 3 4 0"},
      {"none removed",
       build(removal),
       {"disk.td0"},
       okhead + "0.0: 1/0/null/2 1/2/null/6 1/0/null/2 2/0/null/2 9/0/null/2\n"
                "warnings 2 counters 1 5 0"},
      {"/RF",
       build(removal),
       {"disk.td0", "/RF"},
       okhead + "0.0: 1/0/null/2 1/2/\"duplicate\"/null 1/0/\"duplicate\"/null 2/0/null/2 "
                "9/0/null/2\nwarnings 0 counters 1 5 0"},
      {"/RL",
       build(removal),
       {"disk.td0", "/RL"},
       okhead + "0.0: 1/0/\"duplicate\"/null 1/2/\"duplicate\"/null 1/0/null/2 2/0/null/2 "
                "9/0/null/2\nwarnings 0 counters 1 5 0"},
      {"F=C",
       build(removal),
       {"disk.td0", "F=C"},
       okhead + "0.0: 1/0/null/2 1/2/\"flags\"/null 1/0/null/2 2/0/null/2 9/0/null/2\n"
                "warnings 1 counters 1 5 1"},
      {"M=2",
       build(removal),
       {"disk.td0", "M=2"},
       okhead + "0.0: 1/0/null/2 1/2/null/6 1/0/null/2 2/0/null/2 9/0/\"number\"/null\n"
                "warnings 2 counters 1 5 1"},
      {"/RL with F= and M=",
       build(removal),
       {"disk.td0", "/RL", "F=C", "M=8"},
       okhead + "0.0: 1/0/\"duplicate\"/null 1/2/\"flags\"/null 1/0/null/2 2/0/null/2 "
                "9/0/\"number\"/null\nwarnings 0 counters 1 5 2"},
      {"missing input",
       {},
       {"nothere"},
       "status 255 error \"can't open nothere.TD0\" output null header null description null "
       "comment null\nwarnings 0 counters 0 0 0"},
      {"header failure",
       build(badcrc),
       {"disk.td0"},
       "status 255 error \"Header CRC failure\" output null header null description null "
       "comment null\nwarnings 0 counters 0 0 0"},
      {"unknown data rate",
       build(rate),
       {"disk.td0"},
       "status 255 error \"Unknown data rate\" output \"disk.QVR\" header set description set "
       "comment null\nwarnings 0 counters 0 0 0"},
      {"failure mid-track",
       midtrack,
       {"disk.td0"},
       "status 255 error \"Unknown data mode: 03\" output \"disk.QVR\" header set description "
       "set comment null\n" +
           two + "warnings 1 counters 2 4 0"},
      {"one-track stop",
       build(twotracks()),
       {"disk.td0", "/D1"},
       okhead + "0.0: 1/0/null/2 2/2/null/6\nwarnings 1 counters 1 2 0"},
      {"write error",
       build(twotracks()),
       {"disk.td0", "O=full"},
       // The output on /dev/full holds nothing whole: the counters say so.
       "status 255 error \"can't write full.QVR\" output \"full.QVR\" header set description "
       "set comment null\n" +
           two + "1.0:\nwarnings 1 counters 0 0 0"},
      {"dry run",
       build(twotracks()),
       {"disk.td0", "--dry-run"},
       "status 0 error null output null header set description set comment null\n" + two +
           "1.0:\nwarnings 1 counters 3 4 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Files in;
    if (!row.image.empty()) in["disk.td0"] = row.image;
    std::vector<std::string> args = row.args;
    Result plain = runkestrel(in, args, linktofull);
    args.push_back("--report=r.json");
    Result r = runkestrel(in, args, linktofull);
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.status, plain.status);
    json rep = reportof(r.files, "r.json");
    EXPECT_EQ(digest(rep), row.digest);
    // The error is the message as printed, without its line end.
    if (!rep["error"].is_null()) {
      std::string message = rep["error"];
      EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    }
    r.files.erase("r.json");
    EXPECT_EQ(r.files, plain.files);
    // The file holds what the library reports for the same run.
    if (!row.image.empty() && std::count(args.begin(), args.end(), "O=full") == 0) {
      kestrel::Report report;
      kestrel::Extras x;
      x.report = &report;
      kestrel::Result c = kestrel::convert(row.image.data(), row.image.size(), settingsof(args), x);
      EXPECT_EQ(rep, json::parse(kestrel::json(report)));
      EXPECT_EQ(c.console, r.out);
    }
  }
}

// A dry run reads the whole image, prints what a real run prints, and creates no output
// nor touches one that is there (a link to /dev/full included).
TEST(ReportFile, DryRunCreatesAndTouchesNoOutput) {
  const Bytes image = build(twotracks());
  const std::string out =
      "TD 1.5 3.5 LD MFM S-step, 2 sides\n000: CRC error (bad sector)\n"
      "3 tracks, 4 sectors converted.\n";
  Result real = runkestrel({{"disk.td0", image}}, {"disk.td0"});
  EXPECT_EQ(real.out, out);
  Result dry =
      runkestrel({{"disk.td0", image}, {"disk.QVR", text("old")}}, {"--dry-run", "disk.td0"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, out);
  EXPECT_EQ(dry.files, (Files{{"disk.td0", image}, {"disk.QVR", text("old")}}));
  dry = runkestrel({{"disk.td0", image}}, {"disk.td0", "O=full", "--dry-run"}, linktofull);
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, out);
  EXPECT_EQ(dry.files, (Files{{"disk.td0", image}}));
  // The output name that is the input itself is never opened either.
  dry = runkestrel({{"x.QVR", image}}, {"x.QVR", "--dry-run"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, out);
  EXPECT_EQ(dry.files, (Files{{"x.QVR", image}}));
  // A damaged image fails as it does in a real run.
  Image open = twotracks();
  open.end = false;
  const Bytes cut = build(open) + trackheader(1, 2, 0) + sectorheader(2, 0, 1, 0, 0);
  Result realcut = runkestrel({{"disk.td0", cut}}, {"disk.td0"});
  dry = runkestrel({{"disk.td0", cut}}, {"disk.td0", "--dry-run"});
  EXPECT_EQ(realcut.status, 255);
  EXPECT_EQ(dry.status, 255);
  EXPECT_EQ(dry.out, realcut.out);
  EXPECT_EQ(dry.files, (Files{{"disk.td0", cut}}));
}

// The report file is created before the input is opened: when it cannot be, or when it is
// the input itself, the run does nothing else.
TEST(ReportFile, CannotCreateEndsTheRunBeforeItStarts) {
  const Bytes image = build(twotracks());
  struct Row {
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {{"disk.td0", "--report=nodir/r.json"},
       "can't create nodir/r.json: No such file or directory\n"},
      {{"disk.td0", "--report=disk.td0"}, "can't create disk.td0\n"},
      {{"./disk.td0", "--report=disk.td0"}, "can't create disk.td0\n"},
      {{"nothere", "--report=nodir/r"}, "can't create nodir/r: No such file or directory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[1]);
    Result r = runkestrel({{"disk.td0", image}}, row.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.files, (Files{{"disk.td0", image}}));
  }
}

// A report or map that would be the run's output, or a map that would be the report, is
// refused before the input is opened (either file would be lost to the other); files that
// were there are left as they were. A dry run creates no output, so its report may take
// the output's name.
TEST(ReportFile, CompanionThatIsTheOutputOrTheReportIsRefused) {
  const Bytes image = build(twotracks());
  const Bytes old = {'o', 'l', 'd'};
  struct Row {
    Files files;
    std::vector<std::string> args;
    std::string out;
  } rows[] = {
      {{}, {"disk.td0", "--report=disk.QVR"}, "can't create disk.QVR\n"},
      {{}, {"disk.td0", "--report=./disk.QVR"}, "can't create ./disk.QVR\n"},
      {{{"out.QVR", old}}, {"disk.td0", "O=out", "--report=out.QVR"}, "can't create out.QVR\n"},
      {{}, {"disk.td0", "--map=disk.QVR"}, "can't create disk.QVR\n"},
      {{}, {"disk.td0", "--report=r.json", "--map=disk.QVR"}, "can't create disk.QVR\n"},
      {{}, {"disk.td0", "--report=r.json", "--map=./r.json"}, "can't create ./r.json\n"},
      {{{"disk.svg", old}}, {"disk.td0", "--report=disk.svg", "--map"}, "can't create disk.svg\n"},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    row.files["disk.td0"] = image;
    Result r = runkestrel(row.files, row.args);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, row.out);
    EXPECT_EQ(r.files, row.files);
  }
  Result dry =
      runkestrel({{"disk.td0", image}}, {"disk.td0", "/Q", "--dry-run", "--report=disk.QVR"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(reportof(dry.files, "disk.QVR")["output"], nullptr);
}

// Strings are their bytes read as Latin-1: a comment with bytes above 0x7F and control
// bytes comes out as valid JSON holding the same code points.
TEST(ReportFile, CommentBytesReadAsLatin1) {
  Image img;
  img.hascomment = true;
  img.c.text = Bytes{'c', 'a', 'f', 0xE9, 0, 0x01, 0x1B, 0xFF, '"', '\\', 0x7F, 0x80};
  Result r = runkestrel({{"disk.td0", build(img)}}, {"disk.td0", "/Q", "--report=r.json"});
  EXPECT_EQ(r.status, 0);
  json rep = reportof(r.files, "r.json");
  EXPECT_EQ(rep["comment"]["text"], "caf\u00e9\n\u0001\u001b\u00ff\"\\\u007f\u0080");
  EXPECT_EQ(rep["comment"]["date"], "5/03/1998 12:34:56");
  const std::string line = str(r.files["r.json"]);
  // Written as UTF-8: 0xE9 is the two bytes C3 A9.
  EXPECT_NE(line.find("\"text\":\"caf\xc3\xa9\\n"), std::string::npos) << line;
}

// A report or map that cannot be written is named after the run's own output, and the
// status is 255 though the conversion went through.
TEST(ReportFile, CannotWriteEndsWithStatus255) {
  const Bytes image = build(twotracks());
  const std::string out =
      "TD 1.5 3.5 LD MFM S-step, 2 sides\n000: CRC error (bad sector)\n"
      "3 tracks, 4 sectors converted.\n";
  Result real = runkestrel({{"disk.td0", image}}, {"disk.td0"});
  for (const char* option : {"--report=full.json", "--map=full.json"}) {
    SCOPED_TRACE(option);
    Result r = runkestrel({{"disk.td0", image}}, {"disk.td0", option}, [](const std::string& d) {
      EXPECT_EQ(symlink("/dev/full", (d + "/full.json").c_str()), 0);
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, out + "can't write full.json: No space left on device\n");
    EXPECT_EQ(r.files, real.files);
  }
}

namespace {

// A name's bytes as the report gives them: from input_bytes (output_bytes) when the key
// is there, else the string as it stands.
std::string namebytes(const json& j, const std::string& key) {
  if (!j.contains(key + "_bytes")) return j[key].get<std::string>();
  const std::string hex = j[key + "_bytes"].get<std::string>();
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace

// Images named in UTF-8, in Latin-1 and in a mix of the two: every input and output name
// of the report, single run and batch, opens the very file again.
TEST(ReportFile, EveryNameOpensAgainFromTheReport) {
  const Bytes image = build(Image{});
  const std::string names[] = {
      "\xc3\xbcn\xc3\xaf c\xc3\xb6"
      "d\xc3\xa9.td0",  // UTF-8
      "\xfc"
      "ber.td0",           // Latin-1
      "\xc3\xbc\xfc.td0",  // UTF-8, then a Latin-1 byte
  };
  const std::string utf8[] = {
      "\xc3\xbcn\xc3\xaf c\xc3\xb6"
      "d\xc3\xa9.td0",
      "\xc3\xbc"
      "ber.td0",
      "\xc3\x83\xc2\xbc\xc3\xbc.td0"};
  Files files;
  for (const std::string& n : names) files[n] = image;

  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(utf8[k]);
    Result r = runkestrel(files, {names[k], "--report=r.json"});
    EXPECT_EQ(r.status, 0);
    json rep = reportof(r.files, "r.json");
    EXPECT_EQ(rep["input"], utf8[k]);
    EXPECT_EQ(rep.contains("input_bytes"), k > 0);
    EXPECT_EQ(r.files[namebytes(rep, "input")], image);
    EXPECT_EQ(r.files.count(namebytes(rep, "output")), 1u);
  }

  Result r = runkestrel(files, {"--batch", "/Q", "--report=r.jsonl", "--", "."});
  EXPECT_EQ(r.status, 0) << r.out;
  std::string lines = str(r.files["r.jsonl"]);
  std::vector<std::string> opened;
  for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
    json rep = json::parse(lines.substr(at, end - at));
    const std::string input = namebytes(rep, "input"), output = namebytes(rep, "output");
    ASSERT_EQ(input.rfind("./", 0), 0u) << input;
    EXPECT_EQ(r.files[input.substr(2)], image);
    EXPECT_EQ(r.files.count(output.substr(2)), 1u) << output;
    opened.push_back(input.substr(2));
  }
  std::sort(opened.begin(), opened.end());
  std::vector<std::string> want(std::begin(names), std::end(names));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(opened, want);
}

// A raw image's run: the library's report of it has the raw object the file has.
TEST(ReportFile, RawImageRunHasTheRawObjectInTheLibrarysReportToo) {
  const Bytes image = build(twotracks());
  const std::vector<std::string> args = {"disk.td0", "--format=img", "--report=r.json"};
  Result r = runkestrel({{"disk.td0", image}}, args);
  json rep = reportof(r.files, "r.json");
  ASSERT_TRUE(rep["raw"].is_object()) << rep.dump();
  kestrel::Report report;
  kestrel::Extras x;
  x.report = &report;
  kestrel::convert(image.data(), image.size(), settingsof(args), x);
  EXPECT_EQ(rep, json::parse(kestrel::json(report)));
}
