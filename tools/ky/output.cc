// Writing rows as they are read: an aligned table (widths from a sample of the first rows),
// CSV, JSON lines, markdown and a vertical form. Only the table keeps rows, and only its
// sample; every other form writes each row and forgets it.
#include <cerrno>
#include <cstring>

#include "ky.h"

namespace ky {

namespace {

// Limits cell text only. A longer column name still widens its column, because header widths start
// from the uncut name.
constexpr size_t kMaxCellWidth = 40;
// Bounds the rows held in memory. It also delays the output: nothing of a table appears before
// this many rows have come in or the result ends.
constexpr size_t kSampleRows = 1000;
constexpr const char* kTableNull = "(null)";

std::string trimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A cell as people read it: control characters visible, line ends as spaces.
std::string shownText(const Cell& cell, const std::string& nullText) {
  // Numbers and text share the default branch. Making line ends visible comes before trimming, so
  // a trailing line end turns into a space and is dropped too. The null text is returned as given,
  // neither escaped nor trimmed.
  switch (cell.kind) {
    case CellKind::kNull:
      return nullText;
    case CellKind::kBinary:
      return hexText(cell.text);
    default:
      return trimmedRight(visibleText(cell.text, true));
  }
}

std::string padded(const std::string& text, size_t width, bool right) {
  size_t used = displayWidth(text);
  // The comparison guards the unsigned subtraction: text of 5 cells in a width of 3 would
  // otherwise wrap around to a huge fill. With width 5 and right alignment, "42" becomes "   42".
  std::string fill(width > used ? width - used : 0, ' ');
  return right ? fill + text : text + fill;
}

// Works in two phases. While sampling_ holds, rows are formatted, measured and kept; endSample
// then fixes the widths, writes the header and the kept rows, and later rows go straight out.
// header() must come before the first row, and finish() is needed for a result shorter than the
// sample to appear at all.
class TableWriter : public RowWriter {
 public:
  TableWriter(Output& out, std::string nullText, size_t maxCellWidth = kMaxCellWidth)
      : out_(out), null_(std::move(nullText)), maxCellWidth_(maxCellWidth) {}
  void header(const std::vector<Column>& columns) override {
    columns_ = columns;
    widths_.clear();
    for (const Column& c : columns) widths_.push_back(displayWidth(visibleText(c.name, true)));
  }
  void row(const std::vector<Cell>& cells) override {
    std::vector<std::string> line;
    // Cells beyond the known columns are dropped, so the index into widths_ and columns_ stays in
    // range for every line built here.
    for (size_t i = 0; i < cells.size() && i < columns_.size(); ++i) {
      line.push_back(fitWidth(shownText(cells[i], null_), maxCellWidth_));
    }
    if (sampling_) {
      for (size_t i = 0; i < line.size(); ++i) {
        widths_[i] = std::max(widths_[i], displayWidth(line[i]));
      }
      sample_.push_back(std::move(line));
      if (sample_.size() >= kSampleRows) endSample();
      return;
    }
    writeLine(line);
  }
  void finish(const std::string& footer) override {
    // A result that ended within the sample is written here. With no rows at all this still prints
    // the column names and the rule.
    if (sampling_) endSample();
    if (!footer.empty()) out_.write(footer + "\n");
  }

 private:
  void endSample() {
    // Cleared first, so that writeLine treats the sample and the later rows alike, with the widths
    // now final.
    sampling_ = false;
    std::string text;
    std::string rule;
    for (size_t i = 0; i < columns_.size(); ++i) {
      text +=
          (i == 0 ? "" : " | ") + padded(visibleText(columns_[i].name, true), widths_[i], false);
      // The joint has the same three cells as " | ", which puts each "+" under a bar: widths 2 and
      // 3 give "---+----".
      rule += (i == 0 ? "" : "-+-") + std::string(widths_[i], '-');
    }
    out_.write(trimmedRight(text) + "\n" + rule + "\n");
    for (const auto& line : sample_) writeLine(line);
    sample_.clear();
    sample_.shrink_to_fit();
  }
  void writeLine(const std::vector<std::string>& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
      // Rows after the sample are cut to the widths the sample gave.
      std::string cell = sampling_ ? line[i] : fitWidth(line[i], widths_[i]);
      text += (i == 0 ? "" : " | ") + padded(cell, widths_[i], columns_[i].numeric);
    }
    // Trimming drops the padding of the last column, so lines do not end in blanks.
    out_.write(trimmedRight(text) + "\n");
  }

