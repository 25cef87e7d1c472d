/*
 * Puts a small tmpfs over a test's folder so that tests can run out of disk space. The constructor
 * first moves the whole process into a private mount namespace, once, then mounts; if either step
 * fails, mounted_ stays false and the destructor unmounts nothing.
 */
#include "tests/support/small_disk.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace taltest {

namespace fs = std::filesystem;

namespace {

// The test's process in a mount namespace of its own, once.
bool enter_mount_namespace() {
  static int entered = -1;
  if (entered >= 0) return entered == 1;
  // Read before unshare: inside a new user namespace that has no mapping yet, getuid and getgid no
  // longer give the outer ids that the maps must name.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  bool ok = ::unshare(CLONE_NEWNS) == 0;
  if (!ok && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
    // The kernel refuses an unprivileged gid_map until setgroups is denied.
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    ok = true;
  }
  // Private propagation keeps the later mounts from reaching the parent namespace.
  ok = ok && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  entered = ok ? 1 : 0;
  return ok;
}

}  // namespace

SmallDisk::SmallDisk(const fs::path& where, const std::string& size) : where_(where) {
  if (!enter_mount_namespace()) return;
  mounted_ = ::mount("talvern-test", where_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

void SmallDisk::fill(std::size_t spare) const {
  const fs::path filler = where_ / ".filler";
  std::FILE* f = std::fopen(filler.c_str(), "wb");
  // Unbuffered, so that a full disk shows in the count fwrite returns.
  std::setvbuf(f, nullptr, _IONBF, 0);
  const std::string block(65536, 'f');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  while (std::fwrite(block.data(), 1, 1, f) == 1) {
  }
  std::fclose(f);
  // The min stops the unsigned subtraction from wrapping when spare exceeds the filler's size.
  if (spare > 0) fs::resize_file(filler, fs::file_size(filler) - std::min(spare, fs::file_size(filler)));
}

}  // namespace taltest
