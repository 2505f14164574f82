// Fuzz driver for raw printer data: each input's first byte picks the way
// (translated escapes, or conversion mode 0, 1 or 2), the rest is the text
// handed to the print server's SendRaw; the same bytes also become a page of
// raw-text address labels (lines split at LF, eight to a label, the second
// byte as the label height).
//
// Properties checked on every input; a broken one aborts:
//   - what reaches the printer is exactly what the conversion answers;
//   - escapes never lengthen a text, a text without '^' and '\' passes as it
//     is, and every byte written as "\XX" comes back as that byte;
//   - the conversions keep the length; mode 2 changes only the seven German
//     characters, mode 1 only bytes from 0x80, each back to itself through the
//     reverse table where it has a place;
//   - the raw text of the labels stays within its 20,000 characters.
// See fuzz_driver.h for the program's modes; scripts/fuzz.sh builds it for
// libFuzzer.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/cp850.h"
#include "fuzz_driver.h"
#include "printing/druck/druck.h"
#include "printing/server/druckserver.h"
#include "ui/print/print_device.h"

namespace {

std::string Hex(std::string_view bytes)
{
    std::string line = "raw";
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, " %02X", c);
        line += buf;
    }
    return line;
}

struct Rig {
    Rig()
    {
        ui::PageMetrics m;
        m.dpiX = m.dpiY = 254;
        m.pageWidth = m.printableWidth = 2100;
        m.pageHeight = m.printableHeight = 2970;
        auto surface = std::make_unique<ui::RecordingSurface>(m);
        rec = surface.get();
        device = std::make_unique<ui::PrintDevice>(std::move(surface));
        device->StartDoc("raw");
        g_EtikettDruckDaten = &labels;
    }
    ui::RecordingSurface* rec;
    std::unique_ptr<ui::PrintDevice> device;
    EtikettDruckDaten labels{};
    MU_CDruckServer server;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Rig& rig = TheRig();
    const uint8_t way = data[0] % 4;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    rig.labels.SetConversionMode(static_cast<uint8_t>(way == 0 ? 0 : way - 1));
    const std::string expected =
        way == 0 ? printing::TranslateRawEscapes(text) : printing::ConvertRawText(text, rig.labels.ConversionMode());
    rig.rec->Clear();
    rig.server.SendRaw(text, *rig.device, way == 0);
    if (!expected.empty()) {
        KV_DRIVER_CHECK(rig.rec->Calls().size() == (expected.size() + 65534) / 65535);
        if (expected.size() <= 65535)
            KV_DRIVER_CHECK(rig.rec->Calls()[0] == Hex(expected));
    }

    if (way == 0) {
        KV_DRIVER_CHECK(expected.size() <= text.size());
        if (text.find_first_of("^\\") == std::string::npos)
            KV_DRIVER_CHECK(expected == text);
        std::string escaped;
        static const char kHex[] = "0123456789ABCDEF";
        for (unsigned char c : text) {
            escaped += '\\';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
        KV_DRIVER_CHECK(printing::TranslateRawEscapes(escaped) == text);
    } else {
        KV_DRIVER_CHECK(expected.size() == text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            const auto in = static_cast<uint8_t>(text[i]), out = static_cast<uint8_t>(expected[i]);
            if (rig.labels.ConversionMode() == 2) {
                const bool german =
                    in == 0xC4 || in == 0xD6 || in == 0xDC || in == 0xDF || in == 0xE4 || in == 0xF6 || in == 0xFC;
                KV_DRIVER_CHECK(german ? out < 0x80 : out == in);
            } else if (rig.labels.ConversionMode() == 1) {
                if (in < 0x80)
                    KV_DRIVER_CHECK(out == in);
                else if (out != '?')
                    KV_DRIVER_CHECK(base::Cp850ToWindows(out) == in);
            } else {
                KV_DRIVER_CHECK(out == in);
            }
        }
    }

    // The same bytes as raw-text address labels.
    MU_CDruckServer server;
    PageRec* page = server.NewPage(nullptr);
    page->kind = 1011;
    auto* labels = new MU_AddressLabels;
    labels->height = size > 1 ? static_cast<int8_t>(data[1]) * 1000 : 0;
    labels->count = static_cast<int32_t>(size) - 100;
    labels->initSequence = text.substr(0, 200);
    size_t at = 0;
    int line = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (line % 8 == 0)
            labels->labels.emplace_back();
        labels->labels.back().lines[line % 8] = text.substr(at, std::min<size_t>(end - at, 200));
        ++line;
        at = end + 1;
    }
    page->data = labels;
    CPrintInfo info;
    rig.rec->Clear();
    rig.device->StartPage();
    rig.device->SetTenthMillimetreYUp();
    server.SelectPage(1);
    info.nCurPage_ = 1;
    KV_DRIVER_CHECK(!server.PrintPage(*rig.device, info));
    rig.device->EndPage();
    for (const std::string& call : rig.rec->Calls())
        if (call.rfind("raw", 0) == 0)
            KV_DRIVER_CHECK((call.size() - 3) / 3 <= printing::kRawLabelTextMax);
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    auto bytes = [](uint8_t way, const std::string& s) {
        Bytes b{way};
        b.insert(b.end(), s.begin(), s.end());
        return b;
    };
    return {
        bytes(0, "^E\\1B\\41\\X\\"),
        bytes(0, "^@\\0D\\0A\\G\\"),
        bytes(1, "Herr\nMax M\xFCller\nWeg 1\n\n12345 Ort\n"),
        bytes(2,
              "\xC4\xE9\x80 Stra\xDF"
              "e\n\xA0\xFF"),
        bytes(3, "\xC4\xD6\xDC\xDF\xE4\xF6\xFC [x]"),
        Bytes{},
    };
}

}  // namespace fuzz_driver
