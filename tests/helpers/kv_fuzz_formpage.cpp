// Fuzz driver for form pages: each input is the data of a form, drawn by the
// form page's Draw on the recording device (form data bytes in,
// drawing calls out). A picture named "f.png" is found in the picture folder;
// document 1 of the file pool is a picture, every other one fails to fetch.
//
// Properties checked on every input; a broken one aborts:
//   - the walk ends (libFuzzer's timeout sees a walk that does not);
//   - the form's bytes are the input's after drawing;
//   - a second drawing of the same form makes exactly the calls of the first
//     (disabled elements drew nothing the first time either);
//   - every disabled element is a picture or file-pool picture that lies
//     inside the data;
//   - font 1 of the server is selected afterwards (forms of 64 bytes or more;
//     shorter ones print nothing).
// See fuzz_driver.h for the program's modes; scripts/fuzz.sh builds it for
// libFuzzer.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/services/apphooks_base.h"
#include "fuzz_driver.h"
#include "printing/server/form_support.h"
#include "printing/server/formdruck.h"
#include "ui/print/print_device.h"

namespace {

class Hooks : public base::AppHooks {
public:
    void GetBilderOrdner(CStr200& folder) override { folder.Assign(dir.c_str()); }
    std::string dir;
};

struct Rig {
    Rig()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("kv_fuzz_formpage_" + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(folder);
        images::ScopedImageBlockLimit limit(1 << 20);
        form_test::WritePicture((folder / "f.png").string(), 12, 6, kImageTypePNG);
        form_test::WritePicture((folder / "pool.bmp").string(), 6, 12, kImageTypeBMP);
        hooks.dir = folder.string();
        base::SetAppHooks(&hooks);
        printing::SetDateipoolFetch(&Fetch);
        ui::PageMetrics m;
        m.dpiX = m.dpiY = 254;
        m.pageWidth = m.printableWidth = 2100;
        m.pageHeight = m.printableHeight = 2970;
        auto surface = std::make_unique<ui::RecordingSurface>(m);
        rec = surface.get();
        device = std::make_unique<ui::PrintDevice>(std::move(surface));
        device->StartDoc("formular");
        device->StartPage();
        for (size_t i = 0; i < server.fonts_.size(); ++i)
            server.fonts_[i].height = -static_cast<int>(20 + i);
        server.pens_[2].width = 5;
        server.ComputeMetrics(2970, 2100, false);
        server.pDC_ = device.get();
        for (int i = 0; i < 3; ++i)
            server.NewPage(nullptr);
    }
    ~Rig()
    {
        base::SetAppHooks(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    static bool Fetch(uint32_t document, CStr200& path, uint64_t)
    {
        if (document != 1)
            return false;
        path.Assign((TheFolder() / "pool.bmp").string().c_str());
        return true;
    }
    static std::filesystem::path& TheFolder();
    std::vector<std::string> Draw(MU_FormularDatenForm& form)
    {
        rec->Clear();
        device->SetTenthMillimetreYUp();
        form.Draw(server);
        return rec->Calls();
    }
    std::filesystem::path folder;
    Hooks hooks;
    ui::RecordingSurface* rec = nullptr;
    std::unique_ptr<ui::PrintDevice> device;
    MU_CDruckServer server;
};

Rig& TheRig()
{
    static Rig rig;
    return rig;
}

std::filesystem::path& Rig::TheFolder() { return TheRig().folder; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Rig& rig = TheRig();
    images::ScopedImageBlockLimit limit(1 << 22);
    const std::vector<uint8_t> input(data, data + size);
    MU_FormularDatenForm form;
    KV_DRIVER_CHECK(form.Assign(input));
    const std::vector<std::string> first = rig.Draw(form);
    // A form that prints anything ends with font 1.
    if (size >= printing::kFormMinLength)
        KV_DRIVER_CHECK(rig.device->Font() == rig.server.fonts_[1]);
    const std::span<const uint8_t> after = form.Bytes();
    KV_DRIVER_CHECK(after.size() == input.size() && std::equal(after.begin(), after.end(), input.begin()));
    for (uint32_t offset : form.DisabledElements()) {
        KV_DRIVER_CHECK(offset + printing::kFormElementHead <= size);
        const uint8_t kind = data[offset + 5];
        KV_DRIVER_CHECK(kind == printing::kFormPicture || kind == printing::kFormPoolPicture);
    }
    KV_DRIVER_CHECK(rig.Draw(form) == first);
    rig.server.DropPictures();
    return 0;
}

namespace fuzz_driver {

std::vector<Bytes> StartInputs()
{
    using form_test::Body;
    std::vector<Bytes> out;
    // Every element kind.
    form_test::FormBytes all(2);
    all.Add(0, 0, 0, 150, form_test::FontBody(-40, 700, "Serif", 0x0000FF, true));
    all.Add(200, 2500, 1, 150, form_test::TextBody(0, 2, 0, "Rechnung"));
    all.Add(200, 2400, 1, 3, form_test::TextBody(6, 0, 0, "Kunde"));
    all.Add(900, 2400, 1, 0, form_test::TextBody(0, 2 | 4, 40, "12.345,67"));
    all.Add(900, 2300, 1, 0, form_test::TextBody(2, 1 | 8, 0, "Seite # von"));
    all.Add(200, 2300, 2, 150, Body().U8(0).I16(600).Text("Ein Block\tmit Worten, der umbricht"));
    all.Add(200, 2000, 3, 0, Body().U8(3).I16(1800).I16(2000));
    all.Add(200, 1900, 4, 0, form_test::PictureBody(0, 0, 300, 0, "f.png"));
    all.Add(600, 1900, 4, 0, form_test::PictureBody(5, 2, 300, 300, "f.png"));
    all.Add(900, 1900, 4, 0, form_test::PictureBody(1, 0, 0, 0, "fehlt.png"));
    all.Add(200, 1500, 5, 0, Body().U8(0).I32(25).I32(100).I32(0).U8(1).Text("AB12"));
    all.Add(600, 1500, 5, 0, Body().U8(2).I32(33).I32(100).I32(0).U8(2).Text("4006381333931"));
    all.Add(800, 1500, 5, 0, Body().U8(0).I32(50).I32(0).I32(0).U8(4).Text("a b"));
    all.Add(200, 1200, 6, 0, Body().I16(0).I16(0).I16(1800).I16(500).Text("{\\rtf1\\ansi {\\b Reich}text\\par zwei}"));
    all.Add(200, 1200, 6, 0, Body().I16(4).I16(0).I16(1800).I16(500).Text("{\\rtf1\\ansi Reichtext}"));
    all.Add(0, 0, 7, 0, {});
    all.Add(1200, 1900, 8, 0, form_test::PoolPictureBody(0, 0, 0, 400, 1));
    all.Add(1200, 1900, 8, 0, form_test::PoolPictureBody(3, 2, 200, 400, 2));
    out.push_back(all.Bytes());
    // A zero length, a short element and one past the end.
    form_test::FormBytes bounds;
    bounds.Add(100, 1000, 1, 0, form_test::TextBody(0, 2, 0, "davor"));
    bounds.Add(100, 900, 1, 0, form_test::TextBody(0, 0, 0, "X"), 0);
    out.push_back(bounds.Bytes());
    form_test::FormBytes past;
    past.Add(100, 1000, 3, 0, Body().U8(1).I16(5).I16(5));
    past.Add(100, 900, 1, 0, form_test::TextBody(0, 2, 0, "zu lang"), 60);
    out.push_back(past.Bytes());
    out.push_back(form_test::FormBytes().Bytes());
    out.push_back(Bytes(63, 0));
    return out;
}

}  // namespace fuzz_driver
