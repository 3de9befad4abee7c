// The JSON report: hand-built reports against the exact line the writer must produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frontend/library.h"

namespace {

using kestrel::Removed;
using kestrel::Report;
using kestrel::ReportSector;
using kestrel::ReportTrack;

// A run that failed before anything was read: every optional part is null.
TEST(JsonReport, MissingInputHasEveryOptionalPartNull) {
  Report r;
  r.input = "disk.TD0";
  r.status = 255;
  r.failed = true;
  r.format = "qvr";
  r.error = "can't open disk.TD0";
  r.errnum = 2;  // ENOENT
  EXPECT_EQ(
      kestrel::json(r),
      R"({"version":2,"input":"disk.TD0","format":"qvr",)"
      R"("header":null,"description":null,"comment":null,"tracks":[],"stopped":null,"raw":null,)"
      R"("output":null,"status":255,"error":"can't open disk.TD0",)"
      R"("reason":"No such file or directory",)"
      R"("tracks_converted":0,"sectors_converted":0,"sectors_removed":0})"
      "\n");
}

// The text fields count only through their flags: a stale string behind a cleared flag
// must not leak into the report.
TEST(JsonReport, FlagsDecideBetweenValueAndNull) {
  Report r;
  r.input = "x.td0";
  r.output = "x.QVR";     // created stays false: a dry run knows the name, creates nothing
  r.error = "left over";  // failed stays false
  r.description = "TD 2.1";
  r.comment.date = "1/1/1990";
  r.header.signature = "TD";
  const auto j = nlohmann::ordered_json::parse(kestrel::json(r));
  EXPECT_TRUE(j["output"].is_null());
  EXPECT_TRUE(j["error"].is_null());
  EXPECT_TRUE(j["header"].is_null());
  EXPECT_TRUE(j["description"].is_null());
  EXPECT_TRUE(j["comment"].is_null());
  EXPECT_EQ(j["status"], 0);
}

ReportSector sec(uint8_t number, uint8_t flags, Removed removed, int type) {
  ReportSector s;
  s.number = number;
  s.cylinder = 2;
  s.head = 1;
  s.size = 2;
  s.flags = flags;
  s.removed = removed;
  s.type = type;
  return s;
}

// A whole run: header, description, comment, a zero-sector track, every removal reason,
// a kept record of every type class, warnings and counters at their 32-bit limits.
TEST(JsonReport, FullRecordKeepsKeyOrderAndEveryField) {
  Report r;
  r.input = "disk.td0";
  r.created = true;
  r.output = "disk.QVR";
  r.status = 255;
  r.failed = true;
  r.error = "Header CRC failureNo TD signature";
  r.has_header = true;
  r.header = {"td", 0x00, 0x1F, 0x15, 2, true, 4, 1, true, 0x80, 2};
  r.has_description = true;
  r.description = "TD 2.1 3.5 HD FM S-step, 2 sides ADV, DOS";
  r.has_comment = true;
  r.comment = {"14/03/2026 9:30:05", "line one\nline two"};

  ReportTrack empty;  // a track header without sector records
  empty.cylinder = 0;
  empty.head = 0;
  empty.mode = 5;
  ReportTrack t;
  t.cylinder = 2;
  t.head = 1;
  t.mode = 3;
  t.size = 2;
  t.sectors = {sec(1, 0x00, Removed::none, 1),   sec(2, 0x02, Removed::flags, 4),
               sec(3, 0x00, Removed::number, 0), sec(1, 0x00, Removed::duplicate, 2),
               sec(4, 0x20, Removed::none, 0),   sec(5, 0x00, Removed::none, 8),
               sec(255, 0x00, Removed::none, -1)};  // kept, no type known: null
  t.sectors[5].cylinder = 40;                       // an ID of its own, head outside 0 and 1
  t.sectors[5].head = 3;
  ReportTrack stopped;  // the run failed in this track after two records
  stopped.cylinder = 3;
  stopped.head = 0;
  stopped.sectors = {sec(1, 0x00, Removed::none, -1), sec(2, 0x02, Removed::none, -1)};
  r.format = "qvr";
  r.tracks = {empty, t};
  r.has_stopped = true;
  r.stopped = stopped;
  r.warnings = {{2, 1, "CRC error (bad sector)", 1},
                {2, 1, "Duplicate sector numbers", 1},
                {3, 0, "No DATA field", 2}};
  r.tracks_converted = 4294967295u;
  r.sectors_converted = 1;
  r.sectors_removed = 2;

  EXPECT_EQ(kestrel::json(r),
            R"({"version":2,"input":"disk.td0","format":"qvr",)"
            R"("header":{"signature":"td","sequence":0,"check":31,"version":21,"rate":2,)"
            R"("fm":true,"drive":4,"stepping":1,"has_comment":true,"dos":128,"sides":2},)"
            R"("description":"TD 2.1 3.5 HD FM S-step, 2 sides ADV, DOS",)"
            R"("comment":{"date":"14/03/2026 9:30:05","text":"line one\nline two"},)"
            R"("tracks":[{"cylinder":0,"head":0,"mode":5,"size":null,"sectors":[],"warnings":[]},)"
            R"({"cylinder":2,"head":1,"mode":3,"size":2,"sectors":[)"
            R"({"number":1,"cylinder":2,"head":1,"size":2,"flags":0,)"
            R"("removed":null,"type":1},)"
            R"({"number":2,"cylinder":2,"head":1,"size":2,"flags":2,)"
            R"("removed":"flags","type":null},)"
            R"({"number":3,"cylinder":2,"head":1,"size":2,"flags":0,)"
            R"("removed":"number","type":null},)"
            R"({"number":1,"cylinder":2,"head":1,"size":2,"flags":0,)"
            R"("removed":"duplicate","type":null},)"
            R"({"number":4,"cylinder":2,"head":1,"size":2,"flags":32,)"
            R"("removed":null,"type":0},)"
            R"({"number":5,"cylinder":40,"head":3,"size":2,"flags":0,)"
            R"("removed":null,"type":8},)"
            R"({"number":255,"cylinder":2,"head":1,"size":2,"flags":0,)"
            R"("removed":null,"type":null}],)"
            R"x("warnings":["CRC error (bad sector)","Duplicate sector numbers"]}],)x"
            R"("stopped":{"cylinder":3,"head":0,"sectors":[)"
            R"({"number":1,"cylinder":2,"head":1,"size":2,"flags":0,)"
            R"("removed":null,"type":null},)"
            R"({"number":2,"cylinder":2,"head":1,"size":2,"flags":2,)"
            R"("removed":null,"type":null}],"warnings":["No DATA field"]},"raw":null,)"
            R"("output":"disk.QVR","status":255,)"
            R"("error":"Header CRC failureNo TD signature","reason":null,)"
            R"("tracks_converted":4294967295,"sectors_converted":1,"sectors_removed":2})"
            "\n");
}

// Every byte of every string field is one Latin-1 character when the string is no UTF-8:
// 0x80-0xFF become U+0080 to U+00FF (two UTF-8 bytes), control bytes are escaped, and the
// report is one line.
TEST(JsonReport, StringBytesReadAsLatin1) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  Report r;
  r.input = all;
  r.created = true;
  r.output = all;
  r.failed = true;
  r.error = all;
  r.has_description = true;
  r.description = all;
  r.has_comment = true;
  r.comment = {all, all};
  ReportTrack t;
  r.tracks = {t};
  r.warnings = {{0, 0, all.substr(1), 0}};  // a warning is a C string: no NUL

