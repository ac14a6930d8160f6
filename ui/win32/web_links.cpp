#include "web_links.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <utility>

namespace msg2mbx {
namespace {

WebLinkOpener& CurrentOpener() {
  static WebLinkOpener opener;
  return opener;
}

}  // namespace

void OpenWebLink(WebLink link) {
  const char* address = WebLinkAddressText(link);
  if (const WebLinkOpener& opener = CurrentOpener()) {
    opener(address);
    return;
  }
  // The addresses are plain http and https ones (checked by the build), ASCII alone. The shell's
  // answer only tells whether a program was started; there is nothing to say either way.
  ::ShellExecuteA(nullptr, nullptr, address, nullptr, nullptr, SW_SHOWNORMAL);
}

void SetWebLinkOpener(WebLinkOpener opener) { CurrentOpener() = std::move(opener); }

}  // namespace msg2mbx
