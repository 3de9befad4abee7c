// The C++ layer over the C interface gathers the disk's files into its findings: the same
// paths as mdir lists, the damage the chains hold and the bytes mcopy copies out.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "fs/damaged.h"
#include "fs/fatdisk.h"
#include "kestrel/kestrel.hpp"

namespace {

using namespace fatdisk;  // NOLINT: the test disks and their tools

const kestrel::File* named(const kestrel::Findings& f, const std::string& path) {
  for (const kestrel::File& k : f.files)
    if (k.path == path) return &k;
  return nullptr;
}

}  // namespace

TEST(CxxLayer, FindingsHoldEveryFileWithItsDamageAndBytes) {
  NEED_TOOLS();
  Damaged d;
  kestrel::Options o;
  o.input = "disk.td0";
  o.dry_run = true;
  o.files = true;
  const kestrel::Converted c = kestrel::convert(wrap(d.img, d.g, d.marks, false), o);
  ASSERT_EQ(c.status, 0) << c.message;
  std::vector<std::string> paths, want;
  std::map<std::string, std::vector<std::string>> hits;
  for (const kestrel::File& f : c.findings.files) {
    paths.push_back(f.path);
    for (const kestrel::Damage& h : f.damaged)
      hits[f.path].push_back(h.why + " " + std::to_string(h.cylinder) + "/" +
                             std::to_string(h.head) + "/" + std::to_string(h.sector));
  }
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  for (const auto& [path, seen] : mdirlisting(d.s)) want.push_back(path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, want);
  EXPECT_EQ(hits, d.hits);

  d.s.must("mkdir want && mcopy -i disk.img -s -m -n '::*' want/");
  const kestrel::File* text = named(c.findings, "Long File Name.txt");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->data, d.s.read("want/Long File Name.txt"));
  EXPECT_EQ(text->size, 3000u);
  EXPECT_EQ(text->date, "1994-03-02T10:20:30");
  EXPECT_FALSE(text->folder);
  const kestrel::File* games = named(c.findings, "GAMES");
  ASSERT_NE(games, nullptr);
  EXPECT_TRUE(games->folder);
  EXPECT_EQ(games->attributes, "D");
  EXPECT_TRUE(games->data.empty());

  // Without list or files no file is read.
  o.files = false;
  EXPECT_TRUE(kestrel::convert(wrap(d.img, d.g, d.marks, false), o).findings.files.empty());
}
