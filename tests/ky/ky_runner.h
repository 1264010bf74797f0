// Runs the built `ky` binary as a user would: in a scratch home directory with its own
// odbc.ini, capturing what it prints and its exit status.
#ifndef ZTSQL_TESTS_KY_KY_RUNNER_H
#define ZTSQL_TESTS_KY_KY_RUNNER_H

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

extern char** environ;

namespace kytest {

#ifdef KY_BINARY
inline std::string kyBinary() { return KY_BINARY; }
#else
// Without the path from the build, ky is looked up beside the test program's build tree.
inline std::string kyBinary() {
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "tools" / "ky" / "ky").string();
}
#endif

struct Result {
  int status = -1;  // exit status, or -1 when ky did not exit normally
  std::string out;
  std::string err;
  long peakKb = 0;  // with RunOptions::measurePeak: the most resident memory ky used, in KB
  std::string all() const { return out + err; }
};

// How to run ky beyond its arguments.
struct RunOptions {
  int interruptAfterMs = 0;                 // SIGINT (as from Ctrl-C) that long after the start
  std::string stdinPath = "/dev/null";      // standard input from this file
  std::string stdoutPath;                   // standard output to this file instead of `out`
  std::map<std::string, std::string> env;   // more variables (an empty value removes one)
  std::function<void(pid_t)> whileRunning;  // called in a thread once ky runs
  bool measurePeak = false;                 // fill Result::peakKb
};

// The peak resident memory of process `pid` as the system keeps it for the program it runs
// (VmHWM), read until the process ends. (The rusage of a child started from this process also
// counts this process's own size at the start.)
inline long watchPeakKb(pid_t pid) {
  long peak = 0;
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool found = false;
    while (std::getline(status, line)) {
      if (line.rfind("VmHWM:", 0) == 0) {
        peak = std::max(peak, std::atol(line.c_str() + 6));
        found = true;
      }
    }
    if (!found) return peak;  // ended: a process that has exited has no memory left
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch home directory (HOME, ODBCINI inside it, no XDG_DATA_HOME), removed at the end.
class Home {
 public:
  Home() {
    std::string base = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::string pattern = base + "/ky-home-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) != nullptr) dir_ = name.data();
  }
  ~Home() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path odbcIni() const { return dir_ / "odbc.ini"; }
  std::filesystem::path demoDatabase() const {
    return dir_ / ".local" / "share" / "ztsql10" / "demo.db";
  }

  // The environment ky runs with: ours, with HOME and ODBCINI pointing here.
  std::vector<std::string> environment(const std::map<std::string, std::string>& more = {}) const {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string item = *e;
      size_t eq = item.find('=');
      if (eq != std::string::npos) vars[item.substr(0, eq)] = item.substr(eq + 1);
    }
    vars.erase("XDG_DATA_HOME");
    vars.erase("XDG_CONFIG_HOME");
    vars.erase("ZTSQL_WININI");
    vars.erase("KY_PASSWORD");
    vars["HOME"] = dir_.string();
    vars["ODBCINI"] = odbcIni().string();
    for (const auto& [key, value] : more) {
      if (value.empty()) {
        vars.erase(key);
      } else {
        vars[key] = value;
      }
    }
    std::vector<std::string> list;
    for (const auto& [key, value] : vars) list.push_back(key + "=" + value);
    return list;
  }

  // Runs ky with `args`; with `interruptAfterMs` it gets SIGINT (as from Ctrl-C) that long
  // after its start.
  Result run(const std::vector<std::string>& args, int interruptAfterMs = 0) const {
    RunOptions options;
    options.interruptAfterMs = interruptAfterMs;
    return run(args, options);
  }

  Result run(const std::vector<std::string>& args, const RunOptions& options) const {
    std::vector<std::string> envText = environment(options.env);
    std::vector<char*> envp;
    for (std::string& item : envText) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText = {kyBinary()};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& item : argText) argv.push_back(item.data());
    argv.push_back(nullptr);
    return spawn(argv, envp, options);
  }

 private:
  static Result spawn(std::vector<char*>& argv, std::vector<char*>& envp,
                      const RunOptions& options) {
    Result result;
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.stdoutPath.empty()) {
      posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdoutPath.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    posix_spawn_file_actions_addclose(&actions, outPipe[1]);
    posix_spawn_file_actions_addclose(&actions, errPipe[1]);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.stdinPath.c_str(), O_RDONLY,
                                     0);
    // A session of its own: ky has no controlling terminal, as under a scheduler.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    std::thread interrupter;
    std::thread peakWatcher;
    long peak = 0;
    if (rc == 0 && options.measurePeak)
      peakWatcher = std::thread([pid, &peak] { peak = watchPeakKb(pid); });
    if (rc == 0 && (options.interruptAfterMs > 0 || options.whileRunning)) {
      interrupter = std::thread([pid, &options] {
        if (options.whileRunning) options.whileRunning(pid);
        if (options.interruptAfterMs <= 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(options.interruptAfterMs));
        ::kill(pid, SIGINT);
      });
    }
    if (rc == 0) drain(outPipe[0], errPipe[0], result);
    if (interrupter.joinable()) interrupter.join();
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    if (rc != 0) return result;
    int status = 0;
    // The watcher sees the end once the process is a zombie, before it is reaped.
    if (peakWatcher.joinable()) peakWatcher.join();
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.peakKb = peak;
    return result;
  }

  static void drain(int outFd, int errFd, Result& result) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0 && ::poll(fds, 2, 120000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
          fds[i].fd = -1;
          --open;
          continue;
        }
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(got));
      }
    }
  }

  std::filesystem::path dir_;
};

// Lines of `text`, without their line ends.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

}  // namespace kytest

#endif
