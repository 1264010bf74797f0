// The demo database of a small sales company: customers, products, orders and order lines
// over several years, and a ledger of 100,000 bookings. The rows come from a fixed seed, so
// every machine gets the same database.
#include <cstdio>
#include <string>
#include <vector>

#include "demo.h"

namespace ky {

namespace {

// Builds the SQL in memory and opens no database itself. demoStatements lists the tables first,
// then passes one Dice by reference through the customer, product and order steps, so an added or
// dropped roll shifts the values that follow. Rows go through an Inserter, which joins them into
// multi-row INSERTs on the shared vector. Product prices come back in cents for the order step,
// which copies them into the lines and sums them into totals.
constexpr int kCustomers = 200;
constexpr int kProducts = 60;
constexpr int kOrders = 3000;
// Rows per INSERT: 3000 orders make 12 full statements, while 200 customers stay below the limit
// and go out as one.
constexpr int kBatch = 250;

// The picks from these arrays use literal bounds (18 first names, 16 last names, 10 cities, 12
// goods, 5 grades); shortening an array without its bound would read past its end.
const char* const kFirstNames[] = {"Ada",   "Bruno", "Chiara", "Dmitri", "Elena", "Farid",
                                   "Greta", "Hiro",  "Ines",   "Jonas",  "Keiko", "Lars",
                                   "Mira",  "Nils",  "Olga",   "Pablo",  "Rosa",  "Sven"};
const char* const kLastNames[] = {"Abbott", "Berg",  "Costa",  "Dahl",   "Eriksen",  "Fujita",
                                  "Gallo",  "Haas",  "Ito",    "Jensen", "Kowalski", "Lund",
                                  "Moreau", "Novak", "O'Hara", "Peters"};
const char* const kCities[] = {"Lisbon", "Oslo",  "Osaka",  "Lyon",   "Graz",
                               "Turku",  "Porto", "Sendai", "Bergen", "Brno"};
const char* const kGoods[] = {"Desk lamp", "Office chair", "Notebook",   "Fountain pen",
                              "Monitor",   "Keyboard",     "Bookcase",   "Standing desk",
                              "Stapler",   "Paper tray",   "Whiteboard", "Projector"};
const char* const kGrades[] = {"Basic", "Classic", "Pro", "Deluxe", "Compact"};

// A small deterministic generator (64-bit LCG), so the data is the same everywhere.
class Dice {
 public:
  // Gives 0 to n - 1; n must be positive because it is the divisor. Unsigned overflow wraps, which
  // supplies the modulus 2^64, and the shift drops the low bits, which repeat soonest in such a
  // generator.
  int roll(int n) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state_ >> 33) % static_cast<uint64_t>(n));
  }

 private:
  uint64_t state_ = 20190501;
};

// Adds the outer quotes and doubles inner ones: O'Hara becomes 'O''Hara'. Callers write NULL
// without it, since quoting would turn it into text.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  return out + "'";
}

// 1250199 becomes "12501.99" and 205 becomes "2.05". The amount must not be negative, because the
// remainder would carry a minus sign of its own.
std::string money(long cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%02ld", cents / 100, cents % 100);
  return text;
}

// Day 0 is 2016-01-01. Day 59 leaves 28 after January, which fits a leap February, so it gives
// 2016-02-29; day 366 gives 2017-01-01. Negative days are not handled, as both loops only
// subtract.
std::string dateText(int dayNumber) {
  // Days after 2016-01-01, through a civil calendar walk (no time zones involved).
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int year = 2016;
  for (;;) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int length = leap ? 366 : 365;
    if (dayNumber < length) break;
    dayNumber -= length;
    ++year;
  }
  int month = 0;
  // The remainder is below the year's length, so this stops by December and stays inside
  // kMonthDays.
  for (;; ++month) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int length = kMonthDays[month] + (month == 1 && leap ? 1 : 0);
    if (dayNumber < length) break;
    dayNumber -= length;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month + 1, dayNumber + 1);
  return text;
}

std::string longNote(Dice& dice, const std::string& name) {
  std::string note = name + " prefers delivery before noon.";
  int sentences = 4 + dice.roll(6);
  for (int i = 0; i < sentences; ++i) {
    note +=
        " Call ahead at the loading dock; the gate code changes every month, and the"
        " reception keeps a copy of the last three invoices on request.";
  }
  return note;
}

// Adds `row` to the INSERT statement being built, flushing it every kBatch rows.
class Inserter {
 public:
  Inserter(std::vector<std::string>& out, std::string head) : out_(out), head_(std::move(head)) {}
  // Sends the last partial batch, so the statements are complete only once the Inserter leaves
  // scope; the vector must outlive it.
  ~Inserter() { flush(); }
  void add(const std::string& row) {
    text_ += (count_ == 0 ? head_ + " VALUES " : std::string(",")) + "(" + row + ")";
    if (++count_ == kBatch) flush();
  }

 private:
  void flush() {
    // Keeps the destructor from adding an empty statement when the last row has just filled a
    // batch.
    if (count_ == 0) return;
    out_.push_back(text_);
    text_.clear();
    count_ = 0;
  }
  std::vector<std::string>& out_;
  std::string head_;
  std::string text_;
  int count_ = 0;
};

