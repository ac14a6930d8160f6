#pragma once

#include <functional>

#include "web_link.h"

namespace msg2mbx {

// Hands the page's address to the shell (ShellExecuteA: no owner window, the address's default
// action, the normal show state), which shows it in the user's default browser. Nothing is
// reported, whether the page opens or not.
void OpenWebLink(WebLink link);

// While an opener is set, OpenWebLink hands it the address instead of the shell: a test sees the
// address instead of a browser. An empty opener hands addresses to the shell again.
using WebLinkOpener = std::function<void(const char* address)>;
void SetWebLinkOpener(WebLinkOpener opener);

}  // namespace msg2mbx
