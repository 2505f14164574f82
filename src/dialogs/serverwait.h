// The server client's wait dialog on the framework's wait dialog: template 32169
// without logo, progress bar or counter, text controls 40644 and 40645, and the
// Cancel button that the client offers after a long wait.
//
// The server client reaches it only through its WaitDisplay interface;
// InstallServerWaitDialog puts this one in place of the default that shows
// nothing. Waits nest (a reconnect inside a wait for an answer opens its own
// dialog), so the dialogs opened form a stack and every call works on the
// newest one.
//
// User-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "dialogs/wartendlg.h"
#include "serverclient/channel/clientsocket.h"

class ServerWarteDialog : public serverclient::WaitDisplay {
public:
    ServerWarteDialog() = default;
    ~ServerWarteDialog() override;
    ServerWarteDialog(const ServerWarteDialog&) = delete;
    ServerWarteDialog& operator=(const ServerWarteDialog&) = delete;

    bool Open(const char* line1, const char* line2) override;
    void ShowCancel() override;
    bool CancelPressed() override;
    void ResetCancel() override;
    void Close() override;

    // The newest open dialog, null when none.
    CWartenDlg* Dialog() const;
    int Offen() const { return int(dialogs_.size()); }

private:
    std::vector<std::unique_ptr<CWartenDlg>> dialogs_;
};

// Registers the wait-dialog descriptions when missing and installs the one
// adapter of the process as the server client's wait dialog; returns it.
ServerWarteDialog& InstallServerWaitDialog();
// Puts the server client's default (no dialog) back; open dialogs are closed.
void UninstallServerWaitDialog();
