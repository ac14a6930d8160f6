/* installer_pages: runs an installer as a user does, pressing its default button (Next, I Agree,
 * Install) on every page, and prints the texts of the last page, the one with a Finish button,
 * before it presses that too. Exits 0 when the installer ended after the last page, 1 otherwise.
 * Usage: installer_pages.exe SETUP.exe */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

#define MAX_TEXTS 64

static DWORD g_process_id;
static HWND g_dialog;
static wchar_t g_texts[MAX_TEXTS][1024];
static int g_count;

static BOOL CALLBACK FindDialog(HWND window, LPARAM unused) {
  DWORD owner = 0;
  (void)unused;
  GetWindowThreadProcessId(window, &owner);
  if (owner == g_process_id && IsWindowVisible(window)) {
    g_dialog = window;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK CollectText(HWND window, LPARAM unused) {
  (void)unused;
  if (g_count < MAX_TEXTS && IsWindowVisible(window) &&
      GetWindowTextW(window, g_texts[g_count], 1024) > 0) {
    ++g_count;
  }
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  STARTUPINFOW start;
  PROCESS_INFORMATION process;
  int step;
  if (argc != 2) return 2;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  if (!CreateProcessW(argv[1], NULL, NULL, NULL, FALSE, 0, NULL, NULL, &start, &process)) {
    fprintf(stderr, "installer_pages: cannot start the installer (%lu)\n", GetLastError());
    return 1;
  }
  g_process_id = process.dwProcessId;
  for (step = 0; step < 600; ++step) {
    HWND button;
    int i, last = 0;
    if (WaitForSingleObject(process.hProcess, 200) == WAIT_OBJECT_0) break;
    g_dialog = NULL;
    EnumWindows(FindDialog, 0);
    if (g_dialog == NULL) continue;
    button = GetDlgItem(g_dialog, IDOK);
    if (button == NULL || !IsWindowEnabled(button)) continue;
    g_count = 0;
    EnumChildWindows(g_dialog, CollectText, 0);
    {
      wchar_t caption[64];
      GetWindowTextW(button, caption, 64);
      last = wcscmp(caption, L"&Finish") == 0;
    }
    if (last) {
      /* The Finish button may show before the page's own texts do: read them once they stay. */
      int previous = -1, tries;
      for (tries = 0; tries < 40 && (g_count != previous || g_count <= 4); ++tries) {
        previous = g_count;
        Sleep(250);
        g_count = 0;
        EnumChildWindows(g_dialog, CollectText, 0);
      }
      for (i = 0; i < g_count; ++i) wprintf(L"%ls\n", g_texts[i]);
      fflush(stdout);
    }
    PostMessageW(button, BM_CLICK, 0, 0);
    if (last) {
      WaitForSingleObject(process.hProcess, 30000);
      return 0;
    }
    Sleep(500); /* the next page */
  }
  fprintf(stderr, "installer_pages: no last page\n");
  TerminateProcess(process.hProcess, 1);
  return 1;
}
