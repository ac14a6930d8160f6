#pragma once

#include <QUrl>

#include "web_link.h"

namespace msg2mbx {

// The page's address (WebLinkAddressText) as a URL.
QUrl WebLinkAddress(WebLink link);

// Hands the page's address to the desktop (QDesktopServices::openUrl), which shows it in the
// user's default browser. Nothing is reported, whether the page opens or not.
//
// A test sees the address instead of a browser by registering a handler for the schemes "http"
// and "https" with QDesktopServices::setUrlHandler before the call.
void OpenWebLink(WebLink link);

}  // namespace msg2mbx
