#include "common/input/words.hpp"

#include <algorithm>

#include "common/input/fields.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"

namespace tal {

namespace {

const Layout kCommentEcho(R"(1X,A)");
// The three lines of the conversion message.
const Layout kConversionFirst(R"(1X)");
// Four quote marks in a row print a single one. I4 right-aligns the unit number, so unit 8 appears
// as "   8".
const Layout kConversionFromFile(R"(1X,"FILE UNIT",I4," : ERROR CONVERTING ","""",A,""""," TO ",A," IN LINE:")");
const Layout kConversionFromKeyboard(R"(1X,"KEYBOARD INPUT : ERROR CONVERTING ","""",A,""""," TO ",A," IN LINE:")");
const Layout kConversionLine(R"(1X,A)");

// A tab does not separate words; it counts as part of one.
bool is_blank_or_comma(char c) { return c == ' ' || c == ','; }

}  // namespace

// Scans from the right, starting no further than the end of str, so nchar may exceed its length.
// With nchar 0 or less the result is 0.
int NONB_LEN(std::string_view str, int nchar) {
  for (int k = std::min<int>(nchar, static_cast<int>(str.size())); k >= 1; --k)
    if (str[static_cast<size_t>(k - 1)] != ' ') return k;
  return 0;
}

void URDCOM(LineReader& in, OutputUnit& msg, std::string& text, int& kstat, bool grow) {
  kstat = 0;
  std::string line;
  while (true) {
    LineStatus st = in.read(line);
    if (st == LineStatus::End) {
      kstat = 1;
      return;
    }
    if (st == LineStatus::Error) {
      kstat = 2;
      return;
    }
    // Taken anew for each line, because a long comment may already have grown the buffer.
    size_t L = text.size();
    // A line of exactly 200 columns in a buffer of 200 also grows it, to 201, so that URWORD does
    // not blank its last character.
    if (grow && line.size() >= L) L = line.size() + 1;
    text.assign(line.substr(0, std::min(line.size(), L)));
    text.resize(L, ' ');
    if (text.empty() || text[0] != '#') return;
    const int n = NONB_LEN(text, std::min<int>(static_cast<int>(L), 79));
    write(msg, kCommentEcho, {std::string_view(text).substr(0, static_cast<size_t>(n))});
  }
}

void URWORD(std::string& text, int& kol, int& kbeg, int& kend, int kconv, std::int32_t& ival, double& rval,
            MessageUnit msgu, int inu) {
  const int L = static_cast<int>(text.size());
  if (L < 1) return;
  const int M = L - 1;
  auto at = [&](int col) -> char& { return text[static_cast<size_t>(col - 1)]; };
  // Clears an "E" left by an earlier call. It also makes column L the blank word returned when
  // none is found, which converts to 0 without an error.
  at(L) = ' ';
  kbeg = L;
  kend = L;

  if (kol >= 1 && kol <= M) {
    int i = kol;
    while (i <= M && is_blank_or_comma(at(i))) ++i;
    if (i > M) {
      kol = M + 1;
    } else {
      int j;
      if (at(i) == '\'') {
        ++i;
        j = i;
        while (j <= M && at(j) != '\'') ++j;
      } else {
        j = i;
        while (j <= M && !is_blank_or_comma(at(j))) ++j;
      }
      // Steps over one separator or the closing quote. In "OBS 8" the first word ends at column 3,
      // j is 4 and kol becomes 5.
      kol = j + 1;
      // False for an empty quoted word: kol has moved on, but kbeg and kend stay at L.
      if (j - 1 >= i) {
        kbeg = i;
        kend = j - 1;
        if (kconv == 1) {
          for (int k = kbeg; k <= kend; ++k)
            if (at(k) >= 'a' && at(k) <= 'z') at(k) = static_cast<char>(at(k) - ('a' - 'A'));
          return;
        }
      }
    }
  }

  // Reached with code 1 as well when no word was found.
  if (kconv != 2 && kconv != 3) return;
  const std::string_view word =
      std::string_view(text).substr(static_cast<size_t>(kbeg - 1), static_cast<size_t>(kend - kbeg + 1));
  bool ok = word.size() <= 20;
  if (ok) {
    // Right-aligned in 20 columns, so "12" gets 18 blanks in front. A longer word fails without
    // being converted.
    std::string field = std::string(20 - word.size(), ' ') + std::string(word);
    std::string why;
    if (kconv == 2) {
      ok = convert_int(field, ival, why);
    } else {
      ok = convert_real(field, 0, rval, why);
    }
  }
  if (ok) return;

  if (msgu.number < 0) {
    ival = 0;
    rval = 0;
    at(L) = 'E';
    return;
  }
  const std::string_view kind = kconv == 3 ? "A REAL NUMBER" : "AN INTEGER";
  const std::string word_copy(word);
  if (msgu.file != nullptr) {
    write(*msgu.file, kConversionFirst, {});
    if (inu > 0) {
      write(*msgu.file, kConversionFromFile, {inu, std::string_view(word_copy), kind});
    } else {
      write(*msgu.file, kConversionFromKeyboard, {std::string_view(word_copy), kind});
    }
    write(*msgu.file, kConversionLine, {std::string_view(text)});
  }
  if (msgu.file != nullptr && msgu.name != nullptr)
    stop_message(" ERROR CONVERTING \"" + word_copy + "\" TO " + std::string(kind) + " (SEE " + msgu.name + ")",
                 kStatusWrong);
  stop_plain(kStatusWrong);
}

void UCASE(std::string_view strin, std::string& strout, size_t lout, int kcase) {
  const int n = NONB_LEN(strin, static_cast<int>(strin.size()));
  // Compares the length without trailing blanks, so "abc-z  " still fits into 5 columns.
  if (n > static_cast<int>(lout)) stop_message("STRING-LENGTH ERROR IN UCASE", kStatusWrong);
  strout.assign(strin.substr(0, std::min(strin.size(), lout)));
  strout.resize(lout, ' ');
  for (int k = 0; k < n; ++k) {
    char& c = strout[static_cast<size_t>(k)];
    if (kcase > 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    if (kcase < 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
}

}  // namespace tal
