#pragma once

// The pictures of the program's resources: the same drawings as the Qt window's (resources/).

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "form_layout.h"
#include "win32_support.h"

namespace msg2mbx {

// The picture as drawn, or, with a background, drawn transparent over it: every pixel of the
// colour of its bottom-left pixel takes the background's colour. Null when it cannot be loaded.
BitmapHandle LoadPicture(layout::Picture picture, std::optional<COLORREF> background = {});

// The application's icon at `size` pixels (16 or 32), transparent where drawn so.
IconHandle LoadApplicationIcon(int size);

// A bitmap's pixels as 0xRRGGBB, row by row from the top; empty when it cannot be read.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
};
Pixels PixelsOf(HBITMAP bitmap);

}  // namespace msg2mbx
