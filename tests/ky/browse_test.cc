// `ky browse` driven in a real terminal: a tmux server of this process runs it in a pane of
// fixed size, the test sends keys and reads the screen back.
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ky_runner.h"
#include "odbc_test_env.h"

namespace {

using kytest::Home;

constexpr int kWidth = 100;
constexpr int kHeight = 20;  // one heading line, 17 rows, a blank line, the status line
constexpr int kPageRows = kHeight - 3;

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

// One tmux server (its own socket) with one pane that runs ky and then reports its status.
class Terminal {
 public:
  Terminal(const Home& home, const std::vector<std::string>& args) {
    static int serial = 0;
    socket_ = "kytest" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    std::string command = "env HOME=" + shellQuoted(home.dir().string()) +
                          " ODBCINI=" + shellQuoted(home.odbcIni().string()) + " " +
                          shellQuoted(kytest::kyBinary());
    for (const std::string& arg : args) command += " " + shellQuoted(arg);
    command += "; echo KY_EXIT=$?; sleep 120";
    started_ = std::system((tmux() + " new-session -d -x " + std::to_string(kWidth) + " -y " +
                            std::to_string(kHeight) + " " + shellQuoted(command))
                               .c_str()) == 0;
  }
  ~Terminal() { (void)std::system((tmux() + " kill-server 2>/dev/null").c_str()); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return started_; }
  void send(const std::string& key) { (void)std::system((tmux() + " send-keys " + key).c_str()); }
  std::vector<std::string> screen() {
    return kytest::lines(commandOutput(tmux() + " capture-pane -p"));
  }
  std::string status() {
    std::vector<std::string> lines = screen();
    return lines.size() >= static_cast<size_t>(kHeight) ? lines[kHeight - 1] : std::string();
  }
  // Waits until some line of the screen holds `text`; false after 30 seconds.
  bool waitFor(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      for (const std::string& line : screen()) {
        if (line.find(text) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string dump() {
    std::string text;
    for (const std::string& line : screen()) text += line + "\n";
    return text;
  }

 private:
  std::string tmux() const { return "tmux -L " + socket_; }
  std::string socket_;
  bool started_ = false;
};

// The first cell of screen line `line` (1 is the first row under the heading).
std::string firstCell(const std::vector<std::string>& screen, size_t line) {
  if (line >= screen.size()) return std::string();
  std::string text = screen[line].substr(0, screen[line].find('|'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(KyBrowse, EndPageUpAndHomeShowTheRightRows) {
  Home home;
  kytest::Result demo = home.run({"demo"});
  ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
  Terminal terminal(home, {"browse", "--dsn", "ky_demo", "SELECT n, amount, booked FROM ledger"});
  ASSERT_TRUE(terminal.started()) << "tmux could not start";
  ASSERT_TRUE(terminal.waitFor("row 1 of")) << terminal.dump();

  struct Step {
    const char* key;
    std::string status;  // start of the status line
    std::string top;     // first row on the screen
    std::string bottom;  // last row on the screen
  } steps[] = {
      {"End", "row 100000 of 100000", std::to_string(100000 - kPageRows + 1), "100000"},
      {"PPage", "row " + std::to_string(100000 - kPageRows) + " of 100000",
       std::to_string(100000 - kPageRows), "99999"},
      {"Home", "row 1 of 100000", "1", std::to_string(kPageRows)},
      {"Down", "row 2 of 100000", "1", std::to_string(kPageRows)},
      {"NPage", "row " + std::to_string(2 + kPageRows) + " of 100000", "3",
       std::to_string(2 + kPageRows)},
  };
  for (const Step& step : steps) {
    terminal.send(step.key);
    ASSERT_TRUE(terminal.waitFor(step.status + " ")) << step.key << "\n" << terminal.dump();
    std::vector<std::string> screen = terminal.screen();
    EXPECT_EQ(screen[kHeight - 1].rfind(step.status + " ", 0), 0u) << step.key << "\n"
                                                                   << terminal.dump();
    EXPECT_EQ(firstCell(screen, 1), step.top) << step.key << "\n" << terminal.dump();
    EXPECT_EQ(firstCell(screen, kPageRows), step.bottom) << step.key << "\n" << terminal.dump();
  }
  terminal.send("q");
  EXPECT_TRUE(terminal.waitFor("KY_EXIT=0")) << terminal.dump();
}

// Ctrl-C while reading ahead through an endless result stops the read; the grid stays usable.
TEST(KyBrowse, CtrlCStopsReadingAheadAndTheGridGoesOn) {
  Home home;
  Terminal terminal(home, {"browse", "--dsn", zttest::requireEnv("ZTSQL_TEST_SQLITE_STREAM_DSN"),
                           "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k) "
                           "SELECT i FROM k"});
  ASSERT_TRUE(terminal.started()) << "tmux could not start";
  ASSERT_TRUE(terminal.waitFor("row 1 of")) << terminal.dump();
  for (int round = 0; round < 2; ++round) {
    terminal.send("End");
    ASSERT_TRUE(terminal.waitFor("reading ahead")) << terminal.dump();
    terminal.send("C-c");
    ASSERT_TRUE(terminal.waitFor("reading stopped at")) << terminal.dump();
    EXPECT_EQ(terminal.status().rfind("row 1 of ", 0), 0u) << terminal.dump();
  }
  terminal.send("Down");
  ASSERT_TRUE(terminal.waitFor("row 2 of")) << terminal.dump();
  EXPECT_EQ(firstCell(terminal.screen(), 2), "2") << terminal.dump();
  terminal.send("q");
  EXPECT_TRUE(terminal.waitFor("KY_EXIT=0")) << terminal.dump();
}

}  // namespace

namespace {

// A result without rows says so, and moving does not invent any.
TEST(KyBrowse, EmptyResultShowsNoRows) {
  Home home;
  Terminal terminal(
      home, {"browse", "--connect", zttest::sqliteConnectString(), "SELECT 1 AS x WHERE 1 = 0"});
  ASSERT_TRUE(terminal.started()) << "tmux could not start";
  ASSERT_TRUE(terminal.waitFor("(no rows)")) << terminal.dump();
  for (const char* key : {"End", "Down", "NPage", "Home"}) {
    terminal.send(key);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(terminal.status().rfind("no rows ", 0), 0u) << key << "\n" << terminal.dump();
  }
  terminal.send("q");
  EXPECT_TRUE(terminal.waitFor("KY_EXIT=0")) << terminal.dump();
}

}  // namespace
