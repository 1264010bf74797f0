// `ky browse`: a full-screen grid over a result, moved by row, page, first and last.
//
// The grid keeps two row numbers: `cursor_` (the highlighted row) and `top_` (the first row on
// the screen). Invariants: 1 <= top_ <= cursor_ < top_ + pageRows(), and cursor_ never passes
// the end once the end is known (a result without rows shows none and keeps both at 1). Rows
// come from the query's row cache by number, so moving back is a read of the row log. Reading
// ahead to the end runs in steps, repainting the status line between steps; Ctrl-C stops it
// through the library's abort flag and the grid stays where it was.
#include <curses.h>
#include <unistd.h>

#include <algorithm>

#include "ky.h"

namespace ky {

namespace {

constexpr uint32_t kReadStep = 2000;
constexpr size_t kMaxColumnWidth = 30;

class Grid {
 public:
  Grid(sql_qry* q, const Printer& printer) : q_(q), printer_(printer) {}
  void run();

 private:
  uint32_t pageRows() const { return static_cast<uint32_t>(std::max(1, LINES - 3)); }
  bool hasRow(uint32_t row);
  void moveTo(uint64_t row);
  void moveToEnd();
  void draw();
  void drawStatus(const std::string& extra);
  bool handle(int key);
  std::string takeLibraryMessage();

  sql_qry* q_;
  const Printer& printer_;
  uint32_t cursor_ = 1;
  uint32_t top_ = 1;
  std::string message_;
};

// True when `row` exists; reads forward as far as needed. A failure is kept as the message.
bool Grid::hasRow(uint32_t row) {
  bool failed = false;
  if (fetchRow(q_, row, failed)) return true;
  if (failed) message_ = takeLibraryMessage();
  return false;
}

std::string Grid::takeLibraryMessage() {
  std::string text;
  KyErrorInfo info{};
  for (uint32_t i = 0; kyErrorGet(i, &info) == 0; ++i) {
    if (info.severity == 1) continue;
    text = "error " + std::to_string(info.number) + ": " + (info.text != nullptr ? info.text : "");
  }
  kyErrorClearAll();
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return printer_.scrub(text, true);
}

void Grid::moveTo(uint64_t row) {
  row = std::max<uint64_t>(1, std::min<uint64_t>(row, UINT32_MAX - 1));
  auto target = static_cast<uint32_t>(row);
  if (!hasRow(target)) {
    if (!message_.empty()) return;
    target = endKnown(q_) && q_->rowLimit > 0 ? q_->rowLimit : 1;
  }
  cursor_ = target;
  if (cursor_ < top_) top_ = cursor_;
  if (cursor_ >= top_ + pageRows()) top_ = cursor_ - pageRows() + 1;
}

void Grid::moveToEnd() {
  static const char kSpinner[] = "|/-\\";
  AbortOnInterrupt::reset();
  int turn = 0;
  bool done = readToEnd(q_, kReadStep, [&](uint32_t known) {
    drawStatus(std::string("reading ahead ") + kSpinner[turn++ % 4] + " " + std::to_string(known) +
               " rows (Ctrl-C stops)");
  });
  bool stopped = AbortOnInterrupt::interrupted();
  AbortOnInterrupt::reset();
  if (!done) {
    std::string reason = takeLibraryMessage();
    message_ = stopped ? "reading stopped at " + std::to_string(rowsKnown(q_)) + " rows" : reason;
    return;
  }
  if (q_->rowLimit > 0) moveTo(q_->rowLimit);
}

void Grid::draw() {
  erase();
  std::vector<std::vector<std::string>> cells;
  std::vector<size_t> widths;
  for (uint16_t i = 0; i < q_->fieldCount; ++i) widths.push_back(displayWidth(columnName(q_, i)));
  uint32_t shown = 0;
  for (uint32_t row = top_; shown < pageRows() && hasRow(row); ++row, ++shown) {
    std::vector<std::string> line;
    for (uint16_t i = 0; i < q_->fieldCount; ++i) {
      std::optional<std::string> cell = cellText(q_, i);
      std::string value = cell ? *cell : "(null)";
      std::replace_if(
          value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; },
          ' ');
      line.push_back(fitWidth(value, kMaxColumnWidth));
      widths[i] = std::max(widths[i], displayWidth(line.back()));
    }
    cells.push_back(std::move(line));
  }
  auto lineText = [&](const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
      std::string item = fitWidth(items[i], kMaxColumnWidth);
      text += (i == 0 ? "" : " | ") + item +
              std::string(widths[i] > displayWidth(item) ? widths[i] - displayWidth(item) : 0, ' ');
    }
    return printer_.scrub(text, false);
  };
  std::vector<std::string> names;
  for (uint16_t i = 0; i < q_->fieldCount; ++i) names.push_back(columnName(q_, i));
  attron(A_BOLD);
  mvaddnstr(0, 0, lineText(names).c_str(), -1);
  attroff(A_BOLD);
  for (uint32_t i = 0; i < cells.size(); ++i) {
    bool current = top_ + i == cursor_;
    if (current) attron(A_REVERSE);
    mvaddnstr(static_cast<int>(i) + 1, 0, lineText(cells[i]).c_str(), -1);
    if (current) attroff(A_REVERSE);
  }
  if (cells.empty()) mvaddstr(1, 0, "(no rows)");
  drawStatus(message_);
}

