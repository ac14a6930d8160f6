/*
 * Loads the program's bitmap and icon resources, and can repaint a bitmap's background.
 * LoadPicture finds a picture's resource number and loads it as a DIB section. When a background
 * colour is given, it reads the pixels through PixelsOf, paints every pixel matching the
 * bottom-left one with that colour, and copies the result into a new 32-bit DIB section. PixelsOf
 * and that section share TopDownInfo's header, so pixels go back in the order they were read.
 */
#include "pictures.h"

#include "resource_ids.h"

namespace msg2mbx {
namespace {

// Pictures without a bitmap resource here give 0, which names none of the resources in
// resource_ids.h.
int ResourceOf(layout::Picture picture) {
  switch (picture) {
    case layout::Picture::kLightningGlyph:
      return MSG2MBX_IDB_LIGHTNING_GLYPH;
    case layout::Picture::kStackedPagesGlyph:
      return MSG2MBX_IDB_STACKED_PAGES_GLYPH;
    case layout::Picture::kBanner:
      return MSG2MBX_IDB_BANNER;
    case layout::Picture::kEnvelopeGlobe:
      return MSG2MBX_IDB_ENVELOPE_GLOBE;
    case layout::Picture::kAppIcon16:
    case layout::Picture::kAppIcon32:
    case layout::Picture::kNone:
      break;
  }
  return 0;
}

// COLORREF holds red in its low byte; this reorders it into PixelsOf's 0xRRGGBB so the two can be
// compared: RGB(0x12, 0x34, 0x56) gives 0x123456.
std::uint32_t Rgb(COLORREF colour) {
  return (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

// 32 bits a pixel, the top row first, as GetDIBits and CreateDIBSection take them.
BITMAPINFO TopDownInfo(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace

Pixels PixelsOf(HBITMAP bitmap) {
  Pixels pixels;
  BITMAP header{};
  if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof header, &header) == 0) {
    return pixels;
  }
  BITMAPINFO info = TopDownInfo(header.bmWidth, header.bmHeight);
  // One 32-bit word per pixel; at 32 bits a row needs no padding, so width times height words hold
  // the whole picture.
  pixels.rgb.resize(static_cast<std::size_t>(header.bmWidth) * header.bmHeight);
  const HDC screen = ::GetDC(nullptr);
  const int rows = ::GetDIBits(screen, bitmap, 0, static_cast<UINT>(header.bmHeight),
                               pixels.rgb.data(), &info, DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  // A partial read gives an empty result rather than half a picture.
  if (rows != header.bmHeight) return {};
  // The top byte of a BI_RGB pixel is not colour; clearing it lets pixels compare as 0xRRGGBB
  // alone.
  for (std::uint32_t& pixel : pixels.rgb) pixel &= 0xFFFFFFu;
  pixels.width = header.bmWidth;
  pixels.height = header.bmHeight;
  return pixels;
}

BitmapHandle LoadPicture(layout::Picture picture, std::optional<COLORREF> background) {
  BitmapHandle loaded(static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                        MAKEINTRESOURCEW(ResourceOf(picture)),
                                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  if (!loaded || !background) return loaded;
  Pixels pixels = PixelsOf(loaded.get());
  if (pixels.rgb.empty()) return loaded;
  // Rows run top first, so the bottom row starts at size minus width: 12 - 4 = 8 for a 4 by 3
  // picture.
  const std::uint32_t key = pixels.rgb[pixels.rgb.size() - static_cast<std::size_t>(pixels.width)];
  const std::uint32_t fill = Rgb(*background);
  for (std::uint32_t& pixel : pixels.rgb) {
    if (pixel == key) pixel = fill;
  }
  BITMAPINFO info = TopDownInfo(pixels.width, pixels.height);
  void* bits = nullptr;
  BitmapHandle drawn(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  // Without a new section the picture comes back as loaded, its background untouched.
  if (!drawn || bits == nullptr) return loaded;
  std::copy(pixels.rgb.begin(), pixels.rgb.end(), static_cast<std::uint32_t*>(bits));
  return drawn;
}

IconHandle LoadApplicationIcon(int size) {
  return IconHandle(static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr),
                                                    MAKEINTRESOURCEW(MSG2MBX_IDI_APP), IMAGE_ICON,
                                                    size, size, LR_DEFAULTCOLOR)));
}

}  // namespace msg2mbx
