// Texts as they lie in records: NUL-terminated texts, fixed-size fields (no
// terminator when the text fills the field) and length-byte strings (a count
// byte followed by the characters).
//
// A length-byte buffer of s bytes holds at most s - 1 characters. Wherever the
// size of a buffer is known it bounds both reading and writing: a count byte
// larger than its buffer allows (a damaged record) is cut to it.
#pragma once

#include <cstdint>
#include <string>

// out := the text of p (a buffer of `size` bytes; 0: unknown size), cut to
// size - 1 characters when size != 0.
void PascalToCString(std::string& out, const uint8_t* p, uint16_t size);
inline bool ByteToBool(uint8_t b) { return b != 0; }
// n = 0: the length up to the NUL; else the position of the first NUL within
// the first n bytes, or n.
int FieldTextLength(const char* text, uint16_t n);
// FieldTextLength(text, n) characters (n = 0 and s != 0: at most s - 1) into a
// length-byte buffer of s bytes, cut to s - 1 characters, zero-filled.
void TextToPascalField(const char* text, uint16_t n, uint8_t* out, uint16_t s);
// A length-byte string into a length-byte buffer of s bytes, cut to s - 1
// characters and zero-filled (s = 0: no cut, no fill).
void CopyPascalField(const uint8_t* p, uint8_t* out, uint16_t s);
// A terminated text into a length-byte buffer of s bytes, cut and zero-filled;
// null gives the empty string.
void CStrToPascalField(const char* text, uint8_t* out, uint16_t s);
// The count byte and the characters.
void CopyPascal(const uint8_t* p, uint8_t* out);
// The characters of p into a fixed field of n bytes, cut to n, zero-filled; no
// terminator when the text fills the field.
void PascalToField(const uint8_t* p, char* out, uint16_t n);
// A terminated view of the length-byte string p in a buffer of `size` bytes:
// its own characters when a NUL follows them inside the buffer, else a copy
// (at most 200 characters) in the next of eight buffers (valid for eight calls).
// size 0 (unknown) always copies.
const char* PascalToTempCStr(const uint8_t* p, uint16_t size);
// A terminated view of a fixed field of n bytes: the field itself when n = 0 or
// a NUL lies within it, else a copy (at most 200 characters) in the next of
// eight further buffers.
const char* FieldToTempCStr(const char* data, uint16_t n);
// FieldTextLength(text, n) characters, at most s, into a fixed field of s
// bytes, zero-filled; a null or empty text zero-fills the field.
void CopyTextToField(const char* text, uint16_t n, char* out, uint16_t s);
// A terminated text into a fixed field of n bytes, zero-filled, no terminator
// when it fills the field; null or empty zero-fills.
void CopyStrToField(const char* text, char* out, uint16_t n);
void CopyStrToField(char* out, uint16_t n, const char* text);
// The bytes of a field of n bytes after its text and the text's NUL get random
// values from the platform's random source (so that unused space carries no
// left-over data).
void FillFieldTailRandom(char* buffer, uint16_t n);
