/*
 * Starts programs on descriptors the test holds and collects their output and status. The test
 * hands spawn one end of each pipe and works on the other; read_to_end returns only once no
 * process holds the write end open, the test's own copy included.
 */
#include "tests/support/spawn.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace taltest {

Pipe make_pipe(bool full) {
  int fds[2];
  // Close-on-exec keeps the test's pipe ends out of a started program; the copies dup2 puts on 0,
  // 1 and 2 lose the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) std::abort();
  Pipe p{fds[0], fds[1]};
  if (full) {
    fcntl(p.write, F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'f');
    while (::write(p.write, block.data(), block.size()) > 0) {
    }
    // A whole block is refused when less room than that is left, so single bytes take the rest.
    while (::write(p.write, block.data(), 1) > 0) {
    }
    // The flag belongs to the open pipe end, which a started program shares: left on, its write
    // would fail instead of waiting.
    fcntl(p.write, F_SETFL, 0);
  }
  return p;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

pid_t spawn(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args, int in, int out,
            int err) {
  std::vector<std::string> argv_s{exe};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string where = dir.path().string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(where.c_str()) != 0) _exit(126);
    // The program starts as from a console, whatever the test runner was
    // started with: a runner started in the background ignores SIGINT, and
    // the program keeps a signal that it was started ignoring.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int wait_status(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  // SIGINT (2) gives 130.
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

std::string read_to_end(int& fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  close_fd(fd);
  return s;
}

std::string read_until(int fd, const std::string& part) {
  std::string s;
  char c;
  // One byte at a time, so that what follows `part` stays unread for the next call.
  while (s.find(part) == std::string::npos) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s += c;
  }
  return s;
}

}  // namespace taltest
