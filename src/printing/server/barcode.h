// The element sequences of the barcodes that the print server draws, apart
// from the drawing: what a symbol encodes and how wide its elements are.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace printing {

// One element (bar or space, alternating, starting with a bar): its width in
// module classes 1..4; guard bars of EAN are drawn longer.
struct Element {
    int modules = 1;
    bool guard = false;
};

// Pixel widths of the classes of 1, 2, 3 and 4 modules for a module of x pixels.
struct ElementWidths {
    int ofClass[4];
};
ElementWidths WidthsForModule(int x);

// Interleaved 2 of 5 takes at most 38 digits (200 elements).
inline constexpr size_t kInterleavedMaxDigits = 38;
inline constexpr int kBarcodeTooLongText = 2900;

// The message for an EAN text that cannot be drawn, or empty.
std::string EanCheck(std::string_view text);
// The digits interleaved 2 of 5 encodes: odd lengths get a 0 after the first
// two characters, other characters count as 0.
std::string Interleaved25Digits(std::string_view text);
// The characters Code 39 encodes, the start and stop characters included.
std::string Code39Characters(std::string_view text);
// The elements of a symbol of kind 0 (interleaved 2 of 5, also any kind above
// 3), 1 (Code 39) or 2 (EAN); false with the message when the text is refused.
bool BarcodeElements(int kind, std::string_view text, std::vector<Element>& out, std::string& error);

}  // namespace printing
