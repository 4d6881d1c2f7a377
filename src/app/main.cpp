#include <QApplication>
#include <string>
#include <vector>

#include "app/program_main.h"
#include "platform/file_replacement.h"

int main(int argc, char** argv) {
  // A settings write past a file-size limit is then an error the write
  // reports (the file stays as it was), not the end of the program.
  platform::TreatFileSizeLimitAsWriteError();
  // The arguments are the program's own: Qt gets none, so a file that is
  // named like one of Qt's options is still the file to send.
  const std::vector<std::string> arguments(argv, argv + argc);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  QApplication::setQuitOnLastWindowClosed(false);
  return app::ProgramMain(arguments);
}
