#pragma once

#include "form_layout.h"

namespace msg2mbx {

// The least contrast of the chooser's grey file names against their background (WCAG's AA
// level for text).
inline constexpr double kMinFileTextContrast = 4.5;

// The WCAG contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(layout::Colour a, layout::Colour b);

// `grey` moved towards `text` as far as it takes to read it on `background` at a contrast of at
// least kMinFileTextContrast (as far as `text` when even that is not enough).
layout::Colour ReadableGrey(layout::Colour grey, layout::Colour text, layout::Colour background);

}  // namespace msg2mbx
