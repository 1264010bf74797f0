// `ky browse`: a full-screen grid over a result, moved by row, page, column, first and last.
//
// The grid keeps four positions: `cursor_` (the highlighted row), `top_` (the first row on the
// screen), `column_` (the highlighted column) and `left_` (the first column on the screen).
// Invariants:
//   1. 1 <= top_ <= cursor_ < top_ + pageRows(); cursor_ never passes the end once the end is
//      known (a result without rows shows none and keeps both at 1).
//   2. left_ <= column_ < fieldCount, and column_ is on the screen whole unless it alone is
//      wider than the screen.
// Rows come from the query's row cache by number, so moving back is a read of the row log.
// Every key starts with the library's abort flag cleared, so a Ctrl-C stops only the read that
// it interrupts (reading ahead, a search); the grid stays where it was.
#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "ky.h"

namespace ky {

namespace {

constexpr uint32_t kReadStep = 2000;
constexpr size_t kMinColumnWidth = 6;
constexpr const char* kSeparator = " | ";
constexpr size_t kSeparatorWidth = 3;
constexpr int kEscape = 27;
constexpr int kCtrlC = 3;

std::string lowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The whole value of a cell, shown one screen at a time: lines wrapped at the screen's width.
class Pager {
 public:
  Pager(std::string title, const std::string& text) : title_(std::move(title)), text_(text) {}
  void run();

 private:
  void wrap();
  void draw();
  int pageLines() const { return std::max(1, LINES - 1); }

  std::string title_;
  const std::string& text_;
  std::vector<std::string> lines_;
  size_t first_ = 0;
};

void Pager::wrap() {
  lines_.clear();
  auto width = static_cast<size_t>(std::max(1, COLS));
  size_t start = 0;
  while (start <= text_.size()) {
    size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    std::string line = visibleText(std::string_view(text_).substr(start, end - start), true);
    // Pieces of at most `width` cells, a character never split.
    size_t pieceStart = 0;
    size_t used = 0;
    for (size_t at = 0; at < line.size();) {
      size_t length = std::max<size_t>(1, utf8CharLength(line, at));
      size_t cells = displayWidth(std::string_view(line).substr(at, length));
      if (used + cells > width && at > pieceStart) {
        lines_.push_back(line.substr(pieceStart, at - pieceStart));
        pieceStart = at;
        used = 0;
      }
      used += cells;
      at += length;
    }
    lines_.push_back(line.substr(pieceStart));
    start = end + 1;
  }
}

void Pager::draw() {
  erase();
  for (int i = 0; i < pageLines() && first_ + static_cast<size_t>(i) < lines_.size(); ++i) {
    mvaddstr(i, 0, lines_[first_ + static_cast<size_t>(i)].c_str());
  }
  std::string status = title_ + "  line " + std::to_string(first_ + 1) + " of " +
                       std::to_string(lines_.size()) + "  [arrows PgUp PgDn, q back]";
  attron(A_REVERSE);
  mvaddstr(LINES - 1, 0, fitWidth(status, static_cast<size_t>(std::max(1, COLS - 1))).c_str());
  attroff(A_REVERSE);
  refresh();
}

void Pager::run() {
  wrap();
  for (;;) {
    draw();
    int key = getch();
    auto page = static_cast<size_t>(pageLines());
    size_t last = lines_.size() > page ? lines_.size() - page : 0;
    switch (key) {
      case 'q':
      case 'Q':
      case kEscape:
      case '\n':
      case KEY_ENTER:
        return;
      case KEY_RESIZE:
        wrap();
        break;
      case KEY_DOWN:
      case 'j':
        first_ = std::min(first_ + 1, last);
        break;
      case KEY_UP:
      case 'k':
        first_ = first_ > 0 ? first_ - 1 : 0;
        break;
      case KEY_NPAGE:
      case ' ':
        first_ = std::min(first_ + page, last);
        break;
      case KEY_PPAGE:
      case 'b':
        first_ = first_ > page ? first_ - page : 0;
        break;
      case KEY_HOME:
      case 'g':
        first_ = 0;
        break;
      case KEY_END:
      case 'G':
        first_ = last;
        break;
      default:
        break;
    }
  }
}

class Grid {
 public:
  Grid(sql_qry* q, const Printer& printer, std::optional<std::string> nullText)
      : q_(q), printer_(printer), null_(nullText.value_or("(null)")) {}
  void run();