void Grid::drawStatus(const std::string& extra) {
  std::string status;
  if (endKnown(q_) && q_->rowLimit == 0) {
    status = "no rows";
  } else {
    status = "row " + std::to_string(cursor_) + " of " +
             (endKnown(q_) ? std::to_string(q_->rowLimit) : std::to_string(rowsKnown(q_)) + "+");
  }
  if (!extra.empty()) status += "  " + extra;
  status += "  [arrows PgUp PgDn Home End, q quits]";
  move(LINES - 1, 0);
  clrtoeol();
  attron(A_REVERSE);
  mvaddnstr(LINES - 1, 0, status.c_str(), COLS);
  attroff(A_REVERSE);
  refresh();
}

// Returns false when the key asks to quit.
bool Grid::handle(int key) {
  message_.clear();
  switch (key) {
    case 'q':
    case 'Q':
      return false;
    case KEY_DOWN:
    case 'j':
      moveTo(static_cast<uint64_t>(cursor_) + 1);
      break;
    case KEY_UP:
    case 'k':
      moveTo(cursor_ > 1 ? cursor_ - 1 : 1);
      break;
    case KEY_NPAGE:
    case ' ':
      moveTo(static_cast<uint64_t>(cursor_) + pageRows());
      break;
    case KEY_PPAGE:
    case 'b':
      moveTo(cursor_ > pageRows() ? cursor_ - pageRows() : 1);
      break;
    case KEY_HOME:
    case 'g':
      moveTo(1);
      break;
    case KEY_END:
    case 'G':
      moveToEnd();
      break;
    default:
      break;
  }
  return true;
}

void Grid::run() {
  hasRow(1);
  for (;;) {
    draw();
    int key = getch();
    if (key == ERR) continue;  // a signal interrupted the wait
    if (!handle(key)) break;
  }
}

}  // namespace

int runBrowse(const QueryOptions& options) {
  Printer printer;
  if (::isatty(STDIN_FILENO) == 0 || ::isatty(STDOUT_FILENO) == 0) {
    printer.err("browse needs a terminal; use 'ky query' for output to a file or a pipe");
    return 1;
  }
  Session session(printer);
  if (!session.start() || !session.logon(options.dsn, options.connect)) return 1;
  int32_t affected = 0;
  QueryPtr q = openQuery(session, options.sql, &affected);
  if (q == nullptr) return 1;
  if (q->fieldCount == 0) {
    printer.line(std::to_string(affected) + (affected == 1 ? " row" : " rows") + " affected.");
    return 0;
  }
  if (!applyMasks(q.get(), {}, printer)) return 1;
  AbortOnInterrupt guard;
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  Grid(q.get(), printer).run();
  endwin();
  return 0;
}

}  // namespace ky
