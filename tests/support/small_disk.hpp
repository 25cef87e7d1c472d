#pragma once
// A test's folder on a small file system of its own, which the test fills:
// writes there fail with "No space left on device". It needs a mount
// namespace of the test's process (the superuser, or a user namespace).

#include <cstddef>
#include <filesystem>
#include <string>

namespace taltest {

class SmallDisk {
 public:
  // A file system of `size` ("1m", "4096k") mounted at `where`.
  explicit SmallDisk(const std::filesystem::path& where, const std::string& size = "1m");
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Takes all the free space but `spare` bytes.
  void fill(std::size_t spare = 0) const;

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace taltest

#define NEEDS_SMALL_DISK(disk) \
  if (!(disk).mounted()) GTEST_SKIP() << "no small file system can be mounted here (no mount namespace)"
