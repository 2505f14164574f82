// The windows the database engine shows while it waits or works: the wait
// dialogs of a file-region lock held by another workstation (32166-32168, with
// their Cancel button), the server check (32171), the transfer progress (32179
// sending, 32180 loading), the conversion progress of an old table (32181) and
// the dependency-check window of a delete (`CSpecialWaitDlg`, 32015). The engine
// reaches them only through its service interfaces; InstallFrameworkServices
// (dialogs/install/frameworkservices.h) puts these implementations in place.
//
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dialogs/mydialog.h"
#include "dialogs/wartendlg.h"
#include "storage/services/storagedialogs.h"
#include "tables/convert/umkopieren.h"
#include "tables/special/special.h"

namespace dialogs {

// The dependency-check window: 164 x 51 dialog units, no caption, one centred
// static text "#1495Überprüfe Abhängigkeiten..." (language text 1495).
inline constexpr int kDlgSpecialWait = 32015;
inline constexpr int kSpecialWaitText = 1000;

// Registers the description of dialog 32015 (an id already taken is left as it is).
void RegisterSpecialWaitTemplate();

// The texts of the lock-wait dialogs 32166 to 32168 for a file: "Die Datei:", the
// name, "wird zur Zeit von einem anderen Benutzer verwendet." with the error
// code (3 for the exclusive range, else 1) and "Bitte haben Sie etwas Geduld.".
std::string LockWaitText(int dialogId, const std::string& fileName);

// The storage layer's wait dialogs and wait cursor on CWartenDlg. One dialog of
// each kind is open at a time (a wait and a progress may be open together).
class StorageWaitDialogs : public storage::StorageDialogServices {
public:
    ~StorageWaitDialogs() override;

    // The framework's wait cursor (base/messages/message.h), counted so that
    // every "on" is matched by one "off".
    void WaitCursor(bool on) override;
    // Lock waits (32166-32168) show the file and the Cancel button "Abbruch";
    // the server check (32171) shows the table's file name.
    void OpenWaitDialog(int id, const std::string& fileName) override;
    // The server check's station lines 1390 and 1391.
    void SetWaitDialogStations(const std::string& computer, const std::string& user) override;
    // Pumps the dialog's messages; true once Cancel (Escape, close box) was pressed.
    bool WaitDialogCancelled() override;
    void CloseWaitDialog() override;
    void OpenProgressDialog(int id, uint32_t total) override;
    void AdvanceProgress(uint32_t bytes) override;
    void CloseProgressDialog() override;

    // The open dialogs, null when none.
    CWartenDlg* WaitDialog() const { return wait_.get(); }
    CWartenDlg* ProgressDialog() const { return progress_.get(); }

private:
    std::unique_ptr<CWartenDlg> wait_;
    std::unique_ptr<CWartenDlg> progress_;
    uint64_t progressPosition_ = 0;
    int cursorCount_ = 0;
};

// The conversion of an old table: the question stays the framework's box (the
// default), the progress is wait dialog 32181 with the table's title, a bar and
// the counter.
class ConversionDialogs : public tables::ConversionServices {
public:
    ~ConversionDialogs() override;
    void OpenProgress(int dialog, const std::string& title, uint32_t total) override;
    void SetProgress(uint32_t position) override;
    void CloseProgress() override;

    CWartenDlg* Dialog() const { return dialog_.get(); }

private:
    std::unique_ptr<CWartenDlg> dialog_;
};

}  // namespace dialogs

// The dependency-check window (dialog 32015): created modeless by the
// constructor, placed in the middle of the screen, on top and painted at once;
// the destructor closes it.
class CSpecialWaitDlg : public CMyDialog {
public:
    CSpecialWaitDlg();
    ~CSpecialWaitDlg() override;
    CSpecialWaitDlg(const CSpecialWaitDlg&) = delete;
    CSpecialWaitDlg& operator=(const CSpecialWaitDlg&) = delete;
};

namespace dialogs {

// The window and the wait cursor of the dependency check of a delete.
class SpecialWaitDialogs : public tables::SpecialWaitServices {
public:
    ~SpecialWaitDialogs() override;
    void ShowWaitWindow() override;
    void CloseWaitWindow() override;
    void WaitCursor(bool on) override;

    CSpecialWaitDlg* Window() const { return window_.get(); }

private:
    std::unique_ptr<CSpecialWaitDlg> window_;
    int cursorCount_ = 0;
};

}  // namespace dialogs