  const std::string line = kestrel::json(r);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1);  // the only line end is the last byte
  for (char c : line.substr(0, line.size() - 1))
    EXPECT_GE(static_cast<unsigned char>(c), 0x20);  // no raw control byte anywhere

  const auto j = nlohmann::ordered_json::parse(line);  // throws on invalid UTF-8
  const std::string* fields[] = {
      &j["input"].get_ref<const std::string&>(),
      &j["output"].get_ref<const std::string&>(),
      &j["error"].get_ref<const std::string&>(),
      &j["description"].get_ref<const std::string&>(),
      &j["comment"]["date"].get_ref<const std::string&>(),
      &j["comment"]["text"].get_ref<const std::string&>(),
  };
  // The UTF-8 of U+0000 to U+00FF, worked out by hand.
  std::string utf8;
  for (int b = 0; b < 0x80; ++b) utf8 += static_cast<char>(b);
  for (int b = 0x80; b < 0x100; ++b) {
    utf8 += static_cast<char>(b < 0xC0 ? 0xC2 : 0xC3);
    utf8 += static_cast<char>(0x80 | (b & 0x3F));
  }
  for (const std::string* f : fields) EXPECT_EQ(*f, utf8);
  EXPECT_EQ(j["tracks"][0]["warnings"][0], utf8.substr(1));

  // The exact text of the control bytes, DEL and the first and last high bytes.
  const std::string input = line.substr(0, line.find(R"(","input_bytes")"));
  EXPECT_EQ(input.substr(0, 22), R"({"version":2,"input":")");
  EXPECT_EQ(input.substr(22, 6 * 8), R"(\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007)");
  EXPECT_EQ(input.substr(70, 2 * 5 + 6 * 1), R"(\b\t\n\u000b\f\r)");
  EXPECT_NE(input.find(R"(\u001e\u001f !\"#)"), std::string::npos);
  EXPECT_NE(input.find("}~\x7F\xC2\x80\xC2\x81"), std::string::npos);
  EXPECT_NE(input.find(R"(Z[\\])"), std::string::npos);
  EXPECT_EQ(input.substr(input.size() - 4), "\xC3\xBE\xC3\xBF");
}

}  // namespace

