#include "dialogs/masks/dialog/richtexticons.h"

namespace dialogs {

Bitmap RichTextAlignIcon(int n)
{
    constexpr int kSide = 16;
    constexpr uint32_t kClear = 0x00000000;
    constexpr int kLeft = 2, kFull = 12, kShort = 8;
    Bitmap b(kSide, kSide, kClear);
    // Four lines of text, each two pixels high; the second and the fourth are
    // short (for justified text only the last one).
    for (int line = 0; line < 4; ++line) {
        const bool shortLine = n == 2 ? line == 3 : line % 2 == 1;
        const int length = shortLine ? kShort : kFull;
        const int start = n == 1 ? kLeft + (kFull - length) / 2 : kLeft;
        const int y = 2 + line * 3;
        for (int x = start; x < start + length; ++x)
            b.At(x, y) = b.At(x, y + 1) = kBitmapBlack;
    }
    return b;
}

void RegisterRichTextIcons()
{
    for (int n = 0; n < kRichTextIconCount; ++n)
        if (FindBitmapResource(kRichTextIconFirst + n) == nullptr)
            RegisterBitmapResource(kRichTextIconFirst + n, RichTextAlignIcon(n));
}

}  // namespace dialogs
