/*
 * Converts texts between three record forms: length-byte strings, fixed fields that lack a
 * terminator when full, and NUL-terminated texts. Writers go through StorePascal or StoreField,
 * which cut the length to the target and zero the rest of the buffer. Readers that need a
 * terminated view either point into the record when a NUL already follows the text, or copy into
 * one of two rings of eight 201-byte buffers; each ring slot is reused on every eighth call of its
 * own function.
 */
#include "base/strings/lengthbyte.h"

#include <cstring>

#include "platform/clock.h"

namespace {

constexpr int kTempBuffers = 8;
constexpr int kTempChars = 200;

struct TempRing {
    char buffers[kTempBuffers][kTempChars + 1];
    // Starting at the last index makes the first Next return buffers[0].
    int counter = kTempBuffers - 1;
    char* Next()
    {
        counter = (counter + 1) % kTempBuffers;
        return buffers[counter];
    }
};
TempRing g_pascalRing;
TempRing g_fieldRing;

// The characters of a length-byte string inside a buffer of `size` bytes
// (0: unknown).
int PascalLength(const uint8_t* p, uint16_t size)
{
    int len = p[0];
    // A count byte larger than the buffer allows is cut: with size 10 and count 40, len becomes 9.
    if (size != 0 && len > size - 1)
        len = size - 1;
    return len;
}

// len characters into a length-byte buffer of s bytes, cut and zero-filled.
void StorePascal(const char* chars, int len, uint8_t* out, uint16_t s)
{
    if (s == 0)
        return;
    if (len > s - 1)
        len = s - 1;
    // The count byte can hold at most 255, so a larger buffer still carries at most 255
    // characters.
    if (len > 255)
        len = 255;
    out[0] = static_cast<uint8_t>(len);
    std::memmove(out + 1, chars, static_cast<size_t>(len));
    // For s = 10 and 3 characters, out[0] is 3, bytes 1 to 3 hold the characters and the 6 bytes
    // from 4 to 9 become 0.
    std::memset(out + 1 + len, 0, static_cast<size_t>(s - 1 - len));
}

void StoreField(const char* chars, int len, char* out, uint16_t n)
{
    // No terminator is written, so a text of exactly n characters fills the whole field.
    if (len > n)
        len = n;
    std::memmove(out, chars, static_cast<size_t>(len));
    std::memset(out + len, 0, static_cast<size_t>(n - len));
}

}  // namespace

void PascalToCString(std::string& out, const uint8_t* p, uint16_t size)
{
    out.assign(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(PascalLength(p, size)));
}

int FieldTextLength(const char* text, uint16_t n)
{
    if (n == 0)
        return static_cast<int>(std::strlen(text));
    const void* z = std::memchr(text, 0, n);
    return z ? static_cast<int>(static_cast<const char*>(z) - text) : n;
}

void TextToPascalField(const char* text, uint16_t n, uint8_t* out, uint16_t s)
{
    if (s == 0)
        return;
    int len;
    // With n = 0 the text is read as terminated, but not past the s - 1 bytes that can fit.
    if (n == 0)
        len = static_cast<int>(strnlen(text, s - 1));
    else
        len = FieldTextLength(text, n);
    StorePascal(text, len, out, s);
}

void CopyPascalField(const uint8_t* p, uint8_t* out, uint16_t s)
{
    // With s = 0 the count byte and characters are copied as they stand, with no cut and no fill.
    if (s == 0) {
        CopyPascal(p, out);
        return;
    }
    StorePascal(reinterpret_cast<const char*>(p + 1), p[0], out, s);
}

void CStrToPascalField(const char* text, uint8_t* out, uint16_t s)
{
    if (s == 0)
        return;
    if (!text)
        text = "";
    StorePascal(text, static_cast<int>(strnlen(text, s - 1)), out, s);
}

void CopyPascal(const uint8_t* p, uint8_t* out) { std::memmove(out, p, static_cast<size_t>(p[0]) + 1); }

void PascalToField(const uint8_t* p, char* out, uint16_t n)
{
    StoreField(reinterpret_cast<const char*>(p + 1), p[0], out, n);
}

const char* PascalToTempCStr(const uint8_t* p, uint16_t size)
{
    const int len = PascalLength(p, size);
    // The byte after the characters belongs to the buffer only when
    // 1 + len < size.
    if (size != 0 && 1 + len < size && p[1 + len] == 0)
        return reinterpret_cast<const char*>(p + 1);
    char* buf = g_pascalRing.Next();
    // A text longer than 200 characters is cut to fit the ring slot.
    const int n = len > kTempChars ? kTempChars : len;
    std::memcpy(buf, p + 1, static_cast<size_t>(n));
    buf[n] = 0;
    return buf;
}

const char* FieldToTempCStr(const char* data, uint16_t n)
{
    // With n = 0 the data is taken as already terminated and returned without copying.
    if (n == 0 || std::memchr(data, 0, n))
        return data;
    char* buf = g_fieldRing.Next();
    const int len = n > kTempChars ? kTempChars : n;
    std::memcpy(buf, data, static_cast<size_t>(len));
    buf[len] = 0;
    return buf;
}

void CopyTextToField(const char* text, uint16_t n, char* out, uint16_t s)
{
    if (!text || !*text) {
        std::memset(out, 0, s);
        return;
    }
    int len;
    if (n == 0)
        len = static_cast<int>(strnlen(text, s));
    else
        len = FieldTextLength(text, n);
    StoreField(text, len, out, s);
}

void CopyStrToField(const char* text, char* out, uint16_t n)
{
    if (!text) {
        std::memset(out, 0, n);
        return;
    }
    StoreField(text, static_cast<int>(strnlen(text, n)), out, n);
}

void CopyStrToField(char* out, uint16_t n, const char* text) { CopyStrToField(text, out, n); }

void FillFieldTailRandom(char* buffer, uint16_t n)
{
    const int len = FieldTextLength(buffer, n);
    // Only bytes after the text's NUL are filled, so a text of n or n - 1 characters leaves
    // nothing to fill.
    if (len + 1 < n)
        platform::RandomBytes(buffer + len + 1, static_cast<size_t>(n - len - 1));
}
