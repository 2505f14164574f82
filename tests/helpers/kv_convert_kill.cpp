// Child program of the conversion tests: the table "Kunde" of DIR
// (tests/tables/convert/convert_tables.h) on a memory manager of its own that
// is large enough for tens of thousands of records.
//
//   kv_convert_kill fill DIR COUNT   makes the version-1 table with COUNT records
//   kv_convert_kill convert DIR      opens it in its version-2 layout, which
//                                    converts a version-1 file (agreeing)
//   kv_convert_kill check DIR COUNT  the same, then compares every record with
//                                    its version-2 values: "checked old" or
//                                    "checked new" (whether it converted now)
//
// Prints "converting" before the open of a conversion and "done" at the end;
// the progress dialog's calls as "progress open DIALOG TITLE TOTAL", "progress
// positions N STEP" (how many positions and the step between the first two) and
// "progress close"; what the real dialog showed as "shown ID TEXT RANGE visible",
// "shown bar at POS, counter A of B" and "shown closed". Exit code 0 when it worked, 1 when not.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/memory/memmanager.h"
#include "base/startup/startup.h"
#include "dialogs/enginedialogs.h"
#include "helpers/stderr_boxes.h"
#include "storage/access/accessstate.h"
#include "storage/dictionary/catalogue.h"
#include "storage/indexmodule/indexmodule.h"
#include "storage/indextransaction/indextransaction.h"
#include "storage/records/recordstate.h"
#include "tables/convert/convert_tables.h"
#include "tables/convert/umkopieren.h"
#include "tables/open/open.h"
#include "tables/structure/anker.h"
#include "ui/app/application.h"
#include "ui/boxes/message_box.h"
#include "ui/controls/pages.h"

namespace {

// The conversion's real windows (the progress dialog 32181), agreeing to the
// question; what the window shows is printed as "shown ..." lines.
class Agree : public dialogs::ConversionDialogs {
public:
    bool Ask(const std::string&) override
    {
        ++asked;
        return true;
    }
    int asked = 0;
    void OpenProgress(int dialog, const std::string& title, uint32_t total) override
    {
        dialogs::ConversionDialogs::OpenProgress(dialog, title, total);
        std::printf("progress open %d %s %u\n", dialog, title.c_str(), total);
        if (CWartenDlg* shown = Dialog())
            std::printf("shown %d %s %d %s\n", shown->TemplateId(), shown->GetItemText(dialogs::kWaitTextLine).c_str(),
                        shown->Item<ui::ProgressBar>(dialogs::kWaitProgressBar)->RangeHigh(),
                        shown->IsVisible() ? "visible" : "hidden");
    }
    void SetProgress(uint32_t position) override
    {
        dialogs::ConversionDialogs::SetProgress(position);
        positions.push_back(position);
    }
    void CloseProgress() override
    {
        if (CWartenDlg* shown = Dialog())
            std::printf("shown bar at %d, counter %s of %s\n",
                        shown->Item<ui::ProgressBar>(dialogs::kWaitProgressBar)->Pos(),
                        shown->GetItemText(dialogs::kWaitCounterPosition).c_str(),
                        shown->GetItemText(dialogs::kWaitCounterTotal).c_str());
        dialogs::ConversionDialogs::CloseProgress();
        std::printf("shown %s\n", Dialog() == nullptr ? "closed" : "still open");
        std::printf("progress positions %zu %u\n", positions.size(),
                    positions.size() > 1 ? positions[1] - positions[0] : 0u);
        std::printf("progress close\n");
    }
    std::vector<uint32_t> positions;
};

const CallCodeRec kCtx = CallCodeRec::CallCodeRec_CodeOnly(32999);

int Open(std::vector<uint8_t>& record, const std::string& dir)
{
    return DB_Open(record.data(), uint32_t(record.size()), 0, 0, 0, dir.c_str(), 1, 0, 1, 0, 0, 0, kCtx);
}

void Close()
{
    storage::Dict().DBI_AktTabelle = uint16_t(storage::Dict().DBI_AnzahlTabellen - 1);
    DB_Close(kCtx);
}

}  // namespace

