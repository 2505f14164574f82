// The scanner client: identifies the application to the data source manager
// (platform/devices/twain.h), lets the user select a source (a scanner), opens, enables,
// disables and closes it, hands it the window messages it needs while it is
// enabled, and runs the transfer loop in which a subclass decides for each image
// whether to take it, skip it or stop, and receives each image as a packed bitmap
// in a global memory block.
//
// States: unloaded -> loaded (a manager is there) -> manager open (with the parent
// window) -> source selected -> source open -> source enabled -> transfers ->
// source disabled -> source closed -> manager closed -> unloaded. The destructor
// unloads whatever is still open, in reverse order.
//
// Failures: every call to the manager leaves its return code (ReturnCode), and a
// failed one the condition code of the status asked right after it
// (ConditionCode). Calls while no manager is loaded fail with TWRC_FAILURE without
// calling anything; that is always the case on this host, where the manager
// library does not exist. Bounded waits: a transfer loop asks for the image
// information at most kMaxInfoTries times in a row and gives up (resetting the
// pending transfers) after kMaxIdleRounds rounds in a row in which the subclass
// neither took nor skipped an image; it ends when the source is no longer enabled.
// A received bitmap that is not whole (ui/paint/dib.h) is freed without reaching
// ImageReceived (RejectedImageCount).
//
// Tests construct the client with a manager of their own. User-interface thread
// only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/devices/twain.h"

class CTwain {
public:
    // Answers of ImageDecision.
    static constexpr int kTakeImage = 0;
    static constexpr int kSkipImage = 1;
    static constexpr int kStopTransfers = 2;

    static constexpr int kMaxInfoTries = 20;
    static constexpr int kMaxIdleRounds = 100;

    // Loads the host's manager (none on this host).
    CTwain();
    // Takes the given manager (null: not loaded).
    explicit CTwain(std::unique_ptr<platform::TwainSourceManager> manager);
    virtual ~CTwain();
    CTwain(const CTwain&) = delete;
    CTwain& operator=(const CTwain&) = delete;

    // Fills the application identity: version 3.5 (USA, "3.5"), protocol 1.8,
    // groups DG_CONTROL | DG_IMAGE, product family "Generic", product "Twain Test".
    virtual void SetIdentity();
    // The manager's selection dialog; answers whether a source is selected.
    virtual bool SelectSource();
    // Opens the given source (null: the selected one, else the default source).
    virtual bool OpenSource(const platform::TwIdentity* identity = nullptr);
    // For each image: kTakeImage, kSkipImage or kStopTransfers; other answers
    // ask again. The default takes every image.
    virtual int ImageDecision(const platform::TwImageInfo& info);
    // Disables the source's user interface; true when it was enabled and is not.
    virtual bool DisableSource();
    // Whether the source may close when it asks to; the default agrees.
    virtual bool CanCloseSource();
    // Receives a scanned image: a whole packed bitmap in the block, which is freed
    // after this returns (copy what is needed).
    virtual void ImageReceived(platform::GlobalHandle dib, const platform::TwImageInfo& info) = 0;

    // DSM_Entry with the return code kept; a code other than TWRC_SUCCESS is
    // followed by the status call. True for TWRC_SUCCESS.
    bool CallDSM(platform::TwIdentity* origin, platform::TwIdentity* destination, uint32_t dataGroup, uint16_t dataType,
                 uint16_t message, void* data);

    bool IsLoaded() const { return manager_ != nullptr; }
    bool IsManagerOpen() const { return IsLoaded() && managerOpen_; }
    bool IsSourceOpen() const { return IsManagerOpen() && sourceOpen_; }
    bool IsSourceEnabled() const { return IsSourceOpen() && sourceEnabled_; }
    bool IsSourceSelected() const { return sourceSelected_; }

    // The default source into the source identity; answers whether there is one.
    bool GetDefaultSource();
    // Disables and closes the open source.
    void CloseSource();
    // Closes the source and the manager.
    void CloseManager();
    // Closes everything and lets the manager go; false when none was loaded.
    bool Unload();

    // Opens the manager with the parent window (DAT_PARENT / MSG_OPENDSM).
    bool OpenManager(void* parentWindow);
    // Enables the open source (DAT_USERINTERFACE / MSG_ENABLEDS), with or without
    // its own user interface.
    bool EnableSource(bool showUI);

    // Hands a window message to the enabled source; a transfer-ready event runs the
    // transfer loop, a close request closes the source when CanCloseSource agrees.
    // Answers 0.
    int ProcessMessage(platform::WindowMessage message);

    uint16_t ReturnCode() const { return returnCode_; }
    uint16_t ConditionCode() const { return status_.ConditionCode(); }
    const platform::TwIdentity& AppIdentity() const { return appId_; }
    const platform::TwIdentity& SourceIdentity() const { return sourceId_; }
    int RejectedImageCount() const { return rejectedImages_; }

protected:
    void TransferLoop();
    // One native transfer; answers whether more images are pending.
    bool NativeTransfer(const platform::TwImageInfo& info);
    // MSG_ENDXFER; true when it succeeded and images are still pending.
    bool EndTransfer();
    void ResetTransfers();

    std::unique_ptr<platform::TwainSourceManager> manager_;  // the module and its entry point
    platform::TwIdentity appId_;
    platform::TwIdentity sourceId_;
    platform::TwStatus status_;
    uint16_t returnCode_ = platform::TWRC_SUCCESS;
    void* parentWindow_ = nullptr;
    bool sourceSelected_ = false;
    bool managerOpen_ = false;
    bool sourceOpen_ = false;
    bool sourceEnabled_ = false;
    int rejectedImages_ = 0;
};
