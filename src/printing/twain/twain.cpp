/*
 * Drives a TWAIN session through the source manager. Every manager call goes through CallDSM,
 * which keeps the return code and asks for the status after a failure. The open and close methods
 * set or clear managerOpen_, sourceOpen_ and sourceEnabled_ in order. Window messages reach the
 * enabled source through ProcessMessage, whose transfer-ready event runs TransferLoop. That loop
 * asks for image information, lets ImageDecision choose, and NativeTransfer passes whole packed
 * bitmaps to ImageReceived before it frees the block and ends the transfer.
 */
#include "printing/twain/twain.h"

#include <span>

#include "ui/paint/dib.h"

using namespace platform;

CTwain::CTwain() : CTwain(LoadTwainSourceManager()) {}

// The qualified call runs the base identity. During construction a subclass override could not run
// anyway.
CTwain::CTwain(std::unique_ptr<TwainSourceManager> manager) : manager_(std::move(manager)) { CTwain::SetIdentity(); }

CTwain::~CTwain() { Unload(); }

void CTwain::SetIdentity()
{
    appId_ = TwIdentity();
    appId_.SetId(0);
    appId_.SetVersion(3, 5, TWLG_USA, TWCY_USA);
    appId_.SetInfo("3.5");
    appId_.SetProtocol(1, 8);
    appId_.SetSupportedGroups(DG_CONTROL | DG_IMAGE);
    appId_.SetManufacturer("Korvandi");
    appId_.SetProductFamily("Generic");
    appId_.SetProductName("Twain Test");
}

bool CTwain::CallDSM(TwIdentity* origin, TwIdentity* destination, uint32_t dataGroup, uint16_t dataType,
                     uint16_t message, void* data)
{
    // Without a manager nothing is called and the code reads TWRC_FAILURE.
    if (!IsLoaded()) {
        returnCode_ = TWRC_FAILURE;
        return false;
    }
    returnCode_ = manager_->Entry(origin, destination, dataGroup, dataType, message, data);
    // The status call's own return code is not kept, so returnCode_ still holds the failing call's
    // code.
    if (returnCode_ != TWRC_SUCCESS) {
        status_ = TwStatus();
        manager_->Entry(origin, destination, DG_CONTROL, DAT_STATUS, MSG_GET, status_.bytes);
    }
    return returnCode_ == TWRC_SUCCESS;
}

bool CTwain::GetDefaultSource()
{
    // sourceSelected_ mirrors whether the manager filled sourceId_ with a default.
    sourceSelected_ = CallDSM(&appId_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETDEFAULT, sourceId_.bytes);
    return sourceSelected_;
}

bool CTwain::SelectSource()
{
    sourceId_ = TwIdentity();
    if (!sourceSelected_)
        GetDefaultSource();
    // When the dialog fails or is cancelled, the answer still reflects a default source found just
    // before.
    if (CallDSM(&appId_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, sourceId_.bytes))
        sourceSelected_ = true;
    return sourceSelected_;
}

bool CTwain::OpenSource(const TwIdentity* identity)
{
    if (identity != nullptr) {
        sourceId_ = *identity;
        sourceSelected_ = true;  // the given source is the one to open
    }
    // Without an open manager, nothing is opened and sourceOpen_ keeps its value.
    if (IsManagerOpen()) {
        if (!sourceSelected_)
            GetDefaultSource();
        sourceOpen_ = CallDSM(&appId_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, sourceId_.bytes);
    }
    return IsSourceOpen();
}

int CTwain::ImageDecision(const TwImageInfo&) { return kTakeImage; }

bool CTwain::DisableSource()
{
    if (!sourceEnabled_)
        return false;
    TwUserInterface ui;
    ui.hParent = parentWindow_;
    // When MSG_DISABLEDS fails, sourceEnabled_ stays true.
    if (!CallDSM(&appId_, &sourceId_, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui))
        return false;
    sourceEnabled_ = false;
    return true;
}

bool CTwain::CanCloseSource() { return true; }

void CTwain::CloseSource()
{
    if (!IsSourceOpen())
        return;
    // The result of MSG_CLOSEDS is ignored and the flags are cleared regardless.
    DisableSource();
    CallDSM(&appId_, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, sourceId_.bytes);
    sourceOpen_ = false;
    sourceEnabled_ = false;
}

