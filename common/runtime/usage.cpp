/*
 * Answers --help or --version from the program's own description and hands back an exit status, or
 * hands back nothing so that the caller goes on with its run. The whole text is built first and
 * written in one go, so there is a single place to check for failed output.
 */
#include "common/runtime/usage.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/runtime/errors.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace tal {

namespace {

std::string help_text(const Usage& u) {
  std::string s = "Usage:";
  // An empty call string stands for the bare program name and gets no trailing space.
  for (const char* c : u.calls) s += std::string("\n  ") + u.program + (*c != '\0' ? " " : "") + c;
  s += std::string("\n  ") + u.program + " --help | --version\n\n" + u.purpose + "\n";
  const auto table = [&s](const char* title, const std::vector<std::pair<const char*, const char*>>& files) {
    if (files.empty()) return;
    s += std::string("\n") + title + "\n";
    // The longest name sets the column: beside a name of 7 characters, one of 3 is followed by 6
    // spaces.
    size_t w = 0;
    for (const auto& f : files) w = std::max(w, std::strlen(f.first));
    for (const auto& f : files)
      s += "  " + std::string(f.first) + std::string(w - std::strlen(f.first) + 2, ' ') + f.second + "\n";
  };
  table("Reads (OUTNAM is the output prefix, the first word of the model's OBS file):", u.reads);
  table("Writes:", u.writes);
  s += std::string("\n") + u.without_name_file +
       " A NAME file\n"
       "named --help or --version is given with its folder, as ./--help.\n"
       "Exit status: 0 done, 1 stopped because something is wrong, 2 a failed read,\n"
       "open or write. See the manual page: man " +
       std::string(u.program) + "\n";
  return s;
}

}  // namespace

std::optional<int> answer_usage(int argc, char** argv, const Usage& u) {
  if (argc < 2) return std::nullopt;
  const std::string_view arg = argv[1];
  std::string text;
  if (arg == "--help") text = help_text(u);
  else if (arg == "--version") text = std::string(u.program) + " version " + u.version + "\n";
  else return std::nullopt;
#ifdef _WIN32
  // Lines end in a line feed alone, as every other console line of the programs.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::fwrite(text.data(), 1, text.size(), stdout);
  // fwrite may only fill the buffer, so a full disk can show first at the flush; ferror also
  // catches an error from the write itself.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error in standard output: %s\n", u.program, std::strerror(errno));
    return kStatusReadFail;
  }
  return kStatusDone;
}

}  // namespace tal
