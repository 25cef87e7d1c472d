#include "tests/support/run.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

namespace taltest {

namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

}  // namespace

RunResult run_program(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& input) {
  return run_program(exe, dir, args, input, "");
}

RunResult run_program(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& input, const std::string& shell_setup) {
  const std::filesystem::path io = dir.path() / ".io";
  std::filesystem::create_directories(io);
  const std::string in_file = (io / "stdin").string();
  const std::string out_file = (io / "stdout").string();
  const std::string err_file = (io / "stderr").string();
  std::FILE* f = std::fopen(in_file.c_str(), "wb");
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);

  std::string cmd = "cd " + quoted(dir.path().string()) + " && ";
  if (!shell_setup.empty()) cmd += "{ " + shell_setup + "; ";
  cmd += quoted(exe);
  for (const std::string& a : args) cmd += " " + quoted(a);
  cmd += " <" + quoted(in_file) + " >" + quoted(out_file) + " 2>" + quoted(err_file);
  if (!shell_setup.empty()) cmd += "; }";
  const int raw = std::system(cmd.c_str());

  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = dir.read(".io/stdout");
  r.err = dir.read(".io/stderr");
  std::filesystem::remove_all(io);
  return r;
}

}  // namespace taltest
