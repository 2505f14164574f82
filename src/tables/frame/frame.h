// The frame of every table operation: the re-entry report when another table
// call is still running, DB_Aktiv set and the call level lowered for the
// operation's duration (both restored on every way out), and the window input
// held (ui/app/input_hold.h) so that a key or click delivered by a wait inside the
// call cannot start a second table call in the middle of this one.
#pragma once

#include <cstdint>

#include "base/callcode/callcode.h"
#include "base/callcode/guards.h"
#include "storage/blockfile/imageuse.h"
#include "storage/dictionary/catalogue.h"
#include "ui/app/input_hold.h"

namespace tables {

class CallFrame {
public:
    // name: the operation in the re-entry report; extra: appended to that report.
    CallFrame(const char* name, const CallCodeRec& ctx, const char* extra = nullptr);
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

private:
    ui::InputHold hold_;
    CByteSetObj active_;
    CLevelSetObj level_;
};

// A call frame with the table check: function 0 asks only for a defined current
// table, another number runs DB_PruefeTabelle; on success the current index is
// set on the table's file, and the table's data image, record-number table and
// current index image are taken for use for the operation (one guard for all of
// its accesses, storage/blockfile/imageuse.h).
class TableFrame : public CallFrame {
public:
    TableFrame(const char* name, int32_t function, int32_t slot, const CallCodeRec& ctx, const char* extra = nullptr);
    bool ok() const { return ok_; }
    static TabDef& T() { return Tab(storage::Dict().DBI_AktTabelle); }

private:
    bool ok_ = false;
    storage::TableImagesUse images_;
};

}  // namespace tables
