#include "web_links.h"

#include <QDesktopServices>

namespace msg2mbx {

QUrl WebLinkAddress(WebLink link) {
  return QUrl(QString::fromLatin1(WebLinkAddressText(link)), QUrl::StrictMode);
}

void OpenWebLink(WebLink link) {
  // The desktop's answer only tells whether a program was started; there is nothing to say
  // either way.
  static_cast<void>(QDesktopServices::openUrl(WebLinkAddress(link)));
}

}  // namespace msg2mbx
