#pragma once

#include <QUrl>

namespace msg2mbx {

// The two web pages the window's pictures open.
enum class WebLink {
  kMakerSite,       // the tool maker's web site (the banner, Image1)
  kReaderDownload,  // the mail reader's download page (the envelope, Image2)
};

// The page's address, fixed when the tool is built (MSG2MBX_MAKER_SITE_URL and
// MSG2MBX_READER_DOWNLOAD_URL); always an http or https address.
QUrl WebLinkAddress(WebLink link);

// Hands the page's address to the desktop (QDesktopServices::openUrl), which shows it in the
// user's default browser. Nothing is reported, whether the page opens or not.
//
// A test sees the address instead of a browser by registering a handler for the schemes "http"
// and "https" with QDesktopServices::setUrlHandler before the call.
void OpenWebLink(WebLink link);

}  // namespace msg2mbx
