// Shared pieces of the print server's tests: a server on a recording device
// with a known page (fonts measured by the recording model) and helpers that
// walk the document.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "printing/server/druckserver.h"
#include "ui/print/print_device.h"

namespace server_test {

// A4 portrait at 254 dpi: one device pixel is 0.1 mm, so logical units and
// pixels agree in the recordings.
inline ui::PageMetrics TenthMillimetrePage()
{
    ui::PageMetrics m;
    m.dpiX = m.dpiY = 254;
    m.pageWidth = m.printableWidth = 2100;
    m.pageHeight = m.printableHeight = 2970;
    return m;
}

struct Rig {
    Rig()
    {
        printing::ResetServerEinstellungen();
        auto surface = std::make_unique<ui::RecordingSurface>(TenthMillimetrePage());
        rec = surface.get();
        device = std::make_unique<ui::PrintDevice>(std::move(surface));
        device->SetTenthMillimetreYUp();
        for (auto& f : server.fonts_)
            f.height = -30;
        server.fonts_[9].height = -50;
        server.pens_[2].width = 5;
        server.lineHeight_ = 45;
        server.ComputeMetrics(2970, 2100, false);
        server.pDC_ = device.get();
    }
    MU_CDruckServer server;
    ui::RecordingSurface* rec = nullptr;
    std::unique_ptr<ui::PrintDevice> device;
};

inline std::vector<const LineRec*> Lines(const PageRec* page)
{
    std::vector<const LineRec*> out;
    for (const LineRec* l = page ? page->firstLine : nullptr; l; l = l->next)
        out.push_back(l);
    return out;
}

inline std::vector<std::string> Texts(const MU_CDruckServer& s, const LineRec* line)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < line->cellCount; ++i)
        out.emplace_back(s.GetString(line->cells[i].String()));
    return out;
}

}  // namespace server_test