int Run(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const std::string dir = argv[2];
    base::MemLimits limits;
    limits.reserved = 1u << 30;
    limits.defaultFirstCommit = limits.minSize = 256u << 20;
    limits.reserveStep = limits.commitStep = 4096;
    // Alive to the end: the engine's buffers are given up at exit.
    base::ScopedMemManager* mm = new base::ScopedMemManager(limits);
    (*mm)->SetPageFileFolder(dir.c_str());
    static kvhelper::StderrBoxes boxes(ui::IDOK);
    ui::SetMessageBoxBackend(&boxes);
    AllocDBIBuffers();
    storage::ResetCatalogue();
    DBI_TabZahl = 16;
    DBI_FeldZahl = 4000;
    static Agree agree;
    tables::SetConversionServices(&agree);
    tables::InstallStructureCheck();

    if (mode == "fill" && argc == 4) {
        const uint32_t count = uint32_t(std::atol(argv[3]));
        std::vector<uint8_t> record(converttest::kSizeV1, 0);
        converttest::DefineV1();
        if (Open(record, dir) != tables::kOpenDone)
            return 1;
        BDatei& file = storage::LastDefinedTable()->file;
        // One transaction writes the files once, not once per record.
        if (SetWriteZugriff(file, nullptr, 6, 0, kCtx) != 1 || !Index_TransaktionsAnfang(file, kCtx))
            return 1;
        for (uint32_t i = 0; i < count; ++i) {
            const std::vector<uint8_t> r = converttest::RecordV1(i);
            if (Index_Create(file, r.data(), uint32_t(r.size()), nullptr, false, kCtx) != 1)
                return 1;
        }
        if (!Index_Transaktionsende(file, true, kCtx))
            return 1;
        ZugriffFreigabe(kCtx, file);
        Close();
        std::printf("done\n");
        return 0;
    }
    if (mode == "check" && argc == 4) {
        const uint32_t count = uint32_t(std::atol(argv[3]));
        std::vector<uint8_t> record(converttest::kSizeV2, 0);
        converttest::DefineV2();
        if (Open(record, dir) != tables::kOpenDone)
            return 1;
        storage::TableRecordSource source(storage::LastDefinedTable()->file, kCtx);
        std::vector<bool> seen(count, false);
        uint32_t found = 0;
        for (uint32_t k = 1; k <= source.Count(); ++k) {
            const uint32_t number = source.NumberAt(k);
            if (number < 10)
                continue;
            std::vector<uint8_t> r(converttest::kSizeV2, 0);
            uint32_t length = 0;
            if (source.Read(number, r.data(), uint32_t(r.size()), length) != 1)
                return 1;
            const uint32_t i = uint32_t(std::atol(reinterpret_cast<const char*>(r.data()) + 1));
            if (i >= count || seen[i] || r != converttest::RecordV2(i)) {
                std::printf("record %u wrong\n", number);
                return 1;
            }
            seen[i] = true;
            ++found;
        }
        Close();
        if (found != count) {
            std::printf("%u of %u records\n", found, count);
            return 1;
        }
        std::printf("checked %s\n", agree.asked ? "old" : "new");
        return 0;
    }
    if (mode == "convert") {
        std::vector<uint8_t> record(converttest::kSizeV2, 0);
        converttest::DefineV2();
        std::printf("converting\n");
        std::fflush(stdout);
        if (Open(record, dir) != tables::kOpenDone)
            return 1;
        Close();
        std::printf("done\n");
        return 0;
    }
    return 2;
}

int main(int argc, char** argv)
{
    // The progress dialog is a real window, offscreen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    ui::Application app(qtArgc, argv);
    const int code = Run(argc, argv);
    std::fflush(stdout);
    // No exit handlers: the memory manager and the engine's buffers go with
    // the process.
    std::_Exit(code);
}
