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

#include "platform/byteorder.h"

namespace printing {

// The device-mode block's fixed part (the settings of a printer, kSize bytes);
// a driver-private part of DriverExtra bytes may follow it. Fields are reached
// through the accessors (little-endian); the fields that nothing here reads or
// writes are kept as they came.
struct DevMode {
    static constexpr size_t kOffDeviceName = 0;          // 32: char[32], zero-terminated
    static constexpr size_t kOffSpecVersion = 32;        // 2
    static constexpr size_t kOffDriverVersion = 34;      // 2
    static constexpr size_t kOffSize = 36;               // 2: the fixed part's size
    static constexpr size_t kOffDriverExtra = 38;        // 2: bytes of the driver-private part
    static constexpr size_t kOffFields = 40;             // 4: DM_ bits of the fields set
    static constexpr size_t kOffOrientation = 44;        // 2: int16
    static constexpr size_t kOffPaperSize = 46;          // 2: int16
    static constexpr size_t kOffPaperLength = 48;        // 2: int16, 0.1 mm
    static constexpr size_t kOffPaperWidth = 50;         // 2: int16, 0.1 mm
    static constexpr size_t kOffScale = 52;              // 2: int16
    static constexpr size_t kOffCopies = 54;             // 2: int16
    static constexpr size_t kOffDefaultSource = 56;      // 2: int16
    static constexpr size_t kOffPrintQuality = 58;       // 2: int16, dots per inch when positive
    static constexpr size_t kOffColor = 60;              // 2: int16
    static constexpr size_t kOffDuplex = 62;             // 2: int16
    static constexpr size_t kOffYResolution = 64;        // 2: int16
    static constexpr size_t kOffTTOption = 66;           // 2: int16
    static constexpr size_t kOffCollate = 68;            // 2: int16
    static constexpr size_t kOffFormName = 70;           // 32: char[32], zero-terminated
    static constexpr size_t kOffLogPixels = 102;         // 2
    static constexpr size_t kOffBitsPerPel = 104;        // 4
    static constexpr size_t kOffPelsWidth = 108;         // 4
    static constexpr size_t kOffPelsHeight = 112;        // 4
    static constexpr size_t kOffDisplayFlags = 116;      // 4
    static constexpr size_t kOffDisplayFrequency = 120;  // 4
    static constexpr size_t kOffICMMethod = 124;         // 4
    static constexpr size_t kOffICMIntent = 128;         // 4
    static constexpr size_t kOffMediaType = 132;         // 4
    static constexpr size_t kOffDitherType = 136;        // 4
    static constexpr size_t kOffReserved1 = 140;         // 4
    static constexpr size_t kOffReserved2 = 144;         // 4
    static constexpr size_t kOffPanningWidth = 148;      // 4
    static constexpr size_t kOffPanningHeight = 152;     // 4
    static constexpr size_t kSize = 156;
    static constexpr size_t kNameLength = 32;

    uint8_t bytes[kSize] = {};

    std::string DeviceName() const { return Name(kOffDeviceName); }
    std::string FormName() const { return Name(kOffFormName); }
    uint16_t SpecVersion() const { return platform::LoadLE16(bytes + kOffSpecVersion); }
    uint16_t Size() const { return platform::LoadLE16(bytes + kOffSize); }
    uint16_t DriverExtra() const { return platform::LoadLE16(bytes + kOffDriverExtra); }
    uint32_t Fields() const { return platform::LoadLE32(bytes + kOffFields); }
    int16_t Orientation() const { return platform::LoadLE16s(bytes + kOffOrientation); }
    int16_t PaperSize() const { return platform::LoadLE16s(bytes + kOffPaperSize); }
    int16_t PaperLength() const { return platform::LoadLE16s(bytes + kOffPaperLength); }
    int16_t PaperWidth() const { return platform::LoadLE16s(bytes + kOffPaperWidth); }
    int16_t Scale() const { return platform::LoadLE16s(bytes + kOffScale); }
    int16_t Copies() const { return platform::LoadLE16s(bytes + kOffCopies); }
    int16_t PrintQuality() const { return platform::LoadLE16s(bytes + kOffPrintQuality); }
    int16_t YResolution() const { return platform::LoadLE16s(bytes + kOffYResolution); }
    int16_t DefaultSource() const { return platform::LoadLE16s(bytes + kOffDefaultSource); }
    int16_t Color() const { return platform::LoadLE16s(bytes + kOffColor); }
    int16_t Duplex() const { return platform::LoadLE16s(bytes + kOffDuplex); }
    int16_t Collate() const { return platform::LoadLE16s(bytes + kOffCollate); }

