/*
 * Returns the built-in address of each of the two web links.
 */
#include "web_link.h"

#include "web_link_addresses.h"

namespace msg2mbx {

const char* WebLinkAddressText(WebLink link) {
  return link == WebLink::kMakerSite ? kMakerSiteUrl : kReaderDownloadUrl;
}

}  // namespace msg2mbx
