// The program's logo, drawn here rather than shipped as a file: a chip with
// an H on it, on a rounded tile shading from deep blue to teal. Each pixel
// averages 4 by 4 samples so the edges are smooth at any size.

#include <algorithm>
#include <cmath>

#include "assembler/windows.h"

namespace harnex {

namespace {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

Rgba Colour(uint32_t rgb) {
  return {static_cast<double>((rgb >> 16) & 255), static_cast<double>((rgb >> 8) & 255),
          static_cast<double>(rgb & 255), 255};
}

Rgba Mix(const Rgba& from, const Rgba& to, double t) {
  return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
          from.a + (to.a - from.a) * t};
}

// Whether (x, y) lies in the rectangle from (x0, y0) to (x1, y1) with
// corners rounded by `radius`. All in units of the logo's side.
bool InRoundedRect(double x, double y, double x0, double y0, double x1, double y1, double radius) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  double cx = std::clamp(x, x0 + radius, x1 - radius);
  double cy = std::clamp(y, y0 + radius, y1 - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool InRect(double x, double y, double x0, double y0, double x1, double y1) {
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// The colour of the logo at (x, y), both from 0 to 1.
Rgba Sample(double x, double y) {
  if (!InRoundedRect(x, y, 0.02, 0.02, 0.98, 0.98, 0.18)) return {};
  Rgba c = Mix(Colour(0x1E3A8A), Colour(0x0E7490), y);
  // The chip's pins, four on each side.
  for (int i = 0; i < 4; ++i) {
    double py = 0.30 + i * 0.13;
    if (InRect(x, y, 0.16, py, 0.84, py + 0.06)) c = Colour(0xC9CED6);
  }
  // The body with its notch.
  if (InRoundedRect(x, y, 0.26, 0.20, 0.74, 0.80, 0.04)) {
    c = Colour(0x20242C);
    double nx = x - 0.5, ny = y - 0.20;
    if (nx * nx + ny * ny < 0.05 * 0.05) c = Colour(0x3A404C);
    // The H.
    bool h = InRect(x, y, 0.36, 0.34, 0.43, 0.68) || InRect(x, y, 0.57, 0.34, 0.64, 0.68) ||
             InRect(x, y, 0.36, 0.475, 0.64, 0.545);
    if (h) c = Colour(0xF5B301);
  }
  return c;
}

}  // namespace

std::shared_ptr<const platform::ui::Image> HarnexLogo(int size) {
  auto image = std::make_shared<platform::ui::Image>();
  image->width = image->height = size;
  image->pixels.resize(static_cast<size_t>(size) * size);
  constexpr int kSamples = 4;
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      Rgba sum;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Rgba s = Sample((px + (sx + 0.5) / kSamples) / size, (py + (sy + 0.5) / kSamples) / size);
          // Colours are summed weighted by their cover, so a half-covered
          // edge pixel keeps its colour and only loses opacity.
          sum.r += s.r * s.a;
          sum.g += s.g * s.a;
          sum.b += s.b * s.a;
          sum.a += s.a;
        }
      }
      uint32_t pixel = 0;
      if (sum.a > 0) {
        auto channel = [&sum](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v / sum.a, 0.0, 255.0))); };
        uint32_t alpha = static_cast<uint32_t>(std::lround(sum.a / (kSamples * kSamples)));
        pixel = alpha << 24 | channel(sum.r) << 16 | channel(sum.g) << 8 | channel(sum.b);
      }
      image->pixels[static_cast<size_t>(py) * size + px] = pixel;
    }
  }
  return image;
}

}  // namespace harnex
