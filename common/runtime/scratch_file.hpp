#pragma once
// The scratch file of a run: unnamed, for reading and writing, removed by
// the system however the process ends.

#include <cstdio>
#include <string>

namespace tal {

// In TMPDIR when it is set and usable, else in the working folder. Null when
// none can be created (errno tells why); `tried` then says where it was tried
// ("in the working folder \"/x\"").
std::FILE* open_scratch_file(std::string* tried = nullptr);

}  // namespace tal
