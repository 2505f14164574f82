// The code pages an RTF text may be written in: the document's (\ansicpgN, \mac,
// \pc, \pca) and a font's (\fcharsetN, \cpgN). Single-byte code pages map each
// byte above 0x7F to its character; the double-byte code pages (932, 936, 949,
// 950) map a lead byte and its trail byte to one character (through the
// platform's conversion, platform/text/double_byte.h). The characters are
// Unicode, as those of \uN are: what code page 1252 lacks of them stays in the
// document as it does for \uN.
#pragma once

#include <cstdint>

namespace ui::richtext {

inline constexpr int32_t kDefaultCodePage = 1252;

// The character a code page unknown here (or a byte it leaves undefined) gives.
inline constexpr char16_t kUnknownChar = u'?';

// Whether bytes of the code page can be read: 1252, the single-byte code pages
// of the table and the double-byte ones.
bool KnownCodePage(int32_t codePage);

// The character of a single byte; for a lead byte of a double-byte code page
// kUnknownChar (see IsLeadByte).
char16_t CodePageChar(int32_t codePage, unsigned char byte);

// Whether the byte starts a character of two bytes in the code page.
bool IsLeadByte(int32_t codePage, unsigned char byte);

// Whether the byte can follow a lead byte of the code page as its trail byte. A
// byte below 0x40 never does: after a lead byte it is a character of its own,
// and the lead byte alone stands for none.
bool IsTrailByte(int32_t codePage, unsigned char byte);

// The character of a lead byte and a trail byte in a double-byte code page;
// kUnknownChar when the pair stands for none there.
char16_t DoubleByteCodePageChar(int32_t codePage, unsigned char lead, unsigned char trail);

// The code page of a font's character set (\fcharsetN); 0 when the character set
// names none (the document's code page applies) or is the symbol set.
int32_t CharsetCodePage(int32_t charset);

}  // namespace ui::richtext
