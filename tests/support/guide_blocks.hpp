#pragma once
// The fenced blocks of the user's guide that carry a name in their info
// string ("```text small._rs", "```bash run-models.sh"), for the tests that
// run what the guide shows rather than a copy of it.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

namespace taltest {

// Name -> content of every fenced block of the guide `file` whose info
// string is `kind` and a name.
inline std::map<std::string, std::string> guide_blocks(const std::string& file, const std::string& kind) {
  std::ifstream in(file);
  EXPECT_TRUE(in) << file;
  std::map<std::string, std::string> files;
  const std::string opening = "```" + kind + " ";
  std::string line, name, content;
  bool inside = false, wanted = false;
  while (std::getline(in, line)) {
    if (!inside && line.rfind("```", 0) == 0) {
      inside = true;
      wanted = line.rfind(opening, 0) == 0;
      name = wanted ? line.substr(opening.size()) : "";
      content.clear();
    } else if (inside && line == "```") {
      inside = false;
      if (!wanted) continue;
      EXPECT_EQ(files.count(name), 0u) << name << " is shown twice";
      files[name] = content;
    } else if (inside) {
      content += line + "\n";
    }
  }
  EXPECT_FALSE(inside) << "a block of the guide is not closed";
  return files;
}

}  // namespace taltest