  Output& out_;
  std::string null_;
  size_t maxCellWidth_;
  std::vector<Column> columns_;
  std::vector<size_t> widths_;
  std::vector<std::vector<std::string>> sample_;
  bool sampling_ = true;
};

// Prints each row as a block of "name | value" lines, which needs no sample because only the names
// have to line up. With columns "id" and "name", width_ is 4 and an id of 7 prints as "id   | 7".
class VerticalWriter : public RowWriter {
 public:
  VerticalWriter(Output& out, std::string nullText) : out_(out), null_(std::move(nullText)) {}
  void header(const std::vector<Column>& columns) override {
    names_.clear();
    width_ = 0;
    for (const Column& c : columns) {
      names_.push_back(visibleText(c.name, true));
      width_ = std::max(width_, displayWidth(names_.back()));
    }
  }
  void row(const std::vector<Cell>& cells) override {
    // Records are numbered from 1 in the order they are written, whatever their row number in the
    // result.
    std::string text = "-[ RECORD " + std::to_string(++count_) + " ]-\n";
    for (size_t i = 0; i < cells.size() && i < names_.size(); ++i) {
      text += trimmedRight(padded(names_[i], width_, false) + " | " + shownText(cells[i], null_)) +
              "\n";
    }
    out_.write(text);
  }
  void finish(const std::string& footer) override {
    if (!footer.empty()) out_.write(footer + "\n");
  }

 private:
  Output& out_;
  std::string null_;
  std::vector<std::string> names_;
  size_t width_ = 0;
  uint64_t count_ = 0;
};

// Escapes the bar, which would end the cell, and the backslash, which would otherwise take effect
// on the character after it. For example, a|b becomes a\|b.
std::string markdownCell(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '|' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

class MarkdownWriter : public RowWriter {
 public:
  MarkdownWriter(Output& out, std::string nullText) : out_(out), null_(std::move(nullText)) {}
  void header(const std::vector<Column>& columns) override {
    std::string names = "|";
    std::string rule = "|";
    for (const Column& c : columns) {
      names += " " + markdownCell(visibleText(c.name, true)) + " |";
      // The colon on the right makes markdown align a numeric column to the right.
      rule += c.numeric ? " ---: |" : " --- |";
    }
    out_.write(names + "\n" + rule + "\n");
  }
  void row(const std::vector<Cell>& cells) override {
    std::string text = "|";
    // shownText has already turned line ends in a value into spaces, which matters because a
    // markdown table row must stay on one line.
    for (const Cell& cell : cells) text += " " + markdownCell(shownText(cell, null_)) + " |";
    out_.write(text + "\n");
  }
  // The footer is left out, since a line right after the table could be read as another row of it.
  void finish(const std::string&) override {}

 private:
  Output& out_;
  std::string null_;
};

bool needsQuotes(std::string_view text) {
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// Appends one CSV field: quoted when it holds a separator, a quote or a line end (or when
// asked), quotes inside doubled.
void appendCsvField(std::string& out, std::string_view text, bool quoteAlways) {
  if (!quoteAlways && !needsQuotes(text)) {
    out.append(text);
    return;
  }
  // For example, the text a"b is written as "a""b".
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

// Writes values for other programs to read: text goes out with its own control characters, line
// ends and trailing blanks, unlike the forms that use shownText.
class CsvWriter : public RowWriter {
 public:
  CsvWriter(Output& out, std::string nullText) : out_(out), null_(std::move(nullText)) {}
  void header(const std::vector<Column>& columns) override {
    std::string text;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i != 0) text.push_back(',');
      appendCsvField(text, columns[i].name, false);
    }
    out_.write(text + "\n");
  }
  void row(const std::vector<Cell>& cells) override {
    line_.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i != 0) line_.push_back(',');
      const Cell& cell = cells[i];
      if (cell.kind == CellKind::kNull) {
        // Written without quotes, which is what sets it apart from a text of the same spelling.
        // With the default null text a null leaves nothing between the commas, while an empty text
        // gives "".
        line_ += null_;
      } else if (cell.kind == CellKind::kBinary) {
        line_ += hexText(cell.text);
      } else {
        // An empty text, or one that reads like the null text, is quoted to stay apart.
        appendCsvField(line_, cell.text, cell.text.empty() || cell.text == null_);
      }
    }
    line_.push_back('\n');
    out_.write(line_);
  }
  void finish(const std::string&) override {}

 private:
  Output& out_;
  std::string null_;
  std::string line_;
};