void CTwain::CloseManager()
{
    if (!IsManagerOpen())
        return;
    // Closes in reverse order of opening; managerOpen_ is cleared even when MSG_CLOSEDSM fails.
    CloseSource();
    CallDSM(&appId_, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &parentWindow_);
    managerOpen_ = false;
}

bool CTwain::Unload()
{
    if (!IsLoaded())
        return false;
    CloseManager();
    // After the reset, IsLoaded is false and every further CallDSM fails without calling anything.
    manager_.reset();
    return true;
}

bool CTwain::OpenManager(void* parentWindow)
{
    // A second call keeps the first parent window.
    if (IsManagerOpen())
        return true;
    parentWindow_ = parentWindow;
    managerOpen_ = CallDSM(&appId_, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &parentWindow_);
    return IsManagerOpen();
}

bool CTwain::EnableSource(bool showUI)
{
    if (!IsSourceOpen())
        return false;
    if (sourceEnabled_)
        return true;
    TwUserInterface ui;
    ui.ShowUI = showUI ? 1 : 0;
    ui.hParent = parentWindow_;
    sourceEnabled_ = CallDSM(&appId_, &sourceId_, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    return sourceEnabled_;
}

int CTwain::ProcessMessage(WindowMessage message)
{
    if (!IsSourceEnabled())
        return 0;
    TwEvent event;
    event.pEvent = &message;
    event.TWMessage = MSG_NULL;
    CallDSM(&appId_, &sourceId_, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    // The message was not for the source; the answer is 0 either way.
    if (returnCode_ == TWRC_NOTDSEVENT)
        return 0;
    if (event.TWMessage == MSG_XFERREADY) {
        TransferLoop();
    } else if (event.TWMessage == MSG_CLOSEDSREQ) {
        if (CanCloseSource())
            CloseSource();
    }
    return 0;
}

void CTwain::ResetTransfers()
{
    TwPendingXfers pending;
    CallDSM(&appId_, &sourceId_, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, pending.bytes);
}

bool CTwain::EndTransfer()
{
    TwPendingXfers pending;
    // A nonzero count means more images wait; false ends the transfer loop.
    return CallDSM(&appId_, &sourceId_, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, pending.bytes) &&
           pending.Count() != 0;
}

void CTwain::TransferLoop()
{
    bool more = true;
    int idleRounds = 0;
    while (more) {
        TwImageInfo info;
        bool haveInfo = false;
        // Stops early when the source is no longer enabled, for example after a close inside a
        // transfer.
        for (int tries = 0; tries < kMaxInfoTries && IsSourceEnabled(); ++tries) {
            if (CallDSM(&appId_, &sourceId_, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, info.bytes)) {
                haveInfo = true;
                break;
            }
        }
        if (!haveInfo) {
            // The source gone, or no information however often asked: nothing is
            // left waiting.
            if (IsSourceOpen())
                ResetTransfers();
            return;
        }
        switch (ImageDecision(info)) {
            case kTakeImage:
                more = NativeTransfer(info);
                idleRounds = 0;
                break;
            case kSkipImage:
                more = EndTransfer();
                idleRounds = 0;
                break;
            case kStopTransfers:
                ResetTransfers();
                more = false;
                break;
            default:
                // Any other answer leaves the image pending and asks for its information again.
                // Only taking or skipping resets the count, so 100 such rounds in a row reset the
                // transfers.
                if (++idleRounds >= kMaxIdleRounds) {
                    ResetTransfers();
                    more = false;
                }
                break;
        }
    }
}

bool CTwain::NativeTransfer(const TwImageInfo& info)
{
    GlobalHandle dib = nullptr;
    CallDSM(&appId_, &sourceId_, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    // returnCode_ is read instead of the answer because TWRC_XFERDONE is not TWRC_SUCCESS, so
    // CallDSM answers false for a good transfer too.
    if (returnCode_ == TWRC_FAILURE) {
        GlobalFree(dib);
        ResetTransfers();
        return false;
    }
    if (returnCode_ == TWRC_XFERDONE) {
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
        ui::PackedDibLayout layout;
        // The bitmap is checked against the block's real size before the subclass sees it.
        const bool whole = bytes != nullptr && ui::CheckPackedDib(std::span(bytes, GlobalSize(dib)), layout);
        GlobalUnlock(dib);
        if (whole)
            ImageReceived(dib, info);
        else
            ++rejectedImages_;
    }
    // The block is freed here in every case, so ImageReceived must copy what it keeps.
    GlobalFree(dib);
    return EndTransfer();
}
