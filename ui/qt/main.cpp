// msg2mbx: the window program.

#include <QApplication>

#include "Unit1.h"
#include "application.h"
#include "file_layer.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  msg2mbx::SetUpApplication();
  // A file-size limit shows as a write error in the window instead of ending the program.
  msg2mbx::IgnoreFileSizeSignal();

  msg2mbx::TForm1 Form1;
  Form1.show();
  return application.exec();
}
