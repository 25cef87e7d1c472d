/*
 * Formats messages for standard error and holds two process-wide values they use: the program name
 * and the last input file. note escapes its text, while named_file only quotes the name. Only the
 * input name is guarded by a mutex.
 */
#include "common/runtime/messages.hpp"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>

namespace tal {

namespace {
const char* g_program = "talvern";
}  // namespace

// Keeps the pointer, not a copy, so the string must outlive its use in notes.
void set_program_name(const char* name) { g_program = name; }

const char* program_name() { return g_program; }

std::string escaped(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    // Where char is signed, bytes above 127 would be negative and pass the test below 32.
    const auto b = static_cast<unsigned char>(c);
    if (b < 32 || b == 127) {
      s += "\\x";
      // Byte 10 gives digits 0 and 10, written \x0a.
      s += kHex[b >> 4];
      s += kHex[b & 15];
    } else {
      s += c;
    }
  }
  return s;
}

void note(std::string_view text) {
  std::cout.flush();
  std::cerr << g_program << ": " << escaped(text) << '\n';
  std::cerr.flush();
}

std::string named_file(const std::string& name) {
  std::string s = "\"" + name + "\"";
  std::error_code ec;
  const std::filesystem::path p(name);
  if (p.is_relative()) {
    const std::filesystem::path here = std::filesystem::current_path(ec);
    if (!ec) s += " in the folder \"" + here.string() + "\"";
  }
  return s;
}

namespace {
std::mutex& last_input_mutex() {
  static std::mutex m;
  return m;
}
std::string& last_input_name() {
  static std::string name;
  return name;
}
}  // namespace

void set_last_input(const std::string& name) {
  const std::lock_guard lock(last_input_mutex());
  last_input_name() = name;
}

std::string last_input() {
  const std::lock_guard lock(last_input_mutex());
  return last_input_name();
}

}  // namespace tal
