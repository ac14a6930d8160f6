// msg2mbx: the window program. `msg2mbx [FOLDER]`: a folder given (as a file manager's "Open
// with" gives it) is the message folder the window starts with, instead of the current directory.

#include <QApplication>
#include <cstdio>
#include <optional>
#include <string>

#include "Unit1.h"
#include "application.h"
#include "file_layer.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // QApplication took its own options (-platform...) out of argv: what is left is the program's.
  if (argc > 2) {
    std::fputs("Usage: msg2mbx [FOLDER]\n", stderr);
    return 2;
  }
  // The name's bytes as they came, as the boxes keep every name.
  std::optional<std::string> startFolder;
  if (argc == 2) startFolder = std::string(argv[1]);

  msg2mbx::SetUpApplication();
  // A file-size limit shows as a write error in the window instead of ending the program.
  msg2mbx::IgnoreWriteSignals();

  msg2mbx::TForm1 Form1(startFolder);
  Form1.show();
  return application.exec();
}