    // Names are cut to 31 characters and zero-filled.
    void SetDeviceName(const std::string& name) { SetName(kOffDeviceName, name); }
    void SetFormName(const std::string& name) { SetName(kOffFormName, name); }
    void SetSpecVersion(uint16_t v) { platform::StoreLE16(bytes + kOffSpecVersion, v); }
    void SetSize(uint16_t v) { platform::StoreLE16(bytes + kOffSize, v); }
    void SetFields(uint32_t v) { platform::StoreLE32(bytes + kOffFields, v); }
    void SetOrientation(int16_t v) { Put16(kOffOrientation, v); }
    void SetPaperSize(int16_t v) { Put16(kOffPaperSize, v); }
    void SetScale(int16_t v) { Put16(kOffScale, v); }
    void SetCopies(int16_t v) { Put16(kOffCopies, v); }
    void SetPrintQuality(int16_t v) { Put16(kOffPrintQuality, v); }
    void SetYResolution(int16_t v) { Put16(kOffYResolution, v); }
    void SetDefaultSource(int16_t v) { Put16(kOffDefaultSource, v); }
    void SetColor(int16_t v) { Put16(kOffColor, v); }
    void SetDuplex(int16_t v) { Put16(kOffDuplex, v); }
    void SetCollate(int16_t v) { Put16(kOffCollate, v); }

private:
    std::string Name(size_t off) const;
    void SetName(size_t off, const std::string& name);
    void Put16(size_t off, int16_t v) { platform::StoreLE16(bytes + off, static_cast<uint16_t>(v)); }
};
static_assert(DevMode::kOffPanningHeight + 4 == DevMode::kSize);
static_assert(sizeof(DevMode) == DevMode::kSize);

inline constexpr uint32_t DM_ORIENTATION = 0x1, DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8,
                          DM_COPIES = 0x100, DM_DEFAULTSOURCE = 0x200, DM_PRINTQUALITY = 0x400, DM_COLOR = 0x800,
                          DM_DUPLEX = 0x1000, DM_COLLATE = 0x8000;
inline constexpr int16_t DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2;
inline constexpr int16_t DMPAPER_A4 = 9;
inline constexpr uint16_t DM_SPECVERSION = 0x0401;

// The four words of the device-names block before its names.
struct DevNamesHeader {
    static constexpr size_t kOffDriverOffset = 0;  // 2: wDriverOffset
    static constexpr size_t kOffDeviceOffset = 2;  // 2: wDeviceOffset
    static constexpr size_t kOffOutputOffset = 4;  // 2: wOutputOffset
    static constexpr size_t kOffDefault = 6;       // 2: wDefault, bit 0: the system's default printer
    static constexpr size_t kSize = 8;

    uint8_t bytes[kSize] = {};

    uint16_t DriverOffset() const { return platform::LoadLE16(bytes + kOffDriverOffset); }
    uint16_t DeviceOffset() const { return platform::LoadLE16(bytes + kOffDeviceOffset); }
    uint16_t OutputOffset() const { return platform::LoadLE16(bytes + kOffOutputOffset); }
    uint16_t Default() const { return platform::LoadLE16(bytes + kOffDefault); }
    void SetDriverOffset(uint16_t v) { platform::StoreLE16(bytes + kOffDriverOffset, v); }
    void SetDeviceOffset(uint16_t v) { platform::StoreLE16(bytes + kOffDeviceOffset, v); }
    void SetOutputOffset(uint16_t v) { platform::StoreLE16(bytes + kOffOutputOffset, v); }
    void SetDefault(uint16_t v) { platform::StoreLE16(bytes + kOffDefault, v); }
};
static_assert(DevNamesHeader::kOffDefault + 2 == DevNamesHeader::kSize);
static_assert(sizeof(DevNamesHeader) == DevNamesHeader::kSize);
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
