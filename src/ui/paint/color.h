// Colours as the framework keeps them: COLORREF values 0x00BBGGRR (red in the low
// byte). kNoColor marks "none set".
#pragma once

#include <cstdint>

namespace ui {

using COLORREF = uint32_t;
inline constexpr COLORREF kNoColor = 0xFFFFFFFF;

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>(c >> 16); }
// The 0xAARRGGBB pixel of a colour, opaque.
constexpr uint32_t ColorToArgb(COLORREF c)
{
    return 0xFF000000u | (static_cast<uint32_t>(GetRValue(c)) << 16) | (static_cast<uint32_t>(GetGValue(c)) << 8) |
           GetBValue(c);
}
// The colour of a 0xAARRGGBB pixel (alpha dropped).
constexpr COLORREF ArgbToColor(uint32_t argb)
{
    return RGB(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8), static_cast<uint8_t>(argb));
}

}  // namespace ui