 private:
  uint32_t pageRows() const { return static_cast<uint32_t>(std::max(1, LINES - 3)); }
  size_t maxColumnWidth() const {
    return std::max(kMinColumnWidth, static_cast<size_t>(std::max(0, COLS)) / 2);
  }
  bool hasRow(uint32_t row);
  std::string cellText(uint16_t column);
  void moveTo(uint64_t row);
  void movePage(bool down);
  void moveToEnd();
  void moveColumn(int step);
  void showCell();
  void search(bool again);
  bool findFrom(uint32_t row);
  std::string askLine(const std::string& prompt);
  void measure(std::vector<std::vector<std::string>>& cells);
  void draw();
  void drawLine(int y, const std::vector<std::string>& items, bool heading, bool current);
  void drawStatus(const std::string& extra);
  bool handle(int key);
  std::string takeLibraryMessage();

  sql_qry* q_;
  const Printer& printer_;
  std::string null_;
  uint32_t cursor_ = 1;
  uint32_t top_ = 1;
  uint16_t column_ = 0;
  uint16_t left_ = 0;
  std::vector<size_t> widths_;
  std::string message_;
  std::string needle_;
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
  return visibleText(printer_.scrub(text), true);
}

// The current row's value of `column` as the grid shows it; a mask failure shows its number.
std::string Grid::cellText(uint16_t column) {
  Cell cell;
  if (int16_t rc = readCell(q_, column, cell, nullptr, false); rc != 0) {
    kyErrorClearAll();
    return "(error " + std::to_string(rc) + ")";
  }
  if (cell.kind == CellKind::kNull) return null_;
  if (cell.kind == CellKind::kBinary) return hexText(cell.text);
  return visibleText(cell.text, true);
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

// A page down moves the screen and the cursor by a page; at the end the last page shows.
void Grid::movePage(bool down) {
  uint32_t page = pageRows();
  uint32_t offset = cursor_ - top_;
  if (down) {
    uint64_t newTop = static_cast<uint64_t>(top_) + page;
    moveTo(newTop + offset);
    if (!message_.empty()) return;
    if (cursor_ == newTop + offset) top_ = static_cast<uint32_t>(newTop);
    if (cursor_ >= top_ + page) top_ = cursor_ - page + 1;
    if (endKnown(q_) && q_->rowLimit >= page && top_ > q_->rowLimit - page + 1) {
      top_ = q_->rowLimit - page + 1;
    }
  } else {
    top_ = top_ > page ? top_ - page : 1;
    moveTo(static_cast<uint64_t>(top_) + offset);
    if (cursor_ < top_) top_ = cursor_;
  }
}

void Grid::moveToEnd() {
  static const char kSpinner[] = "|/-\\";
  int turn = 0;
  bool done = readToEnd(q_, kReadStep, [&](uint32_t known) {
    drawStatus(std::string("reading ahead ") + kSpinner[turn++ % 4] + " " + std::to_string(known) +
               " rows (Ctrl-C stops)");
  });
  if (!done) {
    std::string reason = takeLibraryMessage();
    message_ = AbortOnInterrupt::interrupted()
                   ? "reading stopped at " + std::to_string(rowsKnown(q_)) + " rows"
                   : reason;
    return;
  }
  if (q_->rowLimit > 0) moveTo(q_->rowLimit);
}

void Grid::moveColumn(int step) {
  if (q_->fieldCount == 0) return;
  int target = std::clamp(static_cast<int>(column_) + step, 0, q_->fieldCount - 1);
  column_ = static_cast<uint16_t>(target);
  if (column_ < left_) left_ = column_;
  // Scroll right until the current column fits on the screen (or stands first).
  auto fits = [&] {
    size_t x = 0;
    for (uint16_t i = left_; i <= column_; ++i) {
      x += (i == left_ ? 0 : kSeparatorWidth) + (i < widths_.size() ? widths_[i] : 1);
    }
    return x <= static_cast<size_t>(std::max(0, COLS));
  };
  while (left_ < column_ && !fits()) ++left_;
}

std::string Grid::askLine(const std::string& prompt) {
  std::string text;
  for (;;) {
    move(LINES - 1, 0);
    clrtoeol();
    mvaddstr(LINES - 1, 0, fitWidth(prompt + text, static_cast<size_t>(COLS - 1)).c_str());
    refresh();
    int key = getch();
    if (key == ERR && AbortOnInterrupt::interrupted()) return std::string();
    if (key == '\n' || key == KEY_ENTER) return text;
    if (key == kEscape || key == kCtrlC) return std::string();
    if (key == KEY_BACKSPACE || key == 127 || key == 8) {
      while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) {
        text.pop_back();
      }
      if (!text.empty()) text.pop_back();
    } else if (key >= 32 && key < 256) {
      text.push_back(static_cast<char>(key));
    }
  }
}

// Looks for needle_ in the rows from `row` to the last row read so far. True when found (the
// cursor is then on it).
bool Grid::findFrom(uint32_t row) {
  std::string needle = lowerAscii(needle_);
  uint32_t known = rowsKnown(q_);
  for (uint32_t r = row; r <= known && !AbortOnInterrupt::interrupted(); ++r) {
    if (!hasRow(r)) return false;
    for (uint16_t i = 0; i < q_->fieldCount; ++i) {
      if (lowerAscii(cellText(i)).find(needle) == std::string::npos) continue;
      moveTo(r);
      moveColumn(static_cast<int>(i) - static_cast<int>(column_));
      return true;
    }
  }
  return false;
}

void Grid::search(bool again) {
  if (!again || needle_.empty()) {
    std::string text = askLine("/");
    if (text.empty()) return;
    needle_ = text;
  }
  uint32_t from = cursor_;
  if (!findFrom(cursor_ + 1)) {
    std::string reason = message_;
    hasRow(from);  // the current row again in the buffers
    message_ = AbortOnInterrupt::interrupted() ? "search stopped"
               : reason.empty()                ? "\"" + needle_ + "\" not found in the " +
                                      std::to_string(rowsKnown(q_)) + " rows read so far"
                                : reason;
  }
}

// The whole value of the current cell; long values in the pager.
void Grid::showCell() {
  if (q_->fieldCount == 0 || !hasRow(cursor_)) return;
  Cell cell;
  bool cut = false;
  std::string text;
  if (readCell(q_, column_, cell, &cut) != 0) {
    text = takeLibraryMessage();
  } else if (cell.kind == CellKind::kNull) {
    text = null_;
  } else {
    text = cell.kind == CellKind::kBinary ? hexText(cell.text) : cell.text;
  }
  std::string title = columnName(q_, column_) + ", row " + std::to_string(cursor_) + ", " +
                      std::to_string(text.size()) + " bytes";
  if (cut) title += " (only the part the library gave back)";
  Pager(visibleText(title, true), text).run();
}

void Grid::measure(std::vector<std::vector<std::string>>& cells) {
  widths_.assign(q_->fieldCount, 0);
  for (uint16_t i = 0; i < q_->fieldCount; ++i) widths_[i] = displayWidth(columnName(q_, i));
  uint32_t shown = 0;
  for (uint32_t row = top_; shown < pageRows() && hasRow(row); ++row, ++shown) {
    std::vector<std::string> line;
    for (uint16_t i = 0; i < q_->fieldCount; ++i) {
      line.push_back(cellText(i));
      widths_[i] = std::max(widths_[i], displayWidth(line.back()));
    }
    cells.push_back(std::move(line));
  }
  for (size_t& w : widths_) w = std::min(w, maxColumnWidth());
}

// One line of the grid from column left_, cut at the screen's edge: never wraps.
void Grid::drawLine(int y, const std::vector<std::string>& items, bool heading, bool current) {
  auto screen = static_cast<size_t>(std::max(0, COLS));
  if (current) attron(A_REVERSE);
  if (heading) attron(A_BOLD);
  if (current || heading) mvaddstr(y, 0, std::string(screen, ' ').c_str());
  size_t x = 0;
  for (uint16_t i = left_; i < items.size() && x < screen; ++i) {
    if (i != left_) {
      mvaddstr(y, static_cast<int>(x), fitWidth(kSeparator, screen - x).c_str());
      x += kSeparatorWidth;
      if (x >= screen) break;
    }
    size_t width = std::min(widths_[i], screen - x);
    std::string text = fitWidth(visibleText(items[i], true), widths_[i]);
    bool right = !heading && isNumericColumn(q_->fields[i]);
    size_t used = displayWidth(text);
    std::string fill(widths_[i] > used ? widths_[i] - used : 0, ' ');
    text = right ? fill + text : text + fill;
    if (displayWidth(text) > width) text = fitWidth(text, width);
    bool mark = current && i == column_;
    if (mark) attron(A_UNDERLINE);
    mvaddstr(y, static_cast<int>(x), text.c_str());
    if (mark) attroff(A_UNDERLINE);
    x += widths_[i];
  }
  if (heading) attroff(A_BOLD);
  if (current) attroff(A_REVERSE);
}

void Grid::draw() {
  erase();
  std::vector<std::vector<std::string>> cells;
  measure(cells);
  moveColumn(0);  // keep the current column on the screen after a resize
  std::vector<std::string> names;
  for (uint16_t i = 0; i < q_->fieldCount; ++i) names.push_back(columnName(q_, i));
  drawLine(0, names, true, false);
  for (uint32_t i = 0; i < cells.size(); ++i) {
    drawLine(static_cast<int>(i) + 1, cells[i], false, top_ + i == cursor_);
  }
  if (cells.empty()) mvaddstr(1, 0, "(no rows)");
  hasRow(cursor_);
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
  if (q_->fieldCount > 0) {
    status += "  column " + std::to_string(column_ + 1) + " of " + std::to_string(q_->fieldCount);
  }
  if (!extra.empty()) status += "  " + extra;
  status += "  [arrows PgUp PgDn Home End Enter /, q quits]";
  move(LINES - 1, 0);
  clrtoeol();
  attron(A_REVERSE);
  mvaddstr(LINES - 1, 0, fitWidth(status, static_cast<size_t>(std::max(1, COLS - 1))).c_str());
  attroff(A_REVERSE);
  refresh();
}

// Returns false when the key asks to quit.
bool Grid::handle(int key) {
  message_.clear();
  AbortOnInterrupt::reset();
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
    case KEY_RIGHT:
    case 'l':
      moveColumn(1);
      break;
    case KEY_LEFT:
    case 'h':
      moveColumn(-1);
      break;
    case KEY_NPAGE:
    case ' ':
      movePage(true);
      break;
    case KEY_PPAGE:
    case 'b':
      movePage(false);
      break;
    case KEY_HOME:
    case 'g':
      moveTo(1);
      break;
    case KEY_END:
    case 'G':
      moveToEnd();
      break;
    case '\n':
    case KEY_ENTER:
      showCell();
      break;
    case '/':
      search(false);
      break;
    case 'n':
      search(true);
      break;
    default:
      break;
  }
  if (AbortOnInterrupt::interrupted() && message_.empty()) message_ = "stopped";
  AbortOnInterrupt::reset();
  return true;
}

void Grid::run() {
  hasRow(1);
  for (;;) {
    draw();
    int key = getch();
    if (key == ERR) {
      // A signal interrupted the wait: a Ctrl-C while idle stops nothing.
      AbortOnInterrupt::reset();
      continue;
    }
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
  std::string sql;
  std::string connect;
  std::string error;
  if (!readSqlText(options, sql, error)) {
    printer.err(error);
    return 1;
  }
  if (!connectionString(options, connect, error)) {
    printer.err(error);
    return 1;
  }
  std::vector<std::string> statements = splitStatements(sql);
  if (statements.size() != 1) {
    printer.err("browse shows one statement's result; give one statement");
    return 2;
  }
  Session session(printer);
  if (!session.start() || !session.logon(connect.empty() ? options.dsn : "", connect)) return 1;
  int32_t affected = 0;
  QueryPtr q = openQuery(session, statements[0], &affected);
  if (q == nullptr) return 1;
  if (q->fieldCount == 0) {
    printer.line(std::to_string(affected) + (affected == 1 ? " row" : " rows") + " affected.");
    return 0;
  }
  if (!applyMasks(q.get(), options.masks, printer)) return 1;
  (void)standardOutput().flush();
  AbortOnInterrupt guard;
  initscr();
  cbreak();
  noecho();
  keypad(stdscr, TRUE);
  curs_set(0);
  Grid(q.get(), printer, options.nullText).run();
  endwin();
  return 0;
}

}  // namespace ky
