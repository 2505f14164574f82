// Message boxes of the window layer. A box is described by its text and caption
// (CP1252) and a type word with the Windows layout: the low 4 bits choose the
// buttons, bits 4-7 the icon, bits 8-11 the default button, and further bits the
// modality, foreground and topmost flags. The answer is the id of the button
// pressed, or 0 when no box could be shown.
//
// The box is shown by one process-wide back-end: the Qt back-end while an
// application object exists, else the standard-error back-end; tests install a
// scripted one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ui {

// Button sets (bits 0-3).
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_TYPEMASK = 0xF;

// Icons (bits 4-7).
inline constexpr uint32_t MB_ICONSTOP = 0x10;
inline constexpr uint32_t MB_ICONHAND = MB_ICONSTOP;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_ICONMASK = 0xF0;

// Default button (bits 8-11); a number beyond the set's buttons means the first.
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFMASK = 0xF00;

// Modality and placement.
inline constexpr uint32_t MB_APPLMODAL = 0x0000;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;
inline constexpr uint32_t MB_MODEMASK = 0x3000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The buttons of a type word, left to right, as their answers.
struct ButtonSet {
    int count = 0;
    int answers[3] = {0, 0, 0};
};

// The buttons of the type's set; nullopt for a set number that has no buttons
// defined (6..15), which no box can show.
std::optional<ButtonSet> ButtonsOf(uint32_t type);

// The answer of the type's default button (the first one when the default-button
// number lies beyond the set); 0 for an unknown set.
int DefaultAnswer(uint32_t type);

// The label (CP1252) a German system shows on the button of an answer; empty for
// an id that is no button.
std::string_view ButtonLabel(int answer);

struct BoxRequest {
    std::string_view text;                    // CP1252
    std::optional<std::string_view> caption;  // CP1252; none: the default caption
    uint32_t type = MB_OK;
};

// Caption of a box that has none of its own.
inline constexpr std::string_view kDefaultCaption = "Fehler";

class MessageBoxBackend {
public:
    virtual ~MessageBoxBackend() = default;
    // Shows the box and returns its answer, 0 when it could not be shown.
    virtual int Show(const BoxRequest& request) = 0;
    // Shows a notice (an OK box) without waiting for it to be answered: the
    // caller goes on while it is open. By default it is shown as Show does.
    virtual void ShowNotice(const BoxRequest& request) { Show(request); }
};

// Writes caption and text (as UTF-8) to standard error and answers the default
// button. Used when the process has no application object.
class StderrBoxBackend : public MessageBoxBackend {
public:
    int Show(const BoxRequest& request) override;
};

// A modal QMessageBox with German button labels. Escape and the close box
// answer Cancel, else No, else the single OK; a box with none of them (Abort,
// Retry, Ignore) stays open. Answers 0 without an application
// object, off the application's thread, and for an unknown button set.
class QtBoxBackend : public MessageBoxBackend {
public:
    int Show(const BoxRequest& request) override;
    // A box of its own that is not modal; it goes when it is answered.
    void ShowNotice(const BoxRequest& request) override;
};

// Installs a back-end for the whole process (nullptr: the default one) and
// returns the one installed before (nullptr when that was the default).
// The caller keeps ownership and uninstalls it before destroying it.
MessageBoxBackend* SetMessageBoxBackend(MessageBoxBackend* backend);

// The back-end a box goes to now: the installed one, else the Qt back-end when an
// application object exists, else the standard-error back-end.
MessageBoxBackend& ActiveMessageBoxBackend();

// Shows a box through the active back-end.
int ShowBox(const BoxRequest& request);
int ShowBox(std::string_view text, std::optional<std::string_view> caption, uint32_t type);
// Shows a notice through the active back-end without waiting for its answer.
void ShowNoticeBox(std::string_view text, std::optional<std::string_view> caption);

// The boxes a control raises of its own accord (what a field cannot take: a
// number beyond its range, a character code page 1252 lacks) go the way of every
// other message of the program. The program installs that way at start-up; until
// then, and in a program without one, such a box is shown through the active
// back-end with the default caption.
class ControlMessages {
public:
    virtual ~ControlMessages() = default;
    // Shows the box (CP1252 text, type word) and returns its answer.
    virtual int Show(std::string_view text, uint32_t type) = 0;
};

// Installs the way (nullptr: the default one) and returns the one installed
// before (nullptr when that was the default). The caller keeps ownership.
ControlMessages* SetControlMessages(ControlMessages* messages);

// Shows a control's box the installed way.
int ShowControlMessage(std::string_view text, uint32_t type);

// Installs a way for the life of the guard (tests), the earlier one after it.
class ScopedControlMessages {
public:
    explicit ScopedControlMessages(ControlMessages* messages) : previous_(SetControlMessages(messages)) {}
    ~ScopedControlMessages() { SetControlMessages(previous_); }
    ScopedControlMessages(const ScopedControlMessages&) = delete;
    ScopedControlMessages& operator=(const ScopedControlMessages&) = delete;

private:
    ControlMessages* previous_;
};

}  // namespace ui
