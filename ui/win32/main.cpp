// msg2mbx: the window program, on the Windows API.

#include <windows.h>

#include "Unit1.h"
#include "application.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  msg2mbx::SetUpApplication();
  msg2mbx::TForm1 Form1;
  Form1.SetQuitsOnClose(true);
  Form1.Show();
  return msg2mbx::RunMessageLoop(Form1);
}
