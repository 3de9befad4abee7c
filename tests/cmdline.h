// The settings of a command line, read as the kestrel command reads it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/library.h"

namespace fx {

// The settings of "kestrel ARGS...", a command line that converts.
inline kestrel::Settings settingsof(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"kestrel"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  kestrel::Parsed p = kestrel::parse(static_cast<int>(argv.size()), argv.data());
  EXPECT_TRUE(p.run) << p.console;
  return p.settings;
}

}  // namespace fx
