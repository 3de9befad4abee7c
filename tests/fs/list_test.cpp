// The files on the disk end to end: disks made by mtools, wrapped into TD0 with chosen
// sectors damaged, listed by the kestrel command and reported, against what mdir and
// mshowfat say of the intact disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fixture.h"
#include "frontend/library.h"
#include "fs/damaged.h"
#include "fs/fatdisk.h"
#include "harness.h"
#include "kestrel/kestrel.h"

namespace {

using namespace fatdisk;  // NOLINT: the test disks and their tools

// The listing the command should print for the disk, from mdir's entries and the damage
// found through mshowfat's chains: path order, one line each, then the problems and the
// count.
std::string expectedlisting(const std::map<std::string, Seen>& seen,
                            const std::map<std::string, std::vector<std::string>>& damage,
                            const std::vector<std::string>& problems) {
  std::vector<std::vector<std::string>> paths;
  for (const auto& [path, s] : seen) {
    std::vector<std::string> parts;
    size_t at = 0, slash;
    while ((slash = path.find('/', at)) != std::string::npos) {
      parts.push_back(path.substr(at, slash - at));
      at = slash + 1;
    }
    parts.push_back(path.substr(at));
    paths.push_back(parts);
  }
  std::sort(paths.begin(), paths.end());
  std::string out;
  uint64_t files = 0, bytes = 0, hurt = 0;
  for (const auto& parts : paths) {
    std::string path;
    for (const auto& p : parts) path += (path.empty() ? "" : "/") + p;
    const Seen& s = seen.at(path);
    char head[64];
    if (s.folder)
      snprintf(head, sizeof head, "     <DIR>  %s  ", s.date.c_str());
    else
      snprintf(head, sizeof head, "%10u  %s  ", s.size, s.date.c_str());
    out += head + path + (s.folder ? "/" : "");
    auto d = damage.find(path);
    if (d != damage.end()) {
      hurt++;
      out += "  DAMAGED: " + std::to_string(d->second.size()) +
             (d->second.size() == 1 ? " sector (" : " sectors (");
      for (size_t k = 0; k < d->second.size(); k++) out += (k ? ", " : "") + d->second[k];
      out += ")";
    }
    out += "\n";
    if (!s.folder) files++, bytes += s.size;
  }
  for (const auto& p : problems) out += "PROBLEM: " + p + "\n";
  return out + std::to_string(files) + " files, " + std::to_string(bytes) + " bytes, " +
         std::to_string(hurt) + " damaged\n";
}

TEST(FileList, ListNamesTheFilesTheDamagedSectorsHit) {
  NEED_TOOLS();
  Damaged d;
  std::string expected = expectedlisting(
      mdirlisting(d.s), d.hits, {"FAT copy 1 damaged at cylinder 0 head 0 sector 2 (crc-error)"});
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    Bytes td0 = wrap(d.img, d.g, d.marks, compressed);
    // /Q and W= leave only the listing on the console; the run writes its QVR image.
    fx::Result r = fx::runkestrel({{"disk.td0", td0}}, {"disk.td0", "--list", "/Q", "W=CDHIN"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.files.count("disk.QVR"), 1u);
  }
  // A raw image's run lists the same files, after its own lines.
  fx::Result img = fx::runkestrel({{"disk.td0", wrap(d.img, d.g, d.marks, false)}},
                                  {"disk.td0", "--list", "/Q", "W=CDHIN", "--format=img"});
  EXPECT_EQ(img.status, 0);
  ASSERT_GE(img.out.size(), expected.size());
  EXPECT_EQ(img.out.substr(img.out.size() - expected.size()), expected);
  EXPECT_EQ(img.files.count("disk.img"), 1u);
  // Unquiet: the listing follows the summary.
  fx::Result r = fx::runkestrel({{"disk.td0", wrap(d.img, d.g, d.marks, false)}},
                                {"disk.td0", "--list", "--dry-run"});
  EXPECT_EQ(r.status, 0);
  ASSERT_GE(r.out.size(), expected.size());
  EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
  std::string before = r.out.substr(0, r.out.size() - expected.size());
  EXPECT_EQ(before.substr(before.rfind('\n', before.size() - 2) + 1),
            "160 tracks, 2879 sectors converted.\n");
  EXPECT_EQ(r.files.size(), 1u) << "a dry run writes nothing";
}

TEST(FileList, ReportHoldsTheFileSystem) {
  NEED_TOOLS();
  Damaged d;
  Bytes td0 = wrap(d.img, d.g, d.marks, false);
  fx::Result r =
      fx::runkestrel({{"disk.td0", td0}}, {"disk.td0", "--list", "/Q", "--report=r.json"});
  ASSERT_EQ(r.status, 0);
  auto j = nlohmann::ordered_json::parse(r.files.at("r.json"));
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  auto at = std::find(keys.begin(), keys.end(), "filesystem");
  ASSERT_NE(at, keys.end());
  EXPECT_EQ(*(at - 1), "raw");     // right after the raw image's object
  EXPECT_EQ(*(at + 1), "output");  // before the run's end
  const auto& f = j["filesystem"];
  EXPECT_EQ(f["type"], "FAT12");
  EXPECT_EQ(f["label"], "WORKDISK");
  EXPECT_EQ(f["oem"], std::string(d.img.begin() + 3, d.img.begin() + 11));
  EXPECT_EQ(f["cluster_size"], 512);
  EXPECT_EQ(f["problems"].dump(),
            "[\"FAT copy 1 damaged at cylinder 0 head 0 sector 2 (crc-error)\"]");
  auto seen = mdirlisting(d.s);
  ASSERT_EQ(f["files"].size(), seen.size());
  std::map<std::string, std::vector<std::string>> hits;
  for (const auto& file : f["files"]) {
    std::string path = file["path"];
    ASSERT_EQ(seen.count(path), 1u) << path;
    EXPECT_EQ(file["size"], seen[path].size);
    EXPECT_EQ(file["date"].get<std::string>().substr(0, 16), seen[path].date.replace(10, 1, "T"));
    EXPECT_EQ(file["attributes"], seen[path].folder ? "D" : "A");
    EXPECT_EQ(file["problems"].dump(), "[]");
    for (const auto& h : file["damaged"])
      hits[path].push_back(
          h["why"].get<std::string>() + " " + std::to_string(h["cylinder"].get<int>()) + "/" +
          std::to_string(h["head"].get<int>()) + "/" + std::to_string(h["sector"].get<int>()));
  }
  EXPECT_EQ(hits, d.hits);
  EXPECT_EQ(f["files"][0]["path"], "AFTER.BIN");
  EXPECT_EQ(f["files"][3]["path"], "GAMES");

  // Not asked: no key; asked on a disk without a DOS file system: null and a line.
  r = fx::runkestrel({{"disk.td0", td0}}, {"disk.td0", "/Q", "--report=r.json"});
  EXPECT_FALSE(nlohmann::json::parse(r.files.at("r.json")).contains("filesystem"));
  Bytes blank(d.img.size(), 0xF6);
  r = fx::runkestrel({{"disk.td0", wrap(blank, d.g, {}, false)}},
                     {"disk.td0", "/Q", "--list", "--report=r.json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "no DOS file system found\n");
  EXPECT_TRUE(nlohmann::json::parse(r.files.at("r.json"))["filesystem"].is_null());
}

// The library's report of a run, gathered and written as JSON, is the program's report
// file: the raw image and the file system included.
TEST(FileList, GatheredReportEqualsTheProgramsReportFile) {
  NEED_TOOLS();
  Damaged d;
  Bytes td0 = wrap(d.img, d.g, d.marks, false);
  for (std::vector<std::string> args : {std::vector<std::string>{"disk.td0", "--list", "/Q"},
                                        {"disk.td0", "--extract", "/Q", "--format=img"}}) {
    fx::Result r = fx::runkestrel({{"disk.td0", td0}}, [&] {
      auto a = args;
      a.push_back("--report=r.json");
      return a;
    }());
    ASSERT_EQ(r.status, 0);
    std::vector<const char*> argv{"kestrel"};
    for (const auto& a : args) argv.push_back(a.c_str());
    kestrel::Parsed p = kestrel::parse(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(p.run);
    kestrel::Report report;
    kestrel::Extras extras;
    extras.report = &report;
    kestrel::convert(td0.data(), td0.size(), p.settings, extras);
    const Bytes& file = r.files.at("r.json");
    EXPECT_EQ(kestrel::json(report), std::string(file.begin(), file.end())) << args.back();
  }
}

// The C interface hands each file and folder to its file callback, with its damage and
// its bytes; with list, kestrel_convert's console ends with the listing.
struct Cfiles {
  std::vector<std::string> paths;
  std::map<std::string, std::vector<std::string>> hits;
  std::map<std::string, Bytes> data;
  static void file(void* user, const kestrel_file* f) {
    auto* c = static_cast<Cfiles*>(user);
    c->paths.push_back(f->path);
    for (size_t k = 0; k < f->damaged_count; k++) {
      const kestrel_damage& d = f->damaged[k];
      c->hits[f->path].push_back(std::string(d.why) + " " + std::to_string(d.cylinder) + "/" +
                                 std::to_string(d.head) + "/" + std::to_string(d.sector));
    }
    if (!f->folder) c->data[f->path] = Bytes(f->data, f->data + f->data_size);
  }
};

struct Memsource {
  const Bytes* image;
  bool given = false;
  static int open(void*, const char*) { return 0; }
  static int read(void* user, const uint8_t** block, size_t* size) {
    auto* m = static_cast<Memsource*>(user);
    *size = m->given ? 0 : m->image->size();
    *block = m->image->data();
    m->given = true;
    return 0;
  }
  static void close(void*) {}
};

int nocreate(void*, const char*) { return 0; }
int nowrite(void*, const uint8_t*, size_t) { return 0; }
int noclose(void*) { return 0; }

TEST(FileList, CInterfaceHandsOutEveryFile) {
  NEED_TOOLS();
  Damaged d;
  Bytes td0 = wrap(d.img, d.g, d.marks, true);
  kestrel_options o;
  kestrel_options_init(&o);
  o.input = "disk.td0";
  o.dry_run = true;
  o.files = true;
  Memsource m{&td0};
  kestrel_source source{sizeof source, &m, Memsource::open, Memsource::read, Memsource::close};
  kestrel_sink sink{sizeof sink, nullptr, nocreate, nowrite, noclose, nullptr, nullptr};
  Cfiles got;
  kestrel_events events{};
  events.size = sizeof events;
  events.user = &got;
  events.file = Cfiles::file;
  events.report = kestrel_report_create();
  kestrel_result result{};
  result.size = sizeof result;
  ASSERT_EQ(kestrel_run(&o, &source, &sink, nullptr, &events, nullptr, &result), 0);
  std::vector<std::string> want;
  for (const auto& [path, seen] : mdirlisting(d.s)) want.push_back(path);
  std::vector<std::string> sorted = got.paths;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, want);
  EXPECT_EQ(got.paths.front(), "AFTER.BIN");  // path order
  EXPECT_EQ(got.hits, d.hits);
  d.s.must("mkdir want && mcopy -i disk.img -s -m -n '::*' want/");
  EXPECT_EQ(got.data.at("Long File Name.txt"), d.s.read("want/Long File Name.txt"));
  EXPECT_EQ(got.data.at("EMPTY.DAT"), Bytes());
  // Read for the callback only: the report does not hold the files.
  char* json = nullptr;
  size_t size = 0;
  ASSERT_EQ(kestrel_report_json(events.report, &json, &size), 0);
  EXPECT_EQ(std::string(json, size).find("\"filesystem\""), std::string::npos);
  kestrel_free(json);
  kestrel_report_free(events.report);
  kestrel_result_free(&result);

  // list: the listing on the console and the file system in the report.
  o.files = false;
  o.list = true;
  o.quiet = true;
  o.quiet_warnings = 0xFF;
  ASSERT_EQ(kestrel_convert(td0.data(), td0.size(), &o, &result), 0);
  std::string console(result.console, result.console_size);
  EXPECT_EQ(console,
            expectedlisting(mdirlisting(d.s), d.hits,
                            {"FAT copy 1 damaged at cylinder 0 head 0 sector 2 (crc-error)"}));
  EXPECT_NE(
      std::string(result.report, result.report_size).find("\"filesystem\":{\"type\":\"FAT12\""),
      std::string::npos);
  kestrel_result_free(&result);
}

// Batch mode lists each image's files in its block, also under /Q.
TEST(FileList, BatchListsEachImageInItsBlock) {
  NEED_TOOLS();
  Damaged d;
  std::string expected = expectedlisting(
      mdirlisting(d.s), d.hits, {"FAT copy 1 damaged at cylinder 0 head 0 sector 2 (crc-error)"});
  d.s.must("mkdir coll");
  d.s.write("coll/a.td0", wrap(d.img, d.g, d.marks, false));
  d.s.write("coll/b.td0", wrap(Bytes(d.img.size(), 0xF6), d.g, {}, true));
  int status = 0;
  std::string out = d.s.run(
      std::string("'") + fx::kestrelpath() + "' --batch coll --list /Q W=CDHIN --dry-run", &status);
  EXPECT_EQ(status, 0);
  std::string block;
  std::istringstream lines(expected);
  for (std::string line; std::getline(lines, line);) block += "coll/a.td0: " + line + "\n";
  EXPECT_EQ(out, block + "coll/b.td0: no DOS file system found\n2 images: 2 converted, 0 failed\n");
}

// The map's title of a damaged sector names its file.
TEST(FileList, MapTitlesNameTheFileOfADamagedSector) {
  NEED_TOOLS();
  Damaged d;
  Bytes td0 = wrap(d.img, d.g, d.marks, false);
  fx::Result r = fx::runkestrel({{"disk.td0", td0}}, {"disk.td0", "--list", "/Q", "--map"});
  ASSERT_EQ(r.status, 0);
  std::string svg(r.files.at("disk.svg").begin(), r.files.at("disk.svg").end());
  auto title = [&](const std::string& place) {
    size_t at = svg.find("<title>" + place + ", ");
    return at == std::string::npos ? "" : svg.substr(at + 7, svg.find("</title>", at) - at - 7);
  };
  auto where = [](uint64_t lba) {
    return "cylinder " + std::to_string(lba / 36) + " head " + std::to_string(lba / 18 % 2) +
           " sector " + std::to_string(lba % 18 + 1);
  };
  auto frag = showfat(d.s, "FRAG.BIN");
  auto advent = showfat(d.s, "GAMES/ADVENT/advent.exe");
  uint64_t saves = 33 + showfat(d.s, "GAMES/ADVENT/SAVES")[0] - 2;
  EXPECT_EQ(title(where(33 + frag[4] - 2)),
            where(33 + frag[4] - 2) + ", 512 bytes: CRC error, in FRAG.BIN");
  EXPECT_EQ(title(where(33 + advent[2] - 2)),
            where(33 + advent[2] - 2) + ", 512 bytes: no data field, in GAMES/ADVENT/advent.exe");
  EXPECT_EQ(title(where(saves)), where(saves) + ", 512 bytes: CRC error, in GAMES/ADVENT/SAVES/");
  EXPECT_EQ(title(where(1)), where(1) + ", 512 bytes: CRC error, in FAT copy 1");
  EXPECT_EQ(title(where(2000)), where(2000) + ", 512 bytes: CRC error, all bytes equal");
  EXPECT_EQ(title(where(33 + frag[3] - 2)), where(33 + frag[3] - 2) + ", 512 bytes: good");
  // Without --list the map names no file.
  r = fx::runkestrel({{"disk.td0", td0}}, {"disk.td0", "/Q", "--map"});
  svg.assign(r.files.at("disk.svg").begin(), r.files.at("disk.svg").end());
  EXPECT_EQ(title(where(1)), where(1) + ", 512 bytes: CRC error");
}

// A run that fails partway lists what the tracks read hold: the rest is "no-track".
TEST(FileList, FailedRunListsTheTracksRead) {
  NEED_TOOLS();
  Damaged d;
  Bytes td0 = wrap(d.img, d.g, {}, false, 2);  // one cylinder, then the input ends
  td0.pop_back();                              // no end marker, but a track header
  Bytes bad = fx::trackheader(18, 1, 0, 1);    // whose CRC is wrong
  td0.insert(td0.end(), bad.begin(), bad.end());
  fx::Result r = fx::runkestrel({{"disk.td0", td0}}, {"disk.td0", "--list", "/Q"});
  EXPECT_EQ(r.status, 255);
  // The root folder lies in the first cylinder: its entries are listed; the last file's
  // data lies beyond the tracks read.
  auto frag = showfat(d.s, "FRAG.BIN");
  uint64_t first = 33 + frag[0] - 2;
  std::string want = "      3684  " + mdirlisting(d.s).at("FRAG.BIN").date +
                     "  FRAG.BIN  DAMAGED: 8 sectors (no-track " + std::to_string(first / 36) +
                     "/" + std::to_string(first / 18 % 2) + "/" + std::to_string(first % 18 + 1);
  EXPECT_NE(r.out.find(want), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n         7  1994-03-02 10:20  README.TXT"), std::string::npos) << r.out;
}

// What the file-system work prints starts a line of its own, also after a comment's last
// line under /Q or a fatal message that ends none; --extract says when the disk holds no
// file system to extract; batch mode's failure list keeps the fatal message alone.
TEST(FileList, ItsLinesStartLinesOfTheirOwn) {
  fx::Image img;  // a track of zero bytes: no DOS file system
  fx::Track t;
  for (uint8_t n = 1; n <= 9; n++) t.sectors.push_back({0, 0, n, 2, 0, fx::fill(512, 0)});
  img.tracks = {t};
  fx::Image noted = img;
  noted.hascomment = true;
  noted.c.text = {'n', 'o', 't', 'e'};
  fx::Image cut = img;  // the next track header's CRC is wrong
  cut.end = false;
  Bytes failing = fx::build(cut), bad = fx::trackheader(9, 1, 0, 1);
  failing.insert(failing.end(), bad.begin(), bad.end());
  const std::string Comment = " 5/03/1998 12:34:56\nnote\n", None = "no DOS file system found\n";
  struct Case {
    Bytes image;
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {fx::build(noted), {"disk.td0", "/Q", "--list"}, Comment + None, 0},
      {fx::build(noted), {"disk.td0", "/Q", "--extract"}, Comment + None, 0},
      {fx::build(noted), {"disk.td0", "/Q", "--format=img", "--list"}, Comment + None, 0},
      {failing, {"disk.td0", "/Q", "--list"}, "Track header CRC error\n" + None, 255},
      {failing,
       {"--batch", "/Q", "--list", "disk.td0"},
       "disk.td0: Track header CRC error\ndisk.td0: " + None +
           "1 images: 0 converted, 1 failed\n"
           "disk.td0: Track header CRC error (partial: disk.partial.QVR)\n",
       1},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.args) args += " " + a;
    SCOPED_TRACE(args);
    fx::Result r = fx::runkestrel({{"disk.td0", c.image}}, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
  }
}

// Runs the built kestrel in the scratch folder with TZ=UTC: its console, and its status.
std::string kestrel(const Scratch& s, const std::string& args, int* status) {
  return s.run(std::string("'") + fx::kestrelpath() + "' " + args, status);
}

std::string mtime(const Scratch& s, const std::string& path) {
  return s.run("date -u -r '" + path + "' '+%Y-%m-%d %H:%M:%S'");
}

TEST(FileExtract, WritesEveryFileAsMcopyDoesDamagedOnesWithWhatTheImageHolds) {
  NEED_TOOLS();
  Damaged d;
  d.s.write("disk.td0", wrap(d.img, d.g, d.marks, true));
  int status = 0;
  EXPECT_EQ(kestrel(d.s, "disk.td0 --extract /Q W=CDHIN", &status), "");
  EXPECT_EQ(status, 0);
  d.s.must("mkdir want && mcopy -i disk.img -s -m -n '::*' want/");
  // Every name and folder as mcopy writes them; the bytes too but where sectors were lost.
  EXPECT_EQ(d.s.run("cd want && find . | sort"), d.s.run("cd disk.files && find . | sort"));
  auto lost = [&](const std::string& path, uint32_t cluster, size_t bytes) {
    Bytes b = d.s.read("want/" + path);
    auto chain = showfat(d.s, path);
    size_t at =
        static_cast<size_t>(std::find(chain.begin(), chain.end(), cluster) - chain.begin()) * 512;
    std::fill(b.begin() + static_cast<long>(at),
              b.begin() + static_cast<long>(std::min(at + bytes, b.size())), 0);
    return b;
  };
  auto frag = showfat(d.s, "FRAG.BIN");
  EXPECT_EQ(d.s.read("disk.files/FRAG.BIN"), lost("FRAG.BIN", frag[7], 512));
  auto advent = showfat(d.s, "GAMES/ADVENT/advent.exe");
  EXPECT_EQ(d.s.read("disk.files/GAMES/ADVENT/advent.exe"),
            lost("GAMES/ADVENT/advent.exe", advent[2], 512));
  EXPECT_EQ(d.s.read("disk.files/Long File Name.txt"), d.s.read("want/Long File Name.txt"));
  EXPECT_EQ(mtime(d.s, "disk.files/README.TXT"), "1994-03-02 10:20:30\n");
  EXPECT_EQ(mtime(d.s, "disk.files/GAMES/ADVENT/SAVES/SLOT1.SAV"), "2001-12-31 23:59:58\n");
  EXPECT_EQ(d.s.run("ls -a | grep -c partial"), "0\n");

  // The folder must be new or empty; --extract=DIR names it.
  EXPECT_EQ(kestrel(d.s, "disk.td0 --extract /Q W=CDHIN", &status),
            "can't extract into disk.files: not empty\n");
  EXPECT_EQ(status, 255);
  d.s.must("mkdir empty");
  EXPECT_EQ(kestrel(d.s, "disk.td0 --extract=empty O=other /Q W=CDHIN", &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d.s.run("cd empty && find . | sort"), d.s.run("cd want && find . | sort"));
  EXPECT_EQ(kestrel(d.s, "disk.td0 --extract=x --dry-run", &status).substr(0, 12), "KESTREL 1.0 ");
  EXPECT_EQ(status, 255);
}

// Batch mode extracts each image's files beside its output; a folder that holds anything
// fails its image, before its run.
TEST(FileExtract, BatchExtractsEachImageBesideItsOutput) {
  NEED_TOOLS();
  Damaged d;
  d.s.must("mkdir coll want && mcopy -i disk.img -s -m -n '::*' want/");
  d.s.write("coll/a.td0", wrap(d.img, d.g, d.marks, false));
  d.s.write("coll/b.td0", wrap(Bytes(d.img.size(), 0xF6), d.g, {}, true));
  int status = 0;
  std::string run = std::string("'") + fx::kestrelpath() + "' --batch coll --extract /Q W=CDHIN";
  EXPECT_EQ(d.s.run(run, &status), "2 images: 2 converted, 0 failed\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(d.s.run("cd coll/a.files && find . | sort"), d.s.run("cd want && find . | sort"));
  EXPECT_EQ(d.s.read("coll/a.files/Long File Name.txt"), d.s.read("want/Long File Name.txt"));
  EXPECT_EQ(d.s.run("ls coll"), "a.QVR\na.files\na.td0\nb.QVR\nb.td0\n");
  std::string again = d.s.run(run, &status);
  EXPECT_NE(again.find("coll/a.td0: can't extract into coll/a.files: not empty\n"),
            std::string::npos)
      << again;
  EXPECT_NE(status, 0);
  // --extract=DIR names one folder for every image: a bad command line in batch mode.
  d.s.run(std::string("'") + fx::kestrelpath() + "' --batch coll --extract=x", &status);
  EXPECT_EQ(status, 2);
}

// The folder of any name its own folder can hold is written, however long: a 245-byte
// stem's "<stem>.files" (251 bytes) in a single run and in batch mode, and nothing
// temporary is left beside it.
TEST(FileExtract, FolderOfALongStemIsWritten) {
  NEED_TOOLS();
  Damaged d;
  d.s.must("mkdir want && mcopy -i disk.img -s -m -n '::*' want/");
  const std::string stem(245, 's');
  const Bytes td0 = wrap(d.img, d.g, {}, false);
  const struct {
    const char* label;
    std::string args, out, folder;
  } rows[] = {
      {"single run", "one/" + stem + ".td0 --extract /Q", "", "one/" + stem + ".files"},
      {"batch", "--batch many --extract /Q", "1 images: 1 converted, 0 failed\n",
       "many/" + stem + ".files"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    std::string folder = row.folder.substr(0, row.folder.find('/'));
    d.s.must("mkdir " + folder);
    d.s.write(folder + "/" + stem + ".td0", td0);
    int status = -1;
    EXPECT_EQ(kestrel(d.s, row.args, &status), row.out);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(d.s.run("cd " + row.folder + " && find . | sort"),
              d.s.run("cd want && find . | sort"));
    EXPECT_EQ(d.s.run("ls -A " + folder + " | cut -c 240-"),
              "ssssss.QVR\nssssss.files\nssssss.td0\n");
  }
}

// Files that cannot be written fail a single run with the reason, on the console as in
// batch mode, and its report says so: here a folder the user may not write in (the
// program, a copy the other user can reach, runs as an unprivileged user).
TEST(FileExtract, FilesThatCannotBeWrittenSayWhy) {
  NEED_TOOLS();
  if (geteuid() != 0) GTEST_SKIP() << "the tests do not run as root: no other user to run as";
  Damaged d;
  d.s.must(std::string("chmod 755 . && mkdir locked mine && chmod 777 mine && cp '") +
           fx::kestrelpath() + "' prog");
  d.s.write("mine/disk.td0", wrap(d.img, d.g, {}, false));
  int status = -1;
  EXPECT_EQ(d.s.run("setpriv --reuid=65534 --regid=65534 --clear-groups ./prog mine/disk.td0 "
                    "--extract=locked/files /Q --report=mine/r.json",
                    &status),
            "can't extract into locked/files: Permission denied\n");
  EXPECT_EQ(status, 255);
  EXPECT_EQ(d.s.run("ls -A locked mine"), "locked:\n\nmine:\ndisk.QVR\ndisk.td0\nr.json\n");
  const std::string report = d.s.run("cat mine/r.json");
  EXPECT_NE(report.find("\"status\":255,\"error\":\"can't extract into locked/files: Permission "
                        "denied\",\"reason\":\"Permission denied\","),
            std::string::npos)
      << report;
}

// Names a folder cannot hold, and names taken twice, are written under replacements.
TEST(FileExtract, ReplacesNamesAHostFolderCannotHold) {
  NEED_TOOLS();
  Damaged d;
  // Long names of 128 letters beyond ASCII: over 255 bytes in UTF-8, which no folder holds.
  auto e = [](int n) {
    std::string s;
    while (n-- > 0) s += "\xC3\xA9";
    return s;
  };
  d.s.must("echo x > long && mcopy -i disk.img long '::" + e(128) +
           ".txt' && mcopy -i disk.img long '::" + e(127) + "x.txt'");
  Bytes img = d.s.read("disk.img");
  size_t at = 19 * 512;
  while (img[at] != 0) at += 32;
  auto entry = [&](const char* name11, uint8_t attr) {
    memcpy(&img[at], name11, 11);
    img[at + 11] = attr;
    img[at + 24] = 0x62, img[at + 25] = 0x1C;  // 1994-03-02
    at += 32;
  };
  entry("A/B     TXT", 0x20);
  entry("..         ", 0x20);
  entry("BEL\x07    TXT", 0x20);
  entry("README  TXT", 0x20);
  entry("readme  txt", 0x20);
  d.s.write("disk.td0", wrap(img, d.g, {}, false));
  int status = 0;
  std::string out = kestrel(d.s, "disk.td0 --extract /Q", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "extract: .. written as __\n"
            "extract: A/B.TXT written as A_B.TXT\n"
            "extract: BEL?.TXT written as BEL_.TXT\n"
            "extract: README.TXT written as README~2.TXT\n"
            "extract: readme.txt written as readme~3.txt\n"
            "extract: " +
                e(127) + "x.txt written as " + e(125) + ".txt\n" + "extract: " + e(128) +
                ".txt written as " + e(124) + "~2.txt\n");
  std::string names = d.s.run("cd disk.files && ls -a");
  for (const std::string& n :
       std::vector<std::string>{"__\n", "A_B.TXT\n", "BEL_.TXT\n", "README.TXT\n", "README~2.TXT\n",
                                "readme~3.txt\n", e(125) + ".txt\n", e(124) + "~2.txt\n"})
    EXPECT_NE(names.find(n), std::string::npos) << n << names;
  EXPECT_EQ(d.s.read("disk.files/" + e(124) + "~2.txt"), d.s.read("long"));
  EXPECT_EQ(d.s.run("ls"), "disk.QVR\ndisk.files\ndisk.img\ndisk.td0\nlong\nmtoolsrc\nsrc\n");
}

}  // namespace
