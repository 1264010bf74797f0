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
  Terminal(const Home& home, const std::vector<std::string>& args, int width = kWidth,
           int height = kHeight, const std::string& env = "")
      : height_(height) {
    static int serial = 0;
    socket_ = "kytest" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    std::string command =
        "env LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=" + shellQuoted(home.dir().string()) +
        " ODBCINI=" + shellQuoted(home.odbcIni().string()) + " " + env + " " +
        shellQuoted(kytest::kyBinary());
    for (const std::string& arg : args) command += " " + shellQuoted(arg);
    command += "; echo KY_EXIT=$?; sleep 120";
    started_ = std::system((tmux() + " new-session -d -x " + std::to_string(width) + " -y " +
                            std::to_string(height) + " " + shellQuoted(command))
                               .c_str()) == 0;
  }
  // Changes the size of the terminal, as a user dragging its window does.
  void resize(int width, int height) {
    height_ = height;
    (void)std::system(
        (tmux() + " resize-window -x " + std::to_string(width) + " -y " + std::to_string(height))
            .c_str());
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
    return lines.size() >= static_cast<size_t>(height_) ? lines[height_ - 1] : std::string();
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
  int height_;
  bool started_ = false;
};

// The first cell of screen line `line` (1 is the first row under the heading).
std::string firstCell(const std::vector<std::string>& screen, size_t line) {
  if (line >= screen.size()) return std::string();
  std::string text = screen[line].substr(0, screen[line].find('|'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.substr(std::min(text.size(), text.find_first_not_of(' ')));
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
      // A page moves the screen and the cursor by a page.
      {"PPage", "row " + std::to_string(100000 - kPageRows) + " of 100000",
       std::to_string(100000 - 2 * kPageRows + 1), std::to_string(100000 - kPageRows)},
      {"Home", "row 1 of 100000", "1", std::to_string(kPageRows)},
      {"NPage", "row " + std::to_string(1 + kPageRows) + " of 100000",
       std::to_string(1 + kPageRows), std::to_string(2 * kPageRows)},
      {"Home", "row 1 of 100000", "1", std::to_string(kPageRows)},
      {"Down", "row 2 of 100000", "1", std::to_string(kPageRows)},
      {"NPage", "row " + std::to_string(2 + kPageRows) + " of 100000",
       std::to_string(1 + kPageRows), std::to_string(2 * kPageRows)},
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

// ---- at 80x24: columns past the edge, resizing, whole values, Ctrl-C while idle ----------

constexpr int kNarrowWidth = 80;
constexpr int kNarrowHeight = 24;

// Forty columns c01..c40 over thirty rows; the value of column c in row r is r * 100 + c.
std::string fortyColumns() {
  std::string sql =
      "WITH RECURSIVE k(r) AS (SELECT 1 UNION ALL SELECT r + 1 FROM k WHERE r < 30) "
      "SELECT ";
  for (int c = 1; c <= 40; ++c) {
    char name[8];
    std::snprintf(name, sizeof name, "c%02d", c);
    sql += (c == 1 ? "" : ", ") + std::string("r * 100 + ") + std::to_string(c) + " AS " + name;
  }
  return sql + " FROM k";
}

// The cells of a screen line, split at the separators.
std::vector<std::string> cellsOf(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  for (;;) {
    size_t bar = line.find(" | ", start);
    std::string cell =
        line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    size_t first = cell.find_first_not_of(' ');
    size_t last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    if (bar == std::string::npos) return cells;
    start = bar + 3;
  }
}

// Every row line holds its own row's values from the first column shown on: nothing wrapped.
void expectRowsFrom(Terminal& terminal, int firstColumn, int height, const std::string& label) {
  std::vector<std::string> screen = terminal.screen();
  ASSERT_GE(screen.size(), static_cast<size_t>(height)) << label;
  std::vector<std::string> heading = cellsOf(screen[0]);
  char name[8];
  std::snprintf(name, sizeof name, "c%02d", firstColumn);
  EXPECT_EQ(heading[0], name) << label << "\n" << terminal.dump();
  for (int line = 1; line <= height - 3; ++line) {
    std::vector<std::string> cells = cellsOf(screen[line]);
    EXPECT_EQ(cells[0], std::to_string(line * 100 + firstColumn))
        << label << " line " << line << "\n"
        << terminal.dump();
    for (size_t i = 1; i + 1 < cells.size(); ++i) {  // the last may be cut at the edge
      EXPECT_EQ(cells[i], std::to_string(line * 100 + firstColumn + static_cast<int>(i)))
          << label << " line " << line << "\n"
          << terminal.dump();
    }
  }
}

TEST(KyBrowse, LeftRightScrollByColumnAndAResizeRefits) {
  Home home;
  Terminal terminal(home, {"browse", "--connect", zttest::sqliteConnectString(), fortyColumns()},
                    kNarrowWidth, kNarrowHeight);
  ASSERT_TRUE(terminal.started()) << "tmux could not start";
  ASSERT_TRUE(terminal.waitFor("row 1 of")) << terminal.dump();
  expectRowsFrom(terminal, 1, kNarrowHeight, "start");
  for (int column = 2; column <= 40; ++column) {
    terminal.send("Right");
    ASSERT_TRUE(terminal.waitFor("column " + std::to_string(column) + " of 40")) << terminal.dump();
  }
  // The last column is on the screen, and the first ones scrolled away.
  std::vector<std::string> heading = cellsOf(terminal.screen()[0]);
  EXPECT_EQ(heading.back(), "c40") << terminal.dump();
  EXPECT_NE(heading.front(), "c01") << terminal.dump();
  int first = std::stoi(heading.front().substr(1));
  expectRowsFrom(terminal, first, kNarrowHeight, "after Right");
  // Numbers stand right-aligned under their headings.
  std::vector<std::string> screen = terminal.screen();
  size_t width = screen[0].find(" | ");
  std::string value = std::to_string(100 + first);
  ASSERT_GE(width, value.size()) << terminal.dump();
  EXPECT_EQ(screen[1].substr(0, width + 3), std::string(width - value.size(), ' ') + value + " | ")
      << terminal.dump();

  terminal.resize(50, 15);
  ASSERT_TRUE(terminal.waitFor("row 1 of")) << terminal.dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(terminal.status().rfind("row 1 of ", 0), 0u) << terminal.dump();
  heading = cellsOf(terminal.screen()[0]);
  EXPECT_EQ(heading.back(), "c40") << terminal.dump();
  expectRowsFrom(terminal, std::stoi(heading.front().substr(1)), 15, "after the resize");

  for (int column = 39; column >= 1; --column) {
    terminal.send("Left");
    ASSERT_TRUE(terminal.waitFor("column " + std::to_string(column) + " of 40")) << terminal.dump();
  }
  expectRowsFrom(terminal, 1, 15, "back at the left");
  terminal.send("q");
  EXPECT_TRUE(terminal.waitFor("KY_EXIT=0")) << terminal.dump();
}

// Enter shows a value of a megabyte whole in the pager; q goes back to the grid.
TEST(KyBrowse, EnterShowsAMegabyteTextWhole) {
  Home home;
  std::string table = zttest::uniqueName("ky_mega_");
  std::string connect = zttest::sqliteConnectString();
  for (const std::string& setup :
       {"DROP TABLE IF EXISTS " + table, "CREATE TABLE " + table + " (n INTEGER, t TEXT)",
        "INSERT INTO " + table +
            " VALUES (1, 'head ' || replace(hex(zeroblob(524288)), '00', 'ab') || ' tail')"}) {
    kytest::Result r = home.run({"query", "--connect", connect, setup});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  Terminal terminal(home, {"browse", "--connect", connect, "SELECT n, t FROM " + table},
                    kNarrowWidth, kNarrowHeight);
  ASSERT_TRUE(terminal.started()) << "tmux could not start";
  ASSERT_TRUE(terminal.waitFor("row 1 of")) << terminal.dump();
  terminal.send("Right");
  ASSERT_TRUE(terminal.waitFor("column 2 of 2")) << terminal.dump();
  terminal.send("Enter");
  const std::string size = std::to_string(5 + 1048576 + 5) + " bytes";
  ASSERT_TRUE(terminal.waitFor(size)) << terminal.dump();
  EXPECT_EQ(terminal.screen()[0].rfind("head abab", 0), 0u) << terminal.dump();
  EXPECT_EQ(terminal.status().find("only the part"), std::string::npos) << terminal.dump();
  terminal.send("End");
  ASSERT_TRUE(terminal.waitFor(" tail")) << terminal.dump();
  terminal.send("q");
  ASSERT_TRUE(terminal.waitFor("row 1 of 1")) << terminal.dump();
  terminal.send("q");
  EXPECT_TRUE(terminal.waitFor("KY_EXIT=0")) << terminal.dump();
  (void)home.run({"query", "--connect", connect, "DROP TABLE " + table});
}

// Ctrl-C while nothing is read stops nothing: the next move works.
TEST(KyBrowse, CtrlCWhileIdleThenAMove) {
  Home home;
  Terminal terminal(home, {"browse", "--connect", zttest::sqliteConnectString(), fortyColumns()},
                    kNarrowWidth, kNarrowHeight);
  ASSERT_TRUE(terminal.started()) << "tmux could not start";
  ASSERT_TRUE(terminal.waitFor("row 1 of")) << terminal.dump();
  for (int i = 0; i < 2; ++i) {
    terminal.send("C-c");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  terminal.send("Down");
  ASSERT_TRUE(terminal.waitFor("row 2 of")) << terminal.dump();
  EXPECT_EQ(terminal.status().find("error"), std::string::npos) << terminal.dump();
  terminal.send("End");
  ASSERT_TRUE(terminal.waitFor("row 30 of 30")) << terminal.dump();
  terminal.send("q");
  EXPECT_TRUE(terminal.waitFor("KY_EXIT=0")) << terminal.dump();
}

// "/" finds the next row holding a text among the rows read so far.
TEST(KyBrowse, SlashSearchesForward) {
  Home home;
  Terminal terminal(home, {"browse", "--connect", zttest::sqliteConnectString(), fortyColumns()},
                    kNarrowWidth, kNarrowHeight);
  ASSERT_TRUE(terminal.started()) << "tmux could not start";
  ASSERT_TRUE(terminal.waitFor("row 1 of")) << terminal.dump();
  terminal.send("End");
  ASSERT_TRUE(terminal.waitFor("row 30 of 30")) << terminal.dump();
  terminal.send("Home");
  ASSERT_TRUE(terminal.waitFor("row 1 of 30")) << terminal.dump();
  terminal.send("/");
  terminal.send("2507");
  terminal.send("Enter");
  ASSERT_TRUE(terminal.waitFor("row 25 of 30  column 7 of 40")) << terminal.dump();
  terminal.send("/");
  terminal.send("nowhere");
  terminal.send("Enter");
  ASSERT_TRUE(terminal.waitFor("not found")) << terminal.dump();
  EXPECT_EQ(terminal.status().rfind("row 25 of 30", 0), 0u) << terminal.dump();
  terminal.send("q");
  EXPECT_TRUE(terminal.waitFor("KY_EXIT=0")) << terminal.dump();
}

// A combining mark takes no cell and an emoji two: the separators of every line stand in the
// same screen column, and control characters are shown, not sent.
TEST(KyBrowse, WidthsOfCombiningAndWideCharacters) {
  Home home;
  Terminal terminal(
      home,
      {"browse", "--connect", zttest::sqliteConnectString(),
       "SELECT 'e' || char(769) || 'cole' AS a, 'x' AS b UNION ALL "
       "SELECT char(128512) || 'ab', 'y' UNION ALL SELECT 'abcdef', char(27) || '[2J'"},
      kNarrowWidth, kNarrowHeight);
  ASSERT_TRUE(terminal.started()) << "tmux could not start";
  ASSERT_TRUE(terminal.waitFor("row 1 of")) << terminal.dump();
  std::vector<std::string> screen = terminal.screen();
  EXPECT_EQ(screen[0], "a      | b") << terminal.dump();
  EXPECT_EQ(screen[1],
            "e\xCC\x81"
            "cole  | x")
      << terminal.dump();
  EXPECT_EQ(screen[2],
            "\xF0\x9F\x98\x80"
            "ab   | y")
      << terminal.dump();
  EXPECT_EQ(screen[3], "abcdef | \\x1b[2J") << terminal.dump();
  terminal.send("q");
  EXPECT_TRUE(terminal.waitFor("KY_EXIT=0")) << terminal.dump();
}

// The password can be asked for on the terminal instead of the command line.
TEST(KyBrowse, ThePasswordPromptOnTheTerminal) {
  Home home;
  std::string connect = "DSN=" + zttest::requireEnv("ZTSQL_TEST_PG_DSN") +
                        ";UID=" + zttest::requireEnv("ZTSQL_TEST_USER");
  Terminal terminal(home, {"query", "--connect", connect, "-W", "SELECT 42 AS answer"},
                    kNarrowWidth, kNarrowHeight);
  ASSERT_TRUE(terminal.started()) << "tmux could not start";
  ASSERT_TRUE(terminal.waitFor("Password:")) << terminal.dump();
  terminal.send(shellQuoted(zttest::requireEnv("ZTSQL_TEST_PASSWORD")));
  terminal.send("Enter");
  ASSERT_TRUE(terminal.waitFor("KY_EXIT=0")) << terminal.dump();
  std::string screen = terminal.dump();
  EXPECT_NE(screen.find("    42"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(zttest::requireEnv("ZTSQL_TEST_PASSWORD")), std::string::npos) << screen;
}

}  // namespace
