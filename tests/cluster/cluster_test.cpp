// The guide's job array under a real Slurm: a one-node cluster of its own in
// a temporary folder (munged with its own key and socket, slurmctld and
// slurmd with their state, spool, pid and log files there), the job script
// and the commands of the guide's section on many model runs, taken from
// doc/guide.md, on 12 copies of the example model run of which one lacks a
// data set. Every daemon the test starts is stopped by its process id, and
// the folder removed, however the test ends.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/batch.hpp"
#include "tests/support/guide_blocks.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::RunResult;
using taltest::TempDir;

constexpr int kRuns = 12;
constexpr int kBroken = 5;                 // the task, and line of folders.txt, of the run without its data set
const char* const kRemoved = "model._b1";  // vinta2-2k stops with status 1

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A shell command in `dir` (a time limit around it, so that nothing hangs).
RunResult sh(const TempDir& dir, const std::string& command, const std::string& setup = "") {
  return taltest::run_program("timeout", dir, {"300", "bash", "-c", command}, "", setup.empty() ? ":" : setup);
}

// A TCP port that nothing listens on now.
int free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    if (s >= 0) close(s);
    return 0;
  }
  close(s);
  return ntohs(a.sin_port);
}

bool wait_for(const std::function<bool()>& done, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return done();
}

// The one-node cluster. Its daemons run in the foreground as children of the
// test, which also asks the kernel to end them should the test itself die.
class Cluster {
 public:
  Cluster() {
    chmod(dir_.path().c_str(), 0711);  // munged wants every folder above its socket searchable
    for (const char* d : {"munge", "state", "spool"}) fs::create_directory(dir_.path() / d);
    chmod((dir_.path() / "munge").c_str(), 0711);
    // The cluster's own munge key.
    const std::string key = path("munge/key");
    {
      std::ifstream random("/dev/urandom", std::ios::binary);
      std::string bytes(1024, '\0');
      random.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      std::ofstream(key, std::ios::binary) << bytes;
    }
    chmod(key.c_str(), 0400);
    start(MUNGED_EXE,
          {"--foreground", "--socket=" + path("munge/socket"), "--key-file=" + key,
           "--pid-file=" + path("munge/munged.pid"), "--log-file=" + path("munge/munged.log"),
           "--seed-file=" + path("munge/munged.seed")},
          "munged.out");
    if (!wait_for([&] { return fs::exists(path("munge/socket")); }, 30)) {
      error_ = "munged did not start: " + dir_.read("munged.out");
      return;
    }
    // The node as slurmd sees this machine: its name and processors.
    const RunResult node = sh(dir_, shell_quoted(SLURMD_EXE) + " -C");
    std::smatch m;
    if (!std::regex_search(node.out, m, std::regex("NodeName=(\\S+) CPUs=(\\d+)"))) {
      error_ = "slurmd -C: " + node.out + node.err;
      return;
    }
    node_ = m[1];
    const int controller_port = free_port();
    int node_port = free_port();
    while (node_port == controller_port) node_port = free_port();
    const std::string conf =
        "ClusterName=talverntest\n"
        "SlurmctldHost=" +
        node_ +
        "(127.0.0.1)\n"
        "SlurmctldPort=" +
        std::to_string(controller_port) +
        "\n"
        "SlurmdPort=" +
        std::to_string(node_port) +
        "\n"
        "SlurmUser=root\n"
        "SlurmdUser=root\n"
        "AuthType=auth/munge\n"
        "CredType=cred/munge\n"
        "AuthInfo=socket=" +
        path("munge/socket") +
        "\n"
        "StateSaveLocation=" +
        path("state") +
        "\n"
        "SlurmdSpoolDir=" +
        path("spool") +
        "\n"
        "SlurmctldPidFile=" +
        path("slurmctld.pid") +
        "\n"
        "SlurmdPidFile=" +
        path("slurmd.pid") +
        "\n"
        "SlurmctldLogFile=" +
        path("slurmctld.log") +
        "\n"
        "SlurmdLogFile=" +
        path("slurmd.log") +
        "\n"
        "ProctrackType=proctrack/linuxproc\n"
        "TaskPlugin=task/none\n"
        "SchedulerType=sched/builtin\n"
        "SelectType=select/cons_tres\n"
        "SelectTypeParameters=CR_CPU\n"
        "ReturnToService=2\n"
        "MpiDefault=none\n"
        "JobAcctGatherType=jobacct_gather/none\n"
        "AccountingStorageType=accounting_storage/none\n"
        "NodeName=" +
        node_ + " NodeAddr=127.0.0.1 CPUs=" + m[2].str() +
        " State=UNKNOWN\n"
        "PartitionName=test Nodes=" +
        node_ + " Default=YES MaxTime=INFINITE State=UP\n";
    dir_.write("slurm.conf", conf);
    setenv("SLURM_CONF", path("slurm.conf").c_str(), 1);  // for the commands of the test and the guide
    start(SLURMCTLD_EXE, {"-D", "-f", path("slurm.conf")}, "slurmctld.out");
    start(SLURMD_EXE, {"-D", "-f", path("slurm.conf")}, "slurmd.out");
    if (!wait_for([&] { return sh(dir_, "sinfo -h -o %t").out == "idle\n"; }, 60))
      error_ = "the node is not idle: " + sh(dir_, "sinfo; tail -n 20 slurmctld.log slurmd.log").out;
  }

