// Static texts and pictures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/controls/control.h"

namespace ui {

// A static text; see the SS_ styles (ui/dialog/dialog_template.h) for wrapping and
// ellipses. The text stays the whole text however it is shown.
class StaticText : public Control {
public:
    using Control::Control;
    std::string Text() const override;
    bool SetText(std::string_view text) override;
    bool IsLabel() const override { return true; }
    const char* ClassName() const override { return "STATIC"; }
    int ColorKind() const override { return CTLCOLOR_STATIC; }
};

// A picture: the text names it and is not shown.
class Picture : public Control {
public:
    using Control::Control;
    const char* ClassName() const override { return "STATIC"; }
    int ColorKind() const override { return CTLCOLOR_STATIC; }
    // An image of width x height pixels, 0xAARRGGBB, row by row. false without
    // pixels.
    bool SetPicture(int width, int height, const uint32_t* pixels);
    bool HasPicture() const;
};

}  // namespace ui
