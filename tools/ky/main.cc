// ky: a command-line query tool over the ztsql10 library.
#include <clocale>

#include "ky.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  std::optional<ky::Command> command = ky::parseCommandLine(args, error);
  ky::Printer printer;
  if (!command) {
    printer.err(error);
    std::fputs(ky::usageText(), stderr);
    return 2;
  }
  if (command->name == "help") {
    std::fputs(ky::usageText(), stdout);
    return 0;
  }
  if (command->name == "demo") return ky::runDemo();
  if (command->name == "sources") return ky::runSources();
  if (command->name == "browse") return ky::runBrowse(command->query);
  return ky::runQuery(command->query);
}
