#include "common/input/findinp.hpp"

#include <filesystem>
#include <istream>

#include "common/input/line_reader.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/messages.hpp"

namespace tal {

namespace {

// A minimum width for padding, not a limit: longer names pass through whole.
constexpr size_t kNameLength = 80;
constexpr size_t kTextLength = 200;

const Layout kPrompt(R"(" Enter the name of the NAME file:",/)");
const Layout kNameOpenError(R"(/," Error opening NAME file.  Enter blank line to quit.",/)");
const Layout kNameReadError(R"(/," Error reading NAME file.  Enter blank line to quit.",/)");
const Layout kNameIs(R"(" The NAME file is: ",A)");
const Layout kObsOpenError(R"(/," Error opening file ","""",A,"""")");

bool is_blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

// ".nam" stored from the first blank column on (four columns overwritten);
// a name without room for it within 80 columns is lengthened.
std::string with_nam(std::string name) {
  // The suffix goes in at the first blank, not at the end: "run1" becomes "run1.nam", but "my
  // file" becomes "my.name", since four characters from the blank on are replaced.
  size_t p = name.find(' ');
  if (p == std::string::npos) p = name.size();
  if (name.size() < p + 4) name.resize(p + 4, ' ');
  name.replace(p, 4, ".nam");
  return name;
}

// One typed line; false at the end of the input or when the line is longer
// than a line reader holds (standard input may be a device that never ends
// a line).
bool read_typed(std::istream& in, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  // Reading goes straight to the stream buffer, one character at a time, so the length limit is
  // checked before each character is stored.
  std::streambuf* sb = in.rdbuf();
  if (sb == nullptr) return false;
  bool any = false;
  for (int c; (c = sb->sbumpc()) != std::char_traits<char>::eof();) {
    any = true;
    if (c == '\n') return true;
    // The line end is tested first, so a line of exactly the maximum length is still accepted.
    if (line.size() == LineReader::kMaxLine) {
      too_long = true;
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  // Taking characters from the buffer directly does not set the stream's state, so the end is
  // recorded here. A last line without a line end still counts as a line if it held a character.
  in.setstate(std::ios::eofbit);
  return any;
}

// A diagnostic of the NAME or OBS file: on standard error and in the error
// file, which the console's message points to.
void diagnose(MessageUnit msgu, const std::string& text) {
  note(text);
  if (msgu.file != nullptr) write_list(*msgu.file, {std::string_view(escaped(text))});
}

// Columns count from 1 and both ends are included: kbeg 3 and kend 5 give three characters from
// index 2. With kend one below kbeg the word is empty.
std::string word_of(const std::string& text, int kbeg, int kend) {
  return text.substr(static_cast<size_t>(kbeg - 1), static_cast<size_t>(kend - kbeg + 1));
}

}  // namespace

// The error_code overload does not throw on a failed query; a status that cannot be obtained
// counts as no file.
bool file_exists(const std::string& name) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::status(name, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

std::string trimmed(const std::string& name) {
  size_t n = name.find_last_not_of(' ');
  return n == std::string::npos ? std::string() : name.substr(0, n + 1);
}

std::string padded(std::string s, size_t len) {
  if (s.size() < len) s.resize(len, ' ');
  return s;
}

void FINDINP(MessageUnit msgu, std::string& outnam, int inu, const char* arg, Console& console) {
  std::string namfil = padded(arg != nullptr ? arg : "", kNameLength);
  bool ask = is_blank(namfil);
  if (!ask && !file_exists(trimmed(namfil))) {
    namfil = padded(with_nam(namfil), kNameLength);
    if (!file_exists(trimmed(namfil))) {
      write_list(console.out, {" Name file does not exist"});
      note("no NAME file " + named_file(trimmed(padded(arg, kNameLength))) + ", nor one of that name with \".nam\"");
      stop_plain(kStatusWrong);
    }
  }

  LineReader in;
  while (true) {
    if (ask) {
      write(console.out, kPrompt, {});
      console.out.flush();
      std::string typed;
      bool too_long = false;
      if (!read_typed(console.in, typed, too_long)) {
        // End of input: asking again would never get an answer.
        write(console.out, kNameReadError, {});
        if (too_long)
          note("the typed line is longer than " + std::to_string(LineReader::kMaxLine) +
               " characters, the most that is read of a line: standard input is no keyboard");
        stop_plain(kStatusWrong);
      }
      if (!typed.empty() && typed.back() == '\r') typed.pop_back();
      namfil = padded(typed, kNameLength);
      if (is_blank(namfil)) stop_plain(kStatusDone);
    }
    std::string name = trimmed(namfil);
    if (in.open(name)) break;
    write(console.out, kNameOpenError, {});
    note(cannot_open("the NAME file", name, in.open_error()) +
         (ask ? "; a typed name is used as typed, without \".nam\"" : ""));
    ask = true;
  }
  write(console.out, kNameIs, {std::string_view(namfil)});

  // The first line of file type OBS names the OBS file.
  outnam = padded("", kNameLength);
  std::string text(kTextLength, ' ');
  std::int32_t ival = 0;
  double rval = 0;
  int kol = 1, kbeg = 0, kend = 0, kstat = 0;
  std::string types;  // the file types met, to show a misspelt OBS
  int type_count = 0;
  while (true) {
    URDCOM(in, *msgu.file, text, kstat, true);
    if (kstat != 0) {
      outnam = padded("NONE", kNameLength);
      std::string why = "the NAME file " + named_file(trimmed(namfil));
      if (kstat == 2)
        why += " cannot be read after line " + std::to_string(in.line_number()) +
               " and has no line of file type OBS before";
      else why += " has no line of file type OBS";
      why += type_count == 0 ? " (no line with a file type)" : " (its file types: " + types + ")";
      diagnose(msgu, why);
      return;
    }
    kol = 1;
    URWORD(text, kol, kbeg, kend, 1, ival, rval, msgu, inu);
    // Compared with blank padding: a quoted 'OBS ' is the file type OBS too.
    const std::string type = trimmed(word_of(text, kbeg, kend));
    if (type == "OBS") break;
    if (!type.empty() && (" " + types + ",").find(" " + type + ",") == std::string::npos) {
      if (++type_count <= 5) types += (types.empty() ? "" : ", ") + type;
      else if (type_count == 6) types += ", ...";
    }
  }
  URWORD(text, kol, kbeg, kend, 2, ival, rval, msgu, inu);
  URWORD(text, kol, kbeg, kend, 0, ival, rval, msgu, inu);
  const std::string obsfil = padded(word_of(text, kbeg, kend), kNameLength);
  in.close();

  const std::string obsname = trimmed(obsfil);
  if (!in.open(obsname)) {
    write(console.out, kObsOpenError, {std::string_view(obsname)});
    note(cannot_open("the OBS file", obsname,
                     obsname.empty() ? "the line of file type OBS names no file" : in.open_error()) +
         " (named in the NAME file \"" + trimmed(namfil) + "\")");
    stop_plain(kStatusWrong);
  }
  text.assign(kTextLength, ' ');
  URDCOM(in, *msgu.file, text, kstat, true);
  if (kstat != 0) {
    // No line that is not a comment: no prefix.
    outnam = padded("NONE", kNameLength);
    diagnose(msgu, "the OBS file " + named_file(obsname) +
                       (kstat == 2 ? " cannot be read" : " holds nothing but comments") +
                       ", so it names no output prefix");
    return;
  }
  kol = 1;
  URWORD(text, kol, kbeg, kend, 0, ival, rval, msgu, inu);
  outnam = padded(word_of(text, kbeg, kend), kNameLength);
  in.close();

  std::string upper;
  UCASE(outnam, upper, std::max(kNameLength, outnam.size()), 1);
  if (trimmed(upper) == "NONE") outnam = padded("NONE", kNameLength);
}

}  // namespace tal
