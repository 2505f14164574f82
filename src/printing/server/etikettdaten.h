// The label print settings record as the print server reads it: the sheet of
// labels and the character-conversion mode of raw printer data. The
// application keeps the record and hands it over through g_EtikettDruckDaten.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// A font of a label record: a LOGFONT in its 8-bit-character form, 32 bytes
// carried unchanged, the colour.
struct EtikettSchrift {
    int32_t height, width, escapement, orientation, weight;
    uint8_t italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily;
    char faceName[32];
    uint8_t carried[32];
    uint32_t color;
};
static_assert(sizeof(EtikettSchrift) == 96);

struct EtikettDruckDaten {
    uint8_t reserved0[4];
    int16_t columns;
    int16_t rows;
    uint8_t reserved1[4];
    int16_t xSpacing, ySpacing;
    int16_t labelsPerSheet;
    uint8_t reserved2[2];
    EtikettSchrift bodyFont;  // heights in 1/250 inch
    uint8_t reserved3[2];
    uint8_t matrixPrinter;
    // Conversion of raw printer data: 0 none, 1 the DOS code page, 2 the German
    // national characters of 7-bit printers.
    uint8_t conversionMode;
    uint8_t reserved4;
    uint8_t secondLabel;
};
#pragma pack(pop)
static_assert(offsetof(EtikettDruckDaten, bodyFont) == 20);
static_assert(offsetof(EtikettDruckDaten, conversionMode) == 119);
static_assert(sizeof(EtikettDruckDaten) == 122);

// Set by the application (null while it has none).
extern EtikettDruckDaten* g_EtikettDruckDaten;
