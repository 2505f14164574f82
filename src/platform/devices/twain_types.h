// The records and constants of the scanner interface's data source manager, as
// the manager and its sources exchange them (protocol 1.8, structures packed to 2
// bytes): identities, status, pending transfers and image information are byte
// records reached through accessors; the event and the user-interface record
// carry pointers and live only in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/byteorder.h"

namespace platform {

// Data groups.
inline constexpr uint32_t DG_CONTROL = 0x1;
// The data group goes in DSM_Entry's dataGroup argument, together with a DAT_ type and a MSG_
// message.
inline constexpr uint32_t DG_IMAGE = 0x2;

// Data argument types.
inline constexpr uint16_t DAT_EVENT = 0x2;
// Identity calls carry a TwIdentity; the parent type goes with the window handle when the manager
// is opened.
inline constexpr uint16_t DAT_IDENTITY = 0x3;
inline constexpr uint16_t DAT_PARENT = 0x4;
inline constexpr uint16_t DAT_PENDINGXFERS = 0x5;
inline constexpr uint16_t DAT_STATUS = 0x8;
inline constexpr uint16_t DAT_USERINTERFACE = 0x9;
// Image information fills a TwImageInfo; a native transfer hands back a GlobalHandle to a block
// holding a packed bitmap.
inline constexpr uint16_t DAT_IMAGEINFO = 0x101;
inline constexpr uint16_t DAT_IMAGENATIVEXFER = 0x104;

// Messages.
inline constexpr uint16_t MSG_NULL = 0x0;
inline constexpr uint16_t MSG_GET = 0x1;
inline constexpr uint16_t MSG_GETDEFAULT = 0x3;
inline constexpr uint16_t MSG_RESET = 0x7;
// These two come from the source in TwEvent::TWMessage rather than being sent by the caller.
inline constexpr uint16_t MSG_XFERREADY = 0x101;
inline constexpr uint16_t MSG_CLOSEDSREQ = 0x102;
// The manager is opened and closed with these and sources with the DS variants; MSG_USERSELECT
// lets the user pick a source.
inline constexpr uint16_t MSG_OPENDSM = 0x301;
inline constexpr uint16_t MSG_CLOSEDSM = 0x302;
inline constexpr uint16_t MSG_OPENDS = 0x401;
inline constexpr uint16_t MSG_CLOSEDS = 0x402;
inline constexpr uint16_t MSG_USERSELECT = 0x403;
// Enabling a source starts a scan session; disabling ends it.
inline constexpr uint16_t MSG_DISABLEDS = 0x501;
inline constexpr uint16_t MSG_ENABLEDS = 0x502;
// Hands a window message in a TwEvent to the source, which answers TWRC_DSEVENT or
// TWRC_NOTDSEVENT.
inline constexpr uint16_t MSG_PROCESSEVENT = 0x601;
// Ends one image transfer and fills a TwPendingXfers with the count still to come.
inline constexpr uint16_t MSG_ENDXFER = 0x701;

// Return codes.
inline constexpr uint16_t TWRC_SUCCESS = 0;
// After a failure, the details are read with DAT_STATUS into a TwStatus.
inline constexpr uint16_t TWRC_FAILURE = 1;
inline constexpr uint16_t TWRC_CHECKSTATUS = 2;
inline constexpr uint16_t TWRC_CANCEL = 3;
inline constexpr uint16_t TWRC_DSEVENT = 4;
inline constexpr uint16_t TWRC_NOTDSEVENT = 5;
// The answer to a completed native transfer.
inline constexpr uint16_t TWRC_XFERDONE = 6;

// Condition codes of the status.
inline constexpr uint16_t TWCC_SUCCESS = 0;
// Read from TwStatus::ConditionCode after a failure.
inline constexpr uint16_t TWCC_BUMMER = 1;
inline constexpr uint16_t TWCC_SEQERROR = 11;

// Language and country values for TwIdentity::SetVersion.
inline constexpr uint16_t TWLG_USA = 13;
inline constexpr uint16_t TWCY_USA = 1;

// TW_IDENTITY: who calls (the application) or who is called (a source).
struct TwIdentity {
    // Each field starts where the previous one ends, e.g. kOffInfo 12 plus the 34-byte text gives
    // 46 for kOffProtocolMajor, and kOffProductName 122 plus 34 gives kSize 156.
    static constexpr size_t kOffId = 0;                // 4: given by the manager
    static constexpr size_t kOffMajorNum = 4;          // 2: version
    static constexpr size_t kOffMinorNum = 6;          // 2
    static constexpr size_t kOffLanguage = 8;          // 2
    static constexpr size_t kOffCountry = 10;          // 2
    static constexpr size_t kOffInfo = 12;             // 34: version text, zero-terminated
    static constexpr size_t kOffProtocolMajor = 46;    // 2
    static constexpr size_t kOffProtocolMinor = 48;    // 2
    static constexpr size_t kOffSupportedGroups = 50;  // 4
    static constexpr size_t kOffManufacturer = 54;     // 34
    static constexpr size_t kOffProductFamily = 88;    // 34
    static constexpr size_t kOffProductName = 122;     // 34
    static constexpr size_t kSize = 156;
    static constexpr size_t kStrSize = 34;  // a text field: at most 33 characters and the zero