// Appends to `out` instead of replacing it, so callers can build a line piece by piece.
void jsonString(std::string_view text, std::string& out) {
  static const char kDigits[] = "0123456789abcdef";
  out.push_back('"');
  for (size_t at = 0; at < text.size(); ++at) {
    // The unsigned type matters where char is signed: bytes from 0x80 up would be negative, pass
    // the test for control characters and be escaped one by one. As it is, UTF-8 sequences are
    // copied unchanged.
    auto c = static_cast<unsigned char>(text[at]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out.push_back(kDigits[c >> 4]);
          out.push_back(kDigits[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

std::string base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each group of three bytes, rounded up: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Up to three bytes are packed into 24 bits and taken out six at a time; absent bytes count as
    // zero and their places become "=". The single byte "M" (0x4D) gives the values 19 and 16,
    // hence "TQ==".
    uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

// A number's text is a JSON number unless it is one of the names of the non-finite values.
bool jsonNumber(const std::string& text) {
  // Looking at the last character is enough to tell "12.5" from "NaN" or "Infinity". Text that
  // fails the test is written as a JSON string, which keeps the line valid JSON.
  return !text.empty() && (std::isdigit(static_cast<unsigned char>(text.back())) != 0);
}

// Writes one object a line, such as {"id":7,"name":null}. Null has its own JSON form, so this
// writer takes no null text, and binary values are base64 here where the other forms use hex.
class JsonWriter : public RowWriter {
 public:
  explicit JsonWriter(Output& out) : out_(out) {}
  void header(const std::vector<Column>& columns) override {
    keys_.clear();
    for (const Column& c : columns) {
      std::string key;
      // Keys are quoted and escaped once here and then reused for every row.
      jsonString(c.name, key);
      keys_.push_back(key + ":");
    }
  }
  void row(const std::vector<Cell>& cells) override {
    line_ = "{";
    for (size_t i = 0; i < cells.size() && i < keys_.size(); ++i) {
      if (i != 0) line_.push_back(',');
      line_ += keys_[i];
      const Cell& cell = cells[i];
      if (cell.kind == CellKind::kNull) {
        line_ += "null";
      } else if (cell.kind == CellKind::kNumber && jsonNumber(cell.text)) {
        line_ += cell.text;
      } else if (cell.kind == CellKind::kBinary) {
        jsonString(base64(cell.text), line_);
      } else {
        jsonString(cell.text, line_);
      }
    }
    line_ += "}\n";
    out_.write(line_);
  }
  void finish(const std::string&) override {}

 private:
  Output& out_;
  std::vector<std::string> keys_;
  std::string line_;
};

}  // namespace

void Output::write(std::string_view text) {
  // After a failure all further writes are ignored, so writers need not check each one; callers
  // learn of it from failed() or flush().
  if (failed_ || text.empty()) return;
  if (collect_) {
    collected_.append(text);
    return;
  }
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) fail();
}

bool Output::flush() {
  // Standard output is buffered, so a full disk or closed pipe may show up only here. ferror also
  // catches an error left on the stream by an earlier write.
  if (!failed_ && !collect_ && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) fail();
  return !failed_;
}

void Output::fail() {
  if (failed_) return;
  failed_ = true;
  // Takes errno at the first failure, before later calls can change it. EIO stands in when the
  // system gave no reason, so that the message never reads like success.
  error_ = std::strerror(errno != 0 ? errno : EIO);
}

Output& standardOutput() {
  // One shared object, so a failure met by any user of it is still known when main flushes at the
  // end.
  static Output out;
  return out;
}

std::unique_ptr<RowWriter> makeWriter(OutputFormat format, const std::optional<std::string>& null,
                                      Output& out) {
  // Without --null, CSV and markdown leave a null empty, while the two forms for people at a
  // terminal show "(null)". A null text has no effect on JSON.
  switch (format) {
    case OutputFormat::kCsv:
      return std::make_unique<CsvWriter>(out, null.value_or(""));
    case OutputFormat::kJson:
      return std::make_unique<JsonWriter>(out);
    case OutputFormat::kMarkdown:
      return std::make_unique<MarkdownWriter>(out, null.value_or(""));
    case OutputFormat::kVertical:
      return std::make_unique<VerticalWriter>(out, null.value_or(kTableNull));
    default:
      return std::make_unique<TableWriter>(out, null.value_or(kTableNull));
  }
}

std::string renderTable(const std::vector<std::string>& header,
                        const std::vector<std::vector<std::optional<std::string>>>& rows,
                        bool cut) {
  Output buffer(Output::kCollect);
  std::vector<Column> columns;
  for (const std::string& name : header) columns.push_back({name, false});
  // SIZE_MAX lifts the fixed cell limit when the caller wants whole values.
  TableWriter table(buffer, kTableNull, cut ? kMaxCellWidth : SIZE_MAX);
  table.header(columns);
  std::vector<Cell> cells(header.size());
  for (const auto& row : rows) {
    for (size_t i = 0; i < cells.size(); ++i) {
      // A row shorter than the header is filled up with nulls, and its surplus cells are ignored
      // if it is longer. The cells are reused, so kind and text are both set every time.
      bool present = i < row.size() && row[i].has_value();
      cells[i].kind = present ? CellKind::kText : CellKind::kNull;
      cells[i].text = present ? *row[i] : std::string();
    }
    table.row(cells);
  }
  // Needed before collected() is read, because a short list is still held in the sample until
  // then.
  table.finish("");
  return buffer.collected();
}

}  // namespace ky
