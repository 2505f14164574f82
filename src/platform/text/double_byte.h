// The double-byte code pages of East Asian texts: 932 (Japanese, Shift-JIS),
// 936 (simplified Chinese, GBK), 949 (Korean, Unified Hangul Code) and 950
// (traditional Chinese, Big5). A character is one byte below 0x80 or a lead
// byte followed by a trail byte; the conversion of a pair comes from the C
// library's character-set conversion (iconv), read once per code page into a
// table.
#pragma once

#include <cstdint>

namespace platform {

// Whether the code page is one of the four above.
bool IsDoubleByteCodePage(int32_t codePage);

// The character of a lead byte and a trail byte in a double-byte code page; 0
// when the pair stands for no character there (a byte that leads nothing, a
// trail byte the lead byte does not take, a code page not served), and when
// the C library cannot convert the code page.
char16_t DoubleByteChar(int32_t codePage, unsigned char lead, unsigned char trail);

}  // namespace platform
