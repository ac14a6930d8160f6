#pragma once

namespace msg2mbx {

// The two web pages the window's pictures open.
enum class WebLink {
  kMakerSite,       // the tool maker's web site (the banner, Image1)
  kReaderDownload,  // the mail reader's download page (the envelope, Image2)
};

// The page's address, fixed when the tool is built (MSG2MBX_MAKER_SITE_URL and
// MSG2MBX_READER_DOWNLOAD_URL, checked then to be plain http or https addresses).
const char* WebLinkAddressText(WebLink link);

}  // namespace msg2mbx
