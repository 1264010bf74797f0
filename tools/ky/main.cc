// ky: a command-line query tool over the ztsql10 library.
#include <clocale>

#include "ky.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string> args(argv + 1, argv + argc);
  // Before anything else, so that the password is in the process list as briefly as can be.
  ky::hidePasswordsInArgv(argc, argv);
  std::string error;
  std::optional<ky::Command> command = ky::parseCommandLine(args, error);
  ky::Printer printer;
  if (!command) {
    printer.err(error);
    std::fputs(ky::usageText(), stderr);
    std::fputs("Try 'ky --help' for more.\n", stderr);
    return 2;
  }
  int status = 0;
  if (command->name == "help") {
    printer.out(ky::helpText(command->helpFor));
  } else if (command->name == "version") {
    printer.out(ky::versionText());
  } else if (command->name == "demo") {
    status = ky::runDemo();
  } else if (command->name == "sources") {
    status = ky::runSources();
  } else if (command->name == "browse") {
    status = ky::runBrowse(command->query);
  } else {
    status = ky::runQuery(command->query);
  }
  ky::Output& out = ky::standardOutput();
  if (!out.flush()) {
    if (status == 0) printer.err("cannot write the output: " + out.error());
    return 1;
  }
  return status;
}
