#pragma once
// What one run of a program left, and the check that another run left the
// same: the runs of a build against those of the plain-loop build.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/run.hpp"

namespace taltest {

struct Outcome {
  int status = -1;
  std::string out, err;
  std::map<std::string, std::string> files;  // every file of the folder; a link as its target
};

// The exit status, the console and every file of `o` as those of `plain`,
// with no file more; `what` names the run in the messages.
inline void expect_same(const Outcome& plain, const Outcome& o, const std::string& what) {
  EXPECT_EQ(o.status, plain.status) << what << ": exit status\n" << o.err;
  EXPECT_TRUE(o.out == plain.out) << what << ": standard output, "
                                  << first_difference(plain.out, o.out, "plain", "this");
  EXPECT_TRUE(o.err == plain.err) << what << ": standard error, "
                                  << first_difference(plain.err, o.err, "plain", "this");
  for (const auto& [n, content] : plain.files) {
    const auto it = o.files.find(n);
    if (it == o.files.end()) {
      ADD_FAILURE() << what << ": no file " << n;
    } else {
      EXPECT_TRUE(it->second == content) << what << ": file " << n << ", "
                                         << first_difference(content, it->second, "plain", "this");
    }
  }
  for (const auto& [n, content] : o.files) EXPECT_TRUE(plain.files.count(n) == 1) << what << ": a file more, " << n;
}

}  // namespace taltest
