// The label print settings record as the print server reads it: the sheet of
// labels and the character-conversion mode of raw printer data. The
// application keeps the record and hands it over through g_EtikettDruckDaten.
//
// Records are little-endian bytes at named offsets, read and written through
// their accessors.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/byteorder.h"

// A font of a label record: a LOGFONT in its 8-bit-character form, 32 bytes
// carried unchanged, the colour.
struct EtikettSchrift {
    static constexpr size_t kOffHeight = 0;           // 4: int32
    static constexpr size_t kOffWidth = 4;            // 4: int32
    static constexpr size_t kOffEscapement = 8;       // 4: int32, 0.1 degrees
    static constexpr size_t kOffOrientation = 12;     // 4: int32
    static constexpr size_t kOffWeight = 16;          // 4: int32
    static constexpr size_t kOffItalic = 20;          // 1
    static constexpr size_t kOffUnderline = 21;       // 1
    static constexpr size_t kOffStrikeOut = 22;       // 1
    static constexpr size_t kOffCharSet = 23;         // 1
    static constexpr size_t kOffOutPrecision = 24;    // 1
    static constexpr size_t kOffClipPrecision = 25;   // 1
    static constexpr size_t kOffQuality = 26;         // 1
    static constexpr size_t kOffPitchAndFamily = 27;  // 1
    static constexpr size_t kOffFaceName = 28;        // 32: zero-terminated unless full
    static constexpr size_t kOffCarried = 60;         // 32: carried unchanged
    static constexpr size_t kOffColor = 92;           // 4: COLORREF
    static constexpr size_t kSize = 96;
    static constexpr size_t kFaceNameLength = 32;
    static constexpr size_t kCarriedLength = 32;

    uint8_t bytes[kSize] = {};

    int32_t Height() const { return platform::LoadLE32s(bytes + kOffHeight); }
    int32_t Width() const { return platform::LoadLE32s(bytes + kOffWidth); }
    int32_t Escapement() const { return platform::LoadLE32s(bytes + kOffEscapement); }
    int32_t Orientation() const { return platform::LoadLE32s(bytes + kOffOrientation); }
    int32_t Weight() const { return platform::LoadLE32s(bytes + kOffWeight); }
    uint8_t Italic() const { return bytes[kOffItalic]; }
    uint8_t Underline() const { return bytes[kOffUnderline]; }
    uint8_t StrikeOut() const { return bytes[kOffStrikeOut]; }
    uint8_t CharSet() const { return bytes[kOffCharSet]; }
    uint8_t OutPrecision() const { return bytes[kOffOutPrecision]; }
    uint8_t ClipPrecision() const { return bytes[kOffClipPrecision]; }
    uint8_t Quality() const { return bytes[kOffQuality]; }
    uint8_t PitchAndFamily() const { return bytes[kOffPitchAndFamily]; }
    // The face name up to its NUL or the field's end.
    std::string_view FaceName() const
    {
        const char* p = reinterpret_cast<const char*>(bytes + kOffFaceName);
        return std::string_view(p, static_cast<size_t>(std::find(p, p + kFaceNameLength, '\0') - p));
    }
    uint32_t Color() const { return platform::LoadLE32(bytes + kOffColor); }

    void SetHeight(int32_t v) { Put32(kOffHeight, v); }
    void SetWidth(int32_t v) { Put32(kOffWidth, v); }
    void SetEscapement(int32_t v) { Put32(kOffEscapement, v); }
    void SetOrientation(int32_t v) { Put32(kOffOrientation, v); }
    void SetWeight(int32_t v) { Put32(kOffWeight, v); }
    void SetItalic(uint8_t v) { bytes[kOffItalic] = v; }
    void SetUnderline(uint8_t v) { bytes[kOffUnderline] = v; }
    void SetStrikeOut(uint8_t v) { bytes[kOffStrikeOut] = v; }
    void SetCharSet(uint8_t v) { bytes[kOffCharSet] = v; }
    void SetOutPrecision(uint8_t v) { bytes[kOffOutPrecision] = v; }
    void SetClipPrecision(uint8_t v) { bytes[kOffClipPrecision] = v; }
    void SetQuality(uint8_t v) { bytes[kOffQuality] = v; }
    void SetPitchAndFamily(uint8_t v) { bytes[kOffPitchAndFamily] = v; }
    // The field zero-filled, then the name cut to 31 characters.
    void SetFaceName(std::string_view name)
    {
        std::memset(bytes + kOffFaceName, 0, kFaceNameLength);
        std::memcpy(bytes + kOffFaceName, name.data(), std::min(name.size(), kFaceNameLength - 1));
    }
    void SetColor(uint32_t v) { platform::StoreLE32(bytes + kOffColor, v); }

private:
    void Put32(size_t off, int32_t v) { platform::StoreLE32(bytes + off, static_cast<uint32_t>(v)); }
};
static_assert(EtikettSchrift::kOffFaceName + EtikettSchrift::kFaceNameLength == EtikettSchrift::kOffCarried);
static_assert(EtikettSchrift::kOffCarried + EtikettSchrift::kCarriedLength == EtikettSchrift::kOffColor);
static_assert(EtikettSchrift::kOffColor + 4 == EtikettSchrift::kSize);
static_assert(sizeof(EtikettSchrift) == EtikettSchrift::kSize);

