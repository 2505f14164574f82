// What a test of mask dialogs runs in: the memory manager, an empty catalogue
// with room for 20 tables and 200 fields, the mask and open-table state reset,
// the framework's dialog descriptions registered and the boxes answered OK with
// their texts kept; Run works the dialogs a call shows. The end resets the mask state and the catalogue again and
// frees the string buffers; a test's own fixture, derived from it, tears down
// its own state first.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory/memmanager_fixture.h"
#include "base/memory/stringpool.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/templates/dialogtemplates.h"
#include "storage/dictionary/catalogue.h"
#include "support/dialog_steps.h"
#include "tables/open/open.h"
#include "ui/app/application.h"
#include "ui/boxes/message_box.h"

namespace kvtest {

class MaskTestEnv : public memtest::MemFixture {
protected:
    // A test program without an application of its own has the fixture make one
    // first and end it last.
    enum class Application { kProgramHasOne, kMakeOne };

    explicit MaskTestEnv(Application application = Application::kProgramHasOne)
        : MemFixture(memtest::GrowingArena(64 << 20, 4 << 20, 1 << 20))
    {
        if (application == Application::kMakeOne)
            app_ = std::make_unique<ui::Application>(argc_, argv_);
        storage::ResetCatalogue();
        DBI_TabZahl = 20;
        DBI_FeldZahl = 200;
        dialogs::ResetMaskGlobals();
        tables::ResetOpenState();
        dialogs::RegisterFrameworkDialogTemplates();
        previous_ = ui::SetMessageBoxBackend(&boxes_);
    }
    ~MaskTestEnv() override
    {
        ui::SetMessageBoxBackend(previous_);
        dialogs::ResetMaskGlobals();
        storage::ResetCatalogue();
        DBI_StringBufferFreeAll();
        app_.reset();
    }

    // Runs `call`, which shows modal mask dialogs, while the user works them: step
    // i works the i-th dialog once it is open. A dialog still open after its step
    // is a fault and is closed, so that a test cannot hang; so is a step whose
    // dialog never comes. The masks' tables must be gone afterwards.
    template <class Call>
    auto Run(std::vector<std::function<void()>> steps, Call call)
    {
        DialogSteps::Start(std::move(steps));
        auto result = call();
        EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 0) << "the table stays defined";
        return result;
    }

    OkBoxes boxes_;

private:
    int argc_ = 1;
    char name_[10] = "test_mask";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<ui::Application> app_;
    ui::MessageBoxBackend* previous_ = nullptr;
};

}  // namespace kvtest