void addCustomers(Dice& dice, std::vector<std::string>& out) {
  Inserter rows(out, "INSERT INTO customers (id, name, city, since, notes)");
  for (int id = 1; id <= kCustomers; ++id) {
    std::string name = std::string(kFirstNames[dice.roll(18)]) + " " + kLastNames[dice.roll(16)];
    int kind = dice.roll(10);
    // Of ten kinds, 0-3 give NULL, 4-7 the short note and 8-9 the long one. Only the chosen branch
    // runs, so longNote rolls the dice for 8 and 9 alone.
    std::string notes = kind < 4   ? "NULL"
                        : kind < 8 ? quoted("Regular customer.")
                                   : quoted(longNote(dice, name));
    rows.add(std::to_string(id) + "," + quoted(name) + "," + quoted(kCities[dice.roll(10)]) + "," +
             quoted(dateText(dice.roll(1200))) + "," + notes);
  }
}

std::vector<long> addProducts(Dice& dice, std::vector<std::string>& out) {
  std::vector<long> prices;
  Inserter rows(out, "INSERT INTO products (id, name, price, description)");
  for (int id = 1; id <= kProducts; ++id) {
    // Prices run from 1.99 to 99.49; each seventh product costs 12500.00 more, so the data also
    // holds five-digit prices.
    long cents = 199 + dice.roll(40) * 250L + (id % 7 == 0 ? 1250000L : 0L);
    prices.push_back(cents);
    std::string name = std::string(kGoods[id % 12]) + " " + kGrades[dice.roll(5)];
    // Each fifth product has no description; the others use grades 1 to 4, picked by id and
    // independent of the grade in the name.
    std::string description =
        id % 5 == 0 ? "NULL" : quoted(name + ", " + kGrades[id % 5] + " range");
    rows.add(std::to_string(id) + "," + quoted(name) + "," + money(cents) + "," + description);
  }
  return prices;
}

void addOrders(Dice& dice, const std::vector<long>& prices, std::vector<std::string>& out) {
  Inserter orders(out, "INSERT INTO orders (id, customer_id, ordered_at, shipped, total)");
  Inserter lines(out, "INSERT INTO order_lines (order_id, line, product_id, quantity, price)");
  for (int id = 1; id <= kOrders; ++id) {
    // Multiplying first keeps the spread even: id 1 gives day 1, id 1500 day 1643 and id 3000 day
    // 3287, which is 2024-12-31.
    int day = id * 3287 / kOrders;  // 2016-01-01 to the end of 2024, in order of id
    char clock[40];
    std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", 8 + dice.roll(10), dice.roll(60),
                  dice.roll(60));
    long total = 0;
    int count = 1 + dice.roll(4);
    for (int line = 1; line <= count; ++line) {
      int product = 1 + dice.roll(kProducts);
      int quantity = 1 + dice.roll(12);
      // Relies on addProducts storing prices in id order from 1, so product 1 is at index 0.
      long price = prices[static_cast<size_t>(product - 1)];
      total += price * quantity;
      lines.add(std::to_string(id) + "," + std::to_string(line) + "," + std::to_string(product) +
                "," + std::to_string(quantity) + "," + money(price));
    }
    // One order in eight is unshipped; the others ship 1 to 9 days after the order date.
    std::string shipped = dice.roll(8) == 0 ? "NULL" : quoted(dateText(day + 1 + dice.roll(9)));
    orders.add(std::to_string(id) + "," + std::to_string(1 + dice.roll(kCustomers)) + "," +
               quoted(dateText(day) + clock) + "," + shipped + "," + money(total));
  }
}

}  // namespace

std::vector<std::string> demoStatements() {
  std::vector<std::string> out = {
      "CREATE TABLE demo_info (version INTEGER, made TIMESTAMP)",
      "CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(60) NOT NULL, "
      "city VARCHAR(40), since DATE, notes TEXT)",
      "CREATE TABLE products (id INTEGER PRIMARY KEY, name VARCHAR(60) NOT NULL, "
      "price NUMERIC(10,2) NOT NULL, description VARCHAR(200))",
      "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL, "
      "ordered_at TIMESTAMP NOT NULL, shipped DATE, total NUMERIC(12,2) NOT NULL)",
      "CREATE TABLE order_lines (order_id INTEGER NOT NULL, line INTEGER NOT NULL, "
      "product_id INTEGER NOT NULL, quantity INTEGER NOT NULL, price NUMERIC(10,2) NOT NULL, "
      "PRIMARY KEY (order_id, line))",
      "CREATE TABLE ledger (n INTEGER PRIMARY KEY, amount NUMERIC(12,2) NOT NULL, "
      "booked DATE NOT NULL)",
  };
  Dice dice;
  addCustomers(dice, out);
  std::vector<long> prices = addProducts(dice, out);
  addOrders(dice, prices, out);
  // The database generates these rows itself, so one short statement replaces 400 batches. Row 1
  // gets 79.19 and 2016-01-02; dividing by 100.0 rather than 100 keeps the cents.
  out.push_back(
      "INSERT INTO ledger (n, amount, booked) WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL "
      "SELECT i + 1 FROM k WHERE i < 100000) SELECT i, ((i * 7919) % 1000000) / 100.0, "
      "date('2016-01-01', '+' || (i % 3287) || ' days') FROM k");
  // Comes last, so a run that stops at the first failing statement never records a version. The
  // time is the database's clock at the moment of the build.
  out.push_back("INSERT INTO demo_info (version, made) VALUES (" + std::to_string(kDemoVersion) +
                ", datetime('now'))");
  return out;
}

}  // namespace ky
