#include "web_links.h"

#include <QDesktopServices>

#include "web_link_addresses.h"

namespace msg2mbx {

QUrl WebLinkAddress(WebLink link) {
  const char* address = link == WebLink::kMakerSite ? kMakerSiteUrl : kReaderDownloadUrl;
  return QUrl(QString::fromLatin1(address), QUrl::StrictMode);
}

void OpenWebLink(WebLink link) {
  // The desktop's answer only tells whether a program was started; there is nothing to say
  // either way.
  static_cast<void>(QDesktopServices::openUrl(WebLinkAddress(link)));
}

}  // namespace msg2mbx
