// Printer set-ups: the device-mode block (the printer's settings for a job) and
// the device-names block (driver, printer and port), and their file ".KVP" in
// the work folder, one per set-up number.
//
// File layout, little-endian, no header: n (uint32), the device-mode block of n
// bytes, m (uint32), the device-names block of m bytes.
//
// The printer of the device names is a queue of the print service; the driver
// name is "CUPS" and the port "cups".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace printing {

// The device-mode block's fixed part (the settings of a printer, 156 bytes);
// a driver-private part of dmDriverExtra bytes may follow it.
#pragma pack(push, 1)
struct DevMode {
    char dmDeviceName[32];
    uint16_t dmSpecVersion;
    uint16_t dmDriverVersion;
    uint16_t dmSize;
    uint16_t dmDriverExtra;
    uint32_t dmFields;
    int16_t dmOrientation;
    int16_t dmPaperSize;
    int16_t dmPaperLength;  // 0.1 mm
    int16_t dmPaperWidth;   // 0.1 mm
    int16_t dmScale;
    int16_t dmCopies;
    int16_t dmDefaultSource;
    int16_t dmPrintQuality;  // dots per inch when positive
    int16_t dmColor;
    int16_t dmDuplex;
    int16_t dmYResolution;
    int16_t dmTTOption;
    int16_t dmCollate;
    char dmFormName[32];
    uint16_t dmLogPixels;
    uint32_t dmBitsPerPel;
    uint32_t dmPelsWidth;
    uint32_t dmPelsHeight;
    uint32_t dmDisplayFlags;
    uint32_t dmDisplayFrequency;
    uint32_t dmICMMethod;
    uint32_t dmICMIntent;
    uint32_t dmMediaType;
    uint32_t dmDitherType;
    uint32_t dmReserved1;
    uint32_t dmReserved2;
    uint32_t dmPanningWidth;
    uint32_t dmPanningHeight;
};
#pragma pack(pop)
static_assert(sizeof(DevMode) == 156);
static_assert(offsetof(DevMode, dmSize) == 36);
static_assert(offsetof(DevMode, dmFields) == 40);
static_assert(offsetof(DevMode, dmOrientation) == 44);
static_assert(offsetof(DevMode, dmCopies) == 54);
static_assert(offsetof(DevMode, dmPrintQuality) == 58);
static_assert(offsetof(DevMode, dmFormName) == 70);
static_assert(offsetof(DevMode, dmLogPixels) == 102);

inline constexpr uint32_t DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8,
                          DM_COPIES = 0x100, DM_PRINTQUALITY = 0x400;
inline constexpr int16_t DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
inline constexpr int16_t DMPAPER_A4 = 9;
inline constexpr uint16_t DM_SPECVERSION = 0x0401;

// The four words of the device-names block before its names.
#pragma pack(push, 1)
struct DevNamesHeader {
    uint16_t wDriverOffset;
    uint16_t wDeviceOffset;
    uint16_t wOutputOffset;
    uint16_t wDefault;  // bit 0: the system's default printer
};
#pragma pack(pop)
static_assert(sizeof(DevNamesHeader) == 8);
inline constexpr uint16_t DN_DEFAULTPRN = 0x1;

inline constexpr const char* kSetupDriver = "CUPS";
inline constexpr const char* kSetupPort = "cups";

using Block = std::vector<uint8_t>;

// A device-mode block for a printer: A4, the orientation (1 portrait, 2
// landscape), copies and resolution.
Block MakeDevMode(const std::string& device, int16_t orientation = DMORIENT_PORTRAIT, int16_t copies = 1,
                  int16_t dpi = 300);
// The fixed part of a device-mode block (zeros beyond its size).
DevMode ReadDevMode(const Block& block);
void WriteDevMode(Block& block, const DevMode& mode);
// Whether a block is a device-mode block whose sizes stay inside it.
bool IsValidDevMode(const Block& block);

// The device-names block: 8 header bytes, then driver, device and port, each
// terminated (length(driver) + length(device) + length(port) + 11 bytes).
Block MakeDevNames(const std::string& driver, const std::string& device, const std::string& port,
                   uint16_t defaultFlags = 0);
struct DevNames {
    std::string driver, device, port;
    uint16_t defaultFlags = 0;
};
// The names of a block; nothing when an offset lies outside it or a name runs
// past its end. A name whose offset is 0 is empty.
std::optional<DevNames> ReadDevNames(const Block& block);

// The file name of a set-up: the work folder, the number in at least 5 digits,
// ".KVP" (set-up 42: "<work folder>00042.KVP").
std::string SetupFileName(uint32_t number);

struct SetupFile {
    Block devMode;
    Block devNames;
};
enum class SetupRead { Ok, Missing, Damaged };
// Reads a set-up file: Missing when it does not open; Damaged when its sizes do
// not match the file (a block longer than what follows, bytes left over), a
// block is larger than 64 KiB, or a block is not what it must be.
SetupRead ReadSetupFile(const std::string& path, SetupFile& out);
// Bytes of a set-up file (for the reader's own checks and the tests).
std::vector<uint8_t> SetupFileBytes(const SetupFile& setup);
SetupRead ParseSetupFile(const std::vector<uint8_t>& bytes, SetupFile& out);
// Writes the file anew (through a temporary file renamed over it, so that a
// failed write leaves the old set-up); false when it could not be written.
bool WriteSetupFile(const std::string& path, const SetupFile& setup);

}  // namespace printing
