// The wait dialogs and the wait cursor that the storage layer shows while it
// waits for a file-region lock held by another workstation.
//
// The dialogs live above the storage layer, so it reaches them through one
// process-wide object that the dialog framework installs (and tests through
// ScopedStorageDialogServices). Until one is installed the defaults show nothing
// and are never cancelled: a wait then goes on until the lock is free or the
// caller's give-up mode ends it.
#pragma once

#include <cstdint>
#include <string>

namespace storage {

// The wait dialogs by their language-text numbers. Each shows "Die Datei:", the
// file name, "wird zur Zeit von einem anderen Benutzer verwendet." with its error
// code, "Bitte haben Sie etwas Geduld." and a button "Abbruch".
inline constexpr int kWaitDialogGuard = 32166;      // the guard byte (Fehlercode: 1)
inline constexpr int kWaitDialogShared = 32167;     // a shared slot (Fehlercode: 1)
inline constexpr int kWaitDialogExclusive = 32168;  // the exclusive range (Fehlercode: 3)
// The dialogs of the exchange with the database server: loading ("Daten werden
// geladen...") and sending ("Daten werden übertragen...") with a progress bar
// over the bytes, and the check of a table the server reported damaged (its
// text names the two stations).
inline constexpr int kProgressDialogLoading = 32180;
inline constexpr int kProgressDialogSending = 32179;
inline constexpr int kWaitDialogServerCheck = 32171;

class StorageDialogServices {
public:
    virtual ~StorageDialogServices() = default;

    // Turns the wait cursor on or off.
    virtual void WaitCursor(bool on);
    // Opens wait dialog `id` naming the file.
    virtual void OpenWaitDialog(int id, const std::string& fileName);
    // Processes the open dialog's messages; true when its cancel button was pressed.
    virtual bool WaitDialogCancelled();
    // Shows the two stations of the open server check (32171) on its lines 1390
    // and 1391: the computer and the user named in the server's answer, each as
    // number and name ("" leaves a line empty). Nothing when no dialog is open.
    virtual void SetWaitDialogStations(const std::string& computer, const std::string& user);
    // Closes the open dialog (nothing when none is open).
    virtual void CloseWaitDialog();
    // Opens progress dialog `id` with a bar over `total` bytes; its position
    // grows by AdvanceProgress; CloseProgressDialog closes it (nothing when none
    // is open).
    virtual void OpenProgressDialog(int id, uint32_t total);
    virtual void AdvanceProgress(uint32_t bytes);
    virtual void CloseProgressDialog();
};

// Installs the services (nullptr: the defaults) and returns the ones installed
// before (nullptr for the defaults). The caller keeps ownership.
StorageDialogServices* SetStorageDialogServices(StorageDialogServices* services);
StorageDialogServices& StorageDialogs();

class ScopedStorageDialogServices {
public:
    explicit ScopedStorageDialogServices(StorageDialogServices* services)
        : previous_(SetStorageDialogServices(services))
    {
    }
    ~ScopedStorageDialogServices() { SetStorageDialogServices(previous_); }
    ScopedStorageDialogServices(const ScopedStorageDialogServices&) = delete;
    ScopedStorageDialogServices& operator=(const ScopedStorageDialogServices&) = delete;

private:
    StorageDialogServices* previous_;
};

}  // namespace storage
