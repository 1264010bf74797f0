// `ky sources`: the data sources the driver manager knows, with their descriptions.
#include <sqlext.h>
#include <unistd.h>

#include "ky.h"

namespace ky {

int runSources() {
  Printer printer;
  Session session(printer);
  if (!session.start()) return 1;
  std::vector<std::pair<std::string, std::string>> sources;
  uint16_t direction = SQL_FETCH_FIRST;
  for (;;) {
    char name[256] = {};
    char description[512] = {};
    int16_t nameLength = 0;
    int16_t descriptionLength = 0;
    if (cmgSources(session.environment(), direction, name, sizeof name, &nameLength, description,
                   sizeof description, &descriptionLength) != 0) {
      printer.reportErrors();
      return 1;
    }
    if (name[0] == '\0') break;
    sources.emplace_back(name, description);
    direction = SQL_FETCH_NEXT;
  }
  Printer::discardErrors();
  if (sources.empty()) {
    printer.line("No data sources are defined.");
    return 0;
  }
  std::vector<std::vector<std::optional<std::string>>> rows;
  for (const auto& [name, description] : sources) rows.push_back({name, description});
  // Cut to the screen on a terminal; whole in a file or a pipe.
  printer.out(renderTable({"data source", "driver"}, rows, ::isatty(STDOUT_FILENO) != 0));
  return 0;
}

}  // namespace ky