    // The record is exactly these bytes, zero-initialised, so every text starts empty and every
    // number at 0.
    uint8_t bytes[kSize] = {};

    // Fields are read at fixed byte offsets through the byteorder helpers instead of by casting,
    // so no field has to be aligned.
    uint32_t Id() const { return LoadLE32(bytes + kOffId); }
    uint16_t MajorNum() const { return LoadLE16(bytes + kOffMajorNum); }
    uint16_t MinorNum() const { return LoadLE16(bytes + kOffMinorNum); }
    uint16_t Language() const { return LoadLE16(bytes + kOffLanguage); }
    uint16_t Country() const { return LoadLE16(bytes + kOffCountry); }
    uint16_t ProtocolMajor() const { return LoadLE16(bytes + kOffProtocolMajor); }
    uint16_t ProtocolMinor() const { return LoadLE16(bytes + kOffProtocolMinor); }
    uint32_t SupportedGroups() const { return LoadLE32(bytes + kOffSupportedGroups); }
    // A text stops at the first zero or after 33 bytes, whichever comes first.
    std::string_view Info() const { return Text(kOffInfo); }
    std::string_view Manufacturer() const { return Text(kOffManufacturer); }
    std::string_view ProductFamily() const { return Text(kOffProductFamily); }
    std::string_view ProductName() const { return Text(kOffProductName); }