  ~Cluster() {
    // The jobs first, then the daemons in the reverse order of their start.
    if (!node_.empty()) {
      sh(dir_, "scancel --full --quiet -u root");
      wait_for([&] { return sh(dir_, "squeue -h").out.empty(); }, 30);
    }
    for (auto p = pids_.rbegin(); p != pids_.rend(); ++p) {
      kill(*p, SIGTERM);
      int raw = 0;
      if (!wait_for([&] { return waitpid(*p, &raw, WNOHANG) == *p; }, 30)) {
        kill(*p, SIGKILL);
        waitpid(*p, &raw, 0);
      }
    }
    unsetenv("SLURM_CONF");
  }

  // Why the cluster did not start ("" when it did).
  const std::string& error() const { return error_; }
  std::string logs() const {
    return "--- slurmctld.log\n" + dir_.read("slurmctld.log") + "--- slurmd.log\n" + dir_.read("slurmd.log");
  }
  const TempDir& dir() const { return dir_; }

 private:
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }

  void start(const std::string& exe, const std::vector<std::string>& args, const std::string& out) {
    const int fd = open(path(out).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv_s{exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(fd);
    if (pid > 0) pids_.push_back(pid);
  }

  TempDir dir_;
  std::vector<pid_t> pids_;
  std::string node_;
  std::string error_;
};

std::string bin_dir() { return fs::path(QUELT_EXE).parent_path().string(); }

// The last line of a text.
std::string last_line(std::string s) {
  if (!s.empty() && s.back() == '\n') s.pop_back();
  const size_t start = s.rfind('\n');
  return start == std::string::npos ? s : s.substr(start + 1);
}

// Task -> "State ExitCode" of every task of a job as the scheduler keeps
// them: sacct where Slurm keeps accounting, else the controller's record of
// the finished job.
std::map<int, std::string> task_states(const TempDir& dir, const std::string& job) {
  std::map<int, std::string> states;
  const RunResult acct = sh(dir, "sacct -X -n -P -j " + job + " --format=JobID,State,ExitCode");
  std::smatch m;
  if (acct.status == 0 && !acct.out.empty()) {
    std::istringstream in(acct.out);
    for (std::string line; std::getline(in, line);)
      if (std::regex_match(line, m, std::regex(job + "_(\\d+)\\|(\\S+)\\|(\\S+)")))
        states[std::stoi(m[1])] = m[2].str() + " " + m[3].str();
    return states;
  }
  std::istringstream in(sh(dir, "scontrol -o show job " + job).out);
  for (std::string line; std::getline(in, line);)
    if (std::regex_search(line, m, std::regex("ArrayTaskId=(\\d+) .*JobState=(\\S+) .*ExitCode=(\\S+)")))
      states[std::stoi(m[1])] = m[2].str() + " " + m[3].str();
  return states;
}

std::string folder_of(int task) {
  char name[32];
  std::snprintf(name, sizeof name, "models/run%02d/", task);
  return name;
}

TEST(Cluster, GuideJobArrayPostProcessesEveryModelRun) {
  if (std::string(MUNGED_EXE).empty() || std::string(SLURMCTLD_EXE).empty() || std::string(SLURMD_EXE).empty())
    GTEST_SKIP() << "Slurm not found: install the Debian packages slurm-wlm and munge for the cluster test";
  if (geteuid() != 0) GTEST_SKIP() << "the cluster test starts Slurm's daemons, which needs root";
  const std::map<std::string, std::string> expected =
      taltest::reports_of_the_example(EXAMPLES_DIR, {DRUMEL_EXE, VINTA_EXE, QUELT_EXE, SUMMARY_EXE});

  Cluster cluster;
  ASSERT_EQ(cluster.error(), "");

  // The guide's job script and commands, as it prints them.
  TempDir work;
  const std::map<std::string, std::string> blocks = taltest::guide_blocks(GUIDE_FILE, "sh");
  const std::map<std::string, std::string> scripts = taltest::guide_blocks(GUIDE_FILE, "bash");
  ASSERT_EQ(scripts.count("run-model.sbatch"), 1u);
  work.write("run-model.sbatch", scripts.at("run-model.sbatch"));
  for (const char* step :
       {"slurm-submit.sh", "slurm-watch.sh", "slurm-collect.sh", "slurm-resubmit.sh", "slurm-compare.sh"}) {
    ASSERT_EQ(blocks.count(step), 1u) << step;
    work.write(step, blocks.at(step));
  }
  fs::create_directory(work.path() / "models");
  for (int task = 1; task <= kRuns; ++task) {
    const fs::path run = work.path() / folder_of(task);
    fs::copy(fs::path(EXAMPLES_DIR) / "model", run, fs::copy_options::recursive);
    for (const char* old : {"model-summary.html", "model-influence.csv", "model-influence.svg"}) fs::remove(run / old);
  }
  fs::remove(work.path() / folder_of(kBroken) / kRemoved);

  // The programs of the build on the PATH of the tasks (sbatch hands its
  // environment to them).
  std::string path = bin_dir();
  const std::string env = "export PATH=" + shell_quoted(path) + ":\"$PATH\"";
  // A step of the guide in the shell of the user, who has `jobid` from the submission.
  auto step = [&](const std::string& name, const std::string& job) {
    return sh(work, "jobid=" + job + "; . ./" + name + "; s=$?; echo \"jobid=$jobid\"; exit $s", env);
  };
  auto job_of = [](const RunResult& r) {
    std::smatch m;
    const std::string out = r.out;
    return std::regex_search(out, m, std::regex("jobid=(\\d+)\n$")) ? m[1].str() : std::string();
  };

  // Submit, sbatch waiting for the whole array.
  const RunResult submit = sh(work, ". ./slurm-submit.sh; echo \"jobid=$jobid\"", env + "; export SBATCH_WAIT=1");
  const std::string job = job_of(submit);
  ASSERT_NE(job, "") << submit.out << submit.err << cluster.logs();
  EXPECT_EQ(submit.err, "");
  std::string folders, runs;
  for (int task = 1; task <= kRuns; ++task) {
    folders += folder_of(task) + "\n";
    runs += folder_of(task) + "model.nam\n";
  }
  ASSERT_EQ(work.read("folders.txt"), folders);

  // The exit state of every task, and its output.
  const std::map<int, std::string> states = task_states(cluster.dir(), job);
  EXPECT_EQ(states.size(), static_cast<size_t>(kRuns)) << cluster.logs();
  for (int task = 1; task <= kRuns; ++task) {
    const std::string folder = folder_of(task);
    const std::string out = work.read("slurm-" + job + "_" + std::to_string(task) + ".out");
    SCOPED_TRACE(folder + "\n" + out);
    if (task == kBroken) {
      EXPECT_EQ(states.count(task) ? states.at(task) : "", "FAILED 1:0");
      EXPECT_EQ(last_line(out), "task " + std::to_string(task) + ": status 1: " + folder);
      EXPECT_NE(out.find("vinta2-2k: cannot open the data set \"model._b1\""), std::string::npos);
      EXPECT_NE(out.find("NOT FOUND NONLINEARITY MEASURES"), std::string::npos);  // talvern-summary ran
      EXPECT_TRUE(work.read(folder + "model.#cf") == expected.at("model.#cf"));
      EXPECT_FALSE(work.exists(folder + "model.#nr"));  // the chain stopped before quelt2-2k
      EXPECT_TRUE(work.exists(folder + "model-summary.html"));
    } else {
      EXPECT_EQ(states.count(task) ? states.at(task) : "", "COMPLETED 0:0");
      EXPECT_EQ(last_line(out), "task " + std::to_string(task) + ": status 0: " + folder);
      taltest::expect_reports(work, folder, expected);
    }
  }

  // Watch: nothing of the finished array is waiting or running.
  const RunResult watched = step("slurm-watch.sh", job);
  EXPECT_EQ(watched.status, 0) << watched.err;
  EXPECT_EQ(watched.out.find(job + "_"), std::string::npos) << watched.out;

  // Collect: the failed task alone.
  const RunResult collected = step("slurm-collect.sh", job);
  EXPECT_EQ(collected.out,
            "task " + std::to_string(kBroken) + ": status 1: " + folder_of(kBroken) + "\njobid=" + job + "\n")
      << collected.err;

  // The table names what is missing of the broken run, and only of it.
  const RunResult table = step("slurm-compare.sh", job);
  EXPECT_EQ(table.status, 0) << table.out << table.err;
  EXPECT_EQ(work.read("runs.txt"), runs);
  const auto rows = taltest::compare_states(work.read("compare.csv"));
  EXPECT_EQ(rows.size(), static_cast<size_t>(kRuns));
  for (int task = 1; task <= kRuns; ++task) {
    const auto row = taltest::compare_row(rows, folder_of(task));
    for (const char* analysis : {"residuals", "nonlinearity", "correction"}) {
      const std::string state = row.count(analysis) ? row.at(analysis) : "";
      const std::string which = analysis;
      if (task != kBroken || which == "correction") EXPECT_EQ(state, "found") << folder_of(task) << " " << analysis;
      else  // quelt2-2k did not run; vinta2-2k stopped for want of its data set
        EXPECT_EQ(state, "missing") << analysis;
    }
  }
  // The guide's reading of the table: the two lost analyses of the broken run.
  std::istringstream lines(table.out);
  std::vector<std::string> printed;
  for (std::string line; std::getline(lines, line);)
    if (line.find(": residuals ") != std::string::npos || line.find(": nonlinearity ") != std::string::npos ||
        line.find(": correction ") != std::string::npos)
      printed.push_back(line);
  ASSERT_EQ(printed.size(), 2u) << table.out;
  EXPECT_NE(printed[0].find(folder_of(kBroken)), std::string::npos) << printed[0];
  EXPECT_NE(printed[0].find(": residuals missing"), std::string::npos) << printed[0];
  EXPECT_NE(printed[1].find(": nonlinearity missing"), std::string::npos) << printed[1];

  // The run repaired, the failed task alone submitted again. The partition is
  // down for a moment so that the watch sees the new job waiting.
  fs::copy_file(fs::path(EXAMPLES_DIR) / "model" / kRemoved, work.path() / folder_of(kBroken) / kRemoved);
  ASSERT_EQ(sh(cluster.dir(), "scontrol update PartitionName=test State=DOWN").status, 0);
  const RunResult resubmit = step("slurm-resubmit.sh", job);
  const std::string again = job_of(resubmit);
  ASSERT_NE(again, "") << resubmit.out << resubmit.err;
  ASSERT_NE(again, job);
  const RunResult waiting = step("slurm-watch.sh", again);
  EXPECT_EQ(waiting.status, 0) << waiting.err;
  EXPECT_TRUE(std::regex_search(
      waiting.out, std::regex(again + "_\\[?" + std::to_string(kBroken) + "\\]? +test +talvern- +root +PD ")))
      << waiting.out;
  ASSERT_EQ(sh(cluster.dir(), "scontrol update PartitionName=test State=UP").status, 0);
  ASSERT_TRUE(wait_for([&] { return sh(work, "squeue -h -j " + again).out.empty(); }, 240)) << cluster.logs();

  const std::map<int, std::string> states_again = task_states(cluster.dir(), again);
  EXPECT_EQ(states_again, (std::map<int, std::string>{{kBroken, "COMPLETED 0:0"}}));
  const std::string out = work.read("slurm-" + again + "_" + std::to_string(kBroken) + ".out");
  EXPECT_EQ(last_line(out), "task " + std::to_string(kBroken) + ": status 0: " + folder_of(kBroken)) << out;
  EXPECT_EQ(step("slurm-collect.sh", again).out, "jobid=" + again + "\n");
  taltest::expect_reports(work, folder_of(kBroken), expected);

  // And the table holds every analysis of every run.
  const RunResult final_table = step("slurm-compare.sh", again);
  EXPECT_EQ(final_table.status, 0) << final_table.out << final_table.err;
  EXPECT_EQ(final_table.out.find(" missing"), std::string::npos) << final_table.out;
  const auto final_rows = taltest::compare_states(work.read("compare.csv"));
  EXPECT_EQ(final_rows.size(), static_cast<size_t>(kRuns));
  for (int task = 1; task <= kRuns; ++task)
    for (const auto& [analysis, state] : taltest::compare_row(final_rows, folder_of(task)))
      EXPECT_EQ(state, "found") << folder_of(task) << " " << analysis;
}

}  // namespace