// The sheet of labels and the body font. Bytes not named here are kept as
// they came.
struct EtikettDruckDaten {
    static constexpr size_t kOffColumns = 4;          // 2: int16
    static constexpr size_t kOffRows = 6;             // 2: int16
    static constexpr size_t kOffXSpacing = 12;        // 2: int16
    static constexpr size_t kOffYSpacing = 14;        // 2: int16
    static constexpr size_t kOffLabelsPerSheet = 16;  // 2: int16
    static constexpr size_t kOffBodyFont = 20;        // 96: EtikettSchrift, heights in 1/250 inch
    static constexpr size_t kOffMatrixPrinter = 118;  // 1
    // Conversion of raw printer data: 0 none, 1 the DOS code page, 2 the German
    // national characters of 7-bit printers.
    static constexpr size_t kOffConversionMode = 119;  // 1
    static constexpr size_t kOffSecondLabel = 121;     // 1
    static constexpr size_t kSize = 122;

    uint8_t bytes[kSize] = {};

    int16_t Columns() const { return platform::LoadLE16s(bytes + kOffColumns); }
    int16_t Rows() const { return platform::LoadLE16s(bytes + kOffRows); }
    int16_t XSpacing() const { return platform::LoadLE16s(bytes + kOffXSpacing); }
    int16_t YSpacing() const { return platform::LoadLE16s(bytes + kOffYSpacing); }
    int16_t LabelsPerSheet() const { return platform::LoadLE16s(bytes + kOffLabelsPerSheet); }
    EtikettSchrift BodyFont() const
    {
        EtikettSchrift s;
        std::memcpy(s.bytes, bytes + kOffBodyFont, EtikettSchrift::kSize);
        return s;
    }
    uint8_t MatrixPrinter() const { return bytes[kOffMatrixPrinter]; }
    uint8_t ConversionMode() const { return bytes[kOffConversionMode]; }
    uint8_t SecondLabel() const { return bytes[kOffSecondLabel]; }

    void SetColumns(int16_t v) { Put16(kOffColumns, v); }
    void SetRows(int16_t v) { Put16(kOffRows, v); }
    void SetXSpacing(int16_t v) { Put16(kOffXSpacing, v); }
    void SetYSpacing(int16_t v) { Put16(kOffYSpacing, v); }
    void SetLabelsPerSheet(int16_t v) { Put16(kOffLabelsPerSheet, v); }
    void SetBodyFont(const EtikettSchrift& s) { std::memcpy(bytes + kOffBodyFont, s.bytes, EtikettSchrift::kSize); }
    void SetMatrixPrinter(uint8_t v) { bytes[kOffMatrixPrinter] = v; }
    void SetConversionMode(uint8_t v) { bytes[kOffConversionMode] = v; }
    void SetSecondLabel(uint8_t v) { bytes[kOffSecondLabel] = v; }

private:
    void Put16(size_t off, int16_t v) { platform::StoreLE16(bytes + off, static_cast<uint16_t>(v)); }
};
static_assert(EtikettDruckDaten::kOffBodyFont + EtikettSchrift::kSize + 2 == EtikettDruckDaten::kOffMatrixPrinter);
static_assert(EtikettDruckDaten::kOffSecondLabel + 1 == EtikettDruckDaten::kSize);
static_assert(sizeof(EtikettDruckDaten) == EtikettDruckDaten::kSize);

// Set by the application (null while it has none).
extern EtikettDruckDaten* g_EtikettDruckDaten;
