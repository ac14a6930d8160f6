/*
 * Computes the WCAG contrast of two colours and moves a grey towards the text colour, in steps of
 * a twentieth, until it reads well on the background.
 */
#include "colours.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace msg2mbx {
namespace {

// WCAG's relative luminance.
double Luminance(layout::Colour colour) {
  const auto linear = [](std::uint8_t value) {
    const double channel = value / 255.0;
    return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

std::uint8_t Mix(std::uint8_t from, std::uint8_t to, double t) {
  // Rounded to the nearest value; with t from 0 to 1 it stays within the channel range, e.g. 128
  // towards 0 at t = 0.25 gives 96.
  return static_cast<std::uint8_t>(std::lround(from + (to - from) * t));
}

}  // namespace

double ContrastRatio(layout::Colour a, layout::Colour b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

layout::Colour ReadableGrey(layout::Colour grey, layout::Colour text, layout::Colour background) {
  layout::Colour readable = grey;
  // At most 20 steps; step 20 gives t = 1, the text colour itself, which is returned even when its
  // contrast is still too low.
  for (int step = 1; step <= 20 && ContrastRatio(readable, background) < kMinFileTextContrast;
       ++step) {
    const double t = step / 20.0;
    readable = {Mix(grey.red, text.red, t), Mix(grey.green, text.green, t),
                Mix(grey.blue, text.blue, t)};
  }
  return readable;
}

}  // namespace msg2mbx