    void SetId(uint32_t v) { StoreLE32(bytes + kOffId, v); }
    // Version and locale are written together, e.g. SetVersion(1, 0, TWLG_USA, TWCY_USA).
    void SetVersion(uint16_t major, uint16_t minor, uint16_t language, uint16_t country)
    {
        StoreLE16(bytes + kOffMajorNum, major);
        StoreLE16(bytes + kOffMinorNum, minor);
        StoreLE16(bytes + kOffLanguage, language);
        StoreLE16(bytes + kOffCountry, country);
    }
    // The protocol version spoken, such as 1.8 for the layout here.
    void SetProtocol(uint16_t major, uint16_t minor)
    {
        StoreLE16(bytes + kOffProtocolMajor, major);
        StoreLE16(bytes + kOffProtocolMinor, minor);
    }
    // A bit set of data groups, e.g. DG_CONTROL | DG_IMAGE is 3.
    void SetSupportedGroups(uint32_t v) { StoreLE32(bytes + kOffSupportedGroups, v); }
    // Texts are cut at 33 characters; the rest of the field is zero.
    void SetInfo(std::string_view s) { SetText(kOffInfo, s); }
    void SetManufacturer(std::string_view s) { SetText(kOffManufacturer, s); }
    void SetProductFamily(std::string_view s) { SetText(kOffProductFamily, s); }
    void SetProductName(std::string_view s) { SetText(kOffProductName, s); }

private:
    std::string_view Text(size_t off) const
    {
        size_t n = 0;
        // Bounded at 33, so the scan never leaves the 34-byte field, even when the field holds no
        // zero.
        while (n < kStrSize - 1 && bytes[off + n] != 0)
            ++n;
        return {reinterpret_cast<const char*>(bytes + off), n};
    }
    void SetText(size_t off, std::string_view s)
    {
        // Writes all 34 bytes: the first min(size, 33) come from s and the rest are zero, so byte
        // 33 is always a terminator; e.g. "Scan" fills bytes 0..3 and zeroes 4..33, and a
        // 40-character string keeps its first 33.
        for (size_t i = 0; i < kStrSize; ++i)
            bytes[off + i] = i < s.size() && i < kStrSize - 1 ? uint8_t(s[i]) : 0;
    }
};
// Confirms that the struct adds no padding or members beyond the byte array, so its address can be
// handed over as the packed record.
static_assert(sizeof(TwIdentity) == 156, "an identity has 156 bytes");

// TW_STATUS.
struct TwStatus {
    // Only the condition code has accessors; the two reserved bytes stay zero.
    static constexpr size_t kOffConditionCode = 0;  // 2
    static constexpr size_t kOffReserved = 2;       // 2
    static constexpr size_t kSize = 4;
    uint8_t bytes[kSize] = {};
    uint16_t ConditionCode() const { return LoadLE16(bytes + kOffConditionCode); }
    void SetConditionCode(uint16_t v) { StoreLE16(bytes + kOffConditionCode, v); }
};
static_assert(sizeof(TwStatus) == 4, "a status has 4 bytes");

// TW_PENDINGXFERS.
struct TwPendingXfers {
    static constexpr size_t kOffCount = 0;     // 2: images still to transfer; 0xFFFF unknown
    static constexpr size_t kOffReserved = 2;  // 4
    static constexpr size_t kSize = 6;
    uint8_t bytes[kSize] = {};
    // 0 means no image is left to transfer.
    uint16_t Count() const { return LoadLE16(bytes + kOffCount); }
    void SetCount(uint16_t v) { StoreLE16(bytes + kOffCount, v); }
};
static_assert(sizeof(TwPendingXfers) == 6, "pending transfers have 6 bytes");

// TW_IMAGEINFO.
struct TwImageInfo {
    // Accessors exist only for width, length, bits per pixel and pixel type; the offsets still
    // follow the packed layout, e.g. eight 2-byte bit counts from 18 end at 34.
    static constexpr size_t kOffXResolution = 0;       // 4: fixed 16.16
    static constexpr size_t kOffYResolution = 4;       // 4
    static constexpr size_t kOffImageWidth = 8;        // 4: signed
    static constexpr size_t kOffImageLength = 12;      // 4: signed
    static constexpr size_t kOffSamplesPerPixel = 16;  // 2
    static constexpr size_t kOffBitsPerSample = 18;    // 8 x 2
    static constexpr size_t kOffBitsPerPixel = 34;     // 2
    static constexpr size_t kOffPlanar = 36;           // 2
    static constexpr size_t kOffPixelType = 38;        // 2
    static constexpr size_t kOffCompression = 40;      // 2
    static constexpr size_t kSize = 42;
    uint8_t bytes[kSize] = {};
    // Signed fields are stored as their unsigned bit pattern and read back signed, so -1 is kept
    // in the bytes as 0xFFFFFFFF and returns as -1.
    int32_t ImageWidth() const { return LoadLE32s(bytes + kOffImageWidth); }
    int32_t ImageLength() const { return LoadLE32s(bytes + kOffImageLength); }
    int16_t BitsPerPixel() const { return LoadLE16s(bytes + kOffBitsPerPixel); }
    int16_t PixelType() const { return LoadLE16s(bytes + kOffPixelType); }
    void SetImageWidth(int32_t v) { StoreLE32(bytes + kOffImageWidth, uint32_t(v)); }
    void SetImageLength(int32_t v) { StoreLE32(bytes + kOffImageLength, uint32_t(v)); }
    void SetBitsPerPixel(int16_t v) { StoreLE16(bytes + kOffBitsPerPixel, uint16_t(v)); }
    void SetPixelType(int16_t v) { StoreLE16(bytes + kOffPixelType, uint16_t(v)); }
};
static_assert(sizeof(TwImageInfo) == 42, "the image information has 42 bytes");

// TW_EVENT: a window message handed to the source, and the message it answers.
struct TwEvent {
    // Points at the host's window message, e.g. a WindowMessage; the source writes its answer into
    // TWMessage.
    void* pEvent = nullptr;
    uint16_t TWMessage = MSG_NULL;
};

// TW_USERINTERFACE.
struct TwUserInterface {
    // A nonzero ShowUI asks the source to show its own dialog, owned by the hParent window.
    uint16_t ShowUI = 0;
    uint16_t ModalUI = 0;
    void* hParent = nullptr;
};

}  // namespace platform
