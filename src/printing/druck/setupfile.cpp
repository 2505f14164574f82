// Printer set-up blocks and their files.
#include "printing/druck/setupfile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/folders/folders.h"
#include "base/strings/cstr.h"
#include "platform/byteorder.h"
#include "platform/files/file.h"

namespace printing {

namespace {

// Cap on one block's length word. ParseSetupFile rejects any larger block, and ReadSetupFile
// refuses files longer than two such blocks with their length words (2 × (65536 + 4) = 131080
// bytes).
constexpr uint32_t kMaxBlock = 64 * 1024;

}  // namespace

// Reads up to kNameLength bytes and stops at the first zero. A full 32-byte field without a
// terminator therefore gives 32 characters and does not run into the next field.
std::string DevMode::Name(size_t off) const
{
    const auto* p = reinterpret_cast<const char*>(bytes + off);
    return std::string(p, strnlen(p, kNameLength));
}

// Clears the whole field first and then copies at most 31 bytes, so the last byte stays zero. A
// 40-character name keeps its first 31.
void DevMode::SetName(size_t off, const std::string& name)
{
    std::memset(bytes + off, 0, kNameLength);
    std::memcpy(bytes + off, name.data(), std::min(name.size(), kNameLength - 1));
}

Block MakeDevMode(const std::string& device, int16_t orientation, int16_t copies, int16_t dpi)
{
    // Starts from an all-zero fixed part. Driver extra stays 0, so the block is exactly kSize
    // bytes and passes IsValidDevMode (156 >= 70, 156 + 0 <= 156).
    DevMode m;
    m.SetDeviceName(device);
    m.SetSpecVersion(DM_SPECVERSION);
    m.SetSize(DevMode::kSize);
    m.SetFields(DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY);
    m.SetOrientation(orientation);
    m.SetPaperSize(DMPAPER_A4);
    m.SetScale(100);
    m.SetCopies(copies);
    m.SetPrintQuality(dpi);
    m.SetYResolution(dpi);
    m.SetFormName("A4");
    return Block(m.bytes, m.bytes + DevMode::kSize);
}

DevMode ReadDevMode(const Block& block)
{
    DevMode m;
    // A shorter block leaves the rest of the fixed part zero. A longer one has its driver-private
    // part left out.
    std::memcpy(m.bytes, block.data(), std::min(block.size(), DevMode::kSize));
    return m;
}

void WriteDevMode(Block& block, const DevMode& mode)
{
    // Only the first kSize bytes are overwritten. A driver-private part behind them is kept, and a
    // short block is first padded with zeros.
    if (block.size() < DevMode::kSize)
        block.resize(DevMode::kSize);
    std::memcpy(block.data(), mode.bytes, DevMode::kSize);
}

bool IsValidDevMode(const Block& block)
{
    // The fixed part of the oldest layout reaches up to the form name.
    if (block.size() < DevMode::kOffFormName)
        return false;
    const DevMode m = ReadDevMode(block);
    // The fixed part and the driver part together must fit in the block: Size 156 with DriverExtra
    // 20 needs at least 176 bytes. The sum is taken in size_t, so the two 16-bit words cannot
    // wrap.
    return m.Size() >= DevMode::kOffFormName && static_cast<size_t>(m.Size()) + m.DriverExtra() <= block.size();
}

Block MakeDevNames(const std::string& driver, const std::string& device, const std::string& port, uint16_t defaultFlags)
{
    // The header space is reserved as zeros and overwritten once the offsets are known.
    Block b(DevNamesHeader::kSize, 0);
    // Names follow the header back to back, each with its terminator. "CUPS", "Q", "cups" put the
    // driver at 8, the device at 13 and the port at 15, in a 20-byte block.
    const size_t driverAt = DevNamesHeader::kSize, deviceAt = driverAt + driver.size() + 1,
                 portAt = deviceAt + device.size() + 1;
    for (const std::string* s : {&driver, &device, &port}) {
        b.insert(b.end(), s->begin(), s->end());
        b.push_back(0);
    }
    DevNamesHeader h;
    h.SetDriverOffset(static_cast<uint16_t>(driverAt));
    h.SetDeviceOffset(static_cast<uint16_t>(deviceAt));
    h.SetOutputOffset(static_cast<uint16_t>(portAt));
    h.SetDefault(defaultFlags);
    std::memcpy(b.data(), h.bytes, DevNamesHeader::kSize);
    return b;
}

std::optional<DevNames> ReadDevNames(const Block& block)
{
    if (block.size() < DevNamesHeader::kSize || block.size() > 0xFFFF + 1u)
        return std::nullopt;
    DevNamesHeader h;
    std::memcpy(h.bytes, block.data(), DevNamesHeader::kSize);
    DevNames names;
    names.defaultFlags = h.Default();
    // Offset 0 leaves the name empty. An offset inside the header or past the end fails the whole
    // read, and so does a name with no zero before the block's end.
    auto take = [&](uint16_t offset, std::string& to) {
        if (offset == 0)
            return true;
        if (offset < DevNamesHeader::kSize || offset >= block.size())
            return false;
        const auto* begin = block.data() + offset;
        const auto* end = std::find(begin, block.data() + block.size(), uint8_t{0});
        if (end == block.data() + block.size())
            return false;
        to.assign(begin, end);
        return true;
    };
    if (!take(h.DriverOffset(), names.driver) || !take(h.DeviceOffset(), names.device) ||
        !take(h.OutputOffset(), names.port))
        return std::nullopt;
    return names;
}

std::string SetupFileName(uint32_t number)
{
    CStr200 name;
    base::AppendFolder(name, base::kFolderWork);
    char digits[16];
    // "%05u" pads but never cuts, so set-up 123456 gives "123456.KVP".
    std::snprintf(digits, sizeof digits, "%05u", number);
    return std::string(name.GetText()) + digits + ".KVP";
}

std::vector<uint8_t> SetupFileBytes(const SetupFile& setup)
{
    // Sized once: each part is a length word and its bytes.
    std::vector<uint8_t> out(8 + setup.devMode.size() + setup.devNames.size());
    uint8_t* at = out.data();
    for (const Block* part : {&setup.devMode, &setup.devNames}) {
        platform::StoreLE32(at, static_cast<uint32_t>(part->size()));
        at = std::copy(part->begin(), part->end(), at + 4);
    }
    return out;
}

SetupRead ParseSetupFile(const std::vector<uint8_t>& bytes, SetupFile& out)
{
    size_t at = 0;
    // The remaining byte count is checked before the length word and again before the block.
    // Because at never passes bytes.size(), the subtractions cannot wrap.
    auto block = [&](Block& to) {
        if (bytes.size() - at < 4)
            return false;
        const uint32_t n = platform::LoadLE32(bytes.data() + at);
        at += 4;
        if (n > kMaxBlock || n > bytes.size() - at)
            return false;
        to.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        return true;
    };
    SetupFile read;
    // Blocks are parsed into a local set-up, and bytes left over count as damage. out changes only
    // when everything passes.
    if (!block(read.devMode) || !block(read.devNames) || at != bytes.size())
        return SetupRead::Damaged;
    if (!IsValidDevMode(read.devMode) || !ReadDevNames(read.devNames))
        return SetupRead::Damaged;
    out = std::move(read);
    return SetupRead::Ok;
}

SetupRead ReadSetupFile(const std::string& path, SetupFile& out)
{
    const platform::FileHandle f = platform::CreateFile(path, platform::kFileRead, platform::kShareRead,
                                                        platform::kOpenExisting, platform::kFlagRegularOnly);
    // Missing means only that the open failed. Too large a file, a failed size query or a short
    // read all give Damaged, and an empty file reaches the parser, which reports Damaged.
    if (f == platform::kInvalidFileHandle)
        return SetupRead::Missing;
    uint64_t size = 0;
    std::vector<uint8_t> bytes;
    bool ok = platform::GetFileSize(f, &size) && size <= 2 * (kMaxBlock + 4);
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        uint32_t got = 0;
        ok = size == 0 || (platform::ReadFile(f, bytes.data(), static_cast<uint32_t>(size), &got) && got == size);
    }
    platform::CloseFile(f);
    if (!ok)
        return SetupRead::Damaged;
    return ParseSetupFile(bytes, out);
}

bool WriteSetupFile(const std::string& path, const SetupFile& setup)
{
    const std::vector<uint8_t> bytes = SetupFileBytes(setup);
    const std::string temp = path + ".tmp";
    const platform::FileHandle f =
        platform::CreateFile(temp, platform::kFileRead | platform::kFileWrite, platform::kShareNone,
                             platform::kCreateAlways, platform::kFlagRegularOnly);
    if (f == platform::kInvalidFileHandle)
        return false;
    uint32_t written = 0;
    // The temporary file is written and flushed and is always closed, even after a failed write.
    // Only then is it renamed over the target. On any failure it is deleted, so the old file
    // stays.
    bool ok = platform::WriteFile(f, bytes.data(), static_cast<uint32_t>(bytes.size()), &written) &&
              written == bytes.size() && platform::FlushFileBuffers(f);
    ok = platform::CloseFile(f) && ok;
    ok = ok && platform::MoveFile(temp, path, platform::kMoveReplaceExisting | platform::kMoveWriteThrough);
    if (!ok)
        platform::DeleteFile(temp);
    return ok;
}

}  // namespace printing