namespace {

// A name's bytes from the report: input_bytes (or output_bytes) when the key is there,
// else the string's UTF-8 as it stands.
std::string namebytes(const nlohmann::ordered_json& j, const std::string& key) {
  if (!j.contains(key + "_bytes")) return j[key].get<std::string>();
  const std::string hex = j[key + "_bytes"].get<std::string>();
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace

// Names are their UTF-8 when their bytes are UTF-8; otherwise Latin-1, with their bytes
// in hexadecimal beside them. Text from the image stays Latin-1 whatever it holds.
TEST(JsonReport, NamesAreUtf8OrLatin1WithTheirBytes) {
  struct Row {
    const char* label;
    std::string name;
    std::string shown;  // the string in the report, as UTF-8
    const char* hex;    // input_bytes, or null when the key is absent
  };
  const Row rows[] = {
      {"ascii", "coll/disk.td0", "coll/disk.td0", nullptr},
      {"utf-8",
       "\xc3\xbcn\xc3\xaf c\xc3\xb6"
       "d\xc3\xa9/a.td0",
       "\xc3\xbcn\xc3\xaf c\xc3\xb6"
       "d\xc3\xa9/a.td0",
       nullptr},
      {"latin-1", "\xfc.td0", "\xc3\xbc.td0", "fc2e746430"},
      {"mixed: utf-8 and a stray byte", "\xc3\xbc\xfc", "\xc3\x83\xc2\xbc\xc3\xbc", "c3bcfc"},
      {"a cut sequence", "a\xe2\x82", "a\xc3\xa2\xc2\x82", "61e282"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Report r;
    r.input = row.name;
    r.created = true;
    r.output = row.name + ".QVR";
    r.failed = true;
    r.error = "can't write " + row.name + ".QVR";
    r.has_description = true;
    r.description = row.name;  // not a name: read as Latin-1
    const auto j = nlohmann::ordered_json::parse(kestrel::json(r));
    EXPECT_EQ(j["input"], row.shown);
    EXPECT_EQ(j["output"], row.shown + ".QVR");
    EXPECT_EQ(j["error"], "can't write " + row.shown + ".QVR");
    EXPECT_EQ(j.contains("input_bytes"), row.hex != nullptr);
    EXPECT_EQ(j.contains("output_bytes"), row.hex != nullptr);
    if (row.hex) {
      EXPECT_EQ(j["input_bytes"], row.hex);
    }
    EXPECT_EQ(namebytes(j, "input"), row.name);
    EXPECT_EQ(namebytes(j, "output"), row.name + ".QVR");
    std::string latin1;
    for (char c : row.name) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80) {
        latin1 += c;
      } else {
        latin1 += static_cast<char>(0xC0 | b >> 6);
        latin1 += static_cast<char>(0x80 | (b & 0x3F));
      }
    }
    EXPECT_EQ(j["description"], latin1);
    // The keys keep their order: each _bytes key right after its name.
    std::vector<std::string> keys;
    for (auto k = j.begin(); k != j.end(); ++k) keys.push_back(k.key());
    auto at = [&](const char* k) { return std::find(keys.begin(), keys.end(), k) - keys.begin(); };
    EXPECT_EQ(at("input"), 1);
    EXPECT_EQ(at("format"), row.hex ? 3 : 2);
    if (row.hex) {
      EXPECT_EQ(at("input_bytes"), at("input") + 1);
      EXPECT_EQ(at("output_bytes"), at("output") + 1);
    }
    EXPECT_EQ(at("status"), at("output") + (row.hex ? 2 : 1));
  }
  // Without an output there is no output_bytes either.
  Report none;
  none.input = "\xff";
  const auto j = nlohmann::ordered_json::parse(kestrel::json(none));
  EXPECT_TRUE(j["output"].is_null());
  EXPECT_FALSE(j.contains("output_bytes"));
  EXPECT_EQ(j["input_bytes"], "ff");
}
