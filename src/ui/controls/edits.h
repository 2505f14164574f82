// Edits: single-line and multi-line (ES_MULTILINE, chosen by the description when
// the control is made, never switched later), and the rich edit, which holds
// plain text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/controls/control.h"

class QLineEdit;
class QTextDocument;
#include "ui/richtext/document.h"

namespace ui {

// What the edits share: the focus with EN_SETFOCUS and EN_KILLFOCUS, a limit of
// the text the user can enter, and a read-only state.
class EditBase : public Control {
public:
    using Control::Control;
    bool TakesFocus() const override { return true; }
    int FocusNotification(bool gained) const override;
    // A read-only or disabled edit is coloured as a static text.
    int ColorKind() const override { return IsReadOnly() || !IsEnabled() ? CTLCOLOR_STATIC : CTLCOLOR_EDIT; }
    // Longest text the user can enter, in characters (0: no limit).
    virtual void SetLimitText(int characters) = 0;
    int LimitText() const { return limit_; }
    // A read-only edit is drawn on the dialog's face, as the statics are, and
    // Tab passes it by; switching asks the dialog for its colours again.
    virtual void SetReadOnly(bool readOnly) = 0;
    virtual bool IsReadOnly() const = 0;

    // What the box says when a character without a code page 1252 form was
    // typed, pasted or dropped: such a character never enters an edit, and an
    // insertion that holds one is refused whole.
    static constexpr const char* kNoCp1252FormMessage =
        "Dieses Zeichen kann hier nicht eingegeben werden: das Feld nimmt nur Zeichen des "
        "westeuropäischen Zeichensatzes (Windows-1252).";

protected:
    void AdjustPalette(QPalette& palette) const override;
    // Keeps track of the part of a multi-line or rich edit's document that
    // changes insert since the last TakeInsertion (-1, -1: none).
    void NoteInsertions(QTextDocument* document);
    std::pair<int, int> TakeInsertion();
    // Beeps and, once the key is done with, says what the field takes.
    void RefuseCharsWithoutCp1252Form();
    // Shows the message after the key is handled (one at a time), as a refusal
    // (the exclamation icon) on the way of every message of the program
    // (ShowControlMessage); the focus comes back to the edit.
    void SayLater(const std::string& message);
    int limit_ = 0;

private:
    bool messagePending_ = false;
    int insertedFrom_ = -1;
    int insertedTo_ = -1;
};

class Edit : public EditBase {
public:
    using EditBase::EditBase;
    const char* ClassName() const override { return "EDIT"; }
    // The content; line breaks of a multi-line edit are CR LF both ways. Setting
    // the text reports EN_CHANGE as typing does.
    std::string Text() const override;
    bool SetText(std::string_view text) override;
    bool WantsReturn() const override;
    bool IsMultiLine() const { return (Style() & ES_MULTILINE) != 0; }

    // Of an insertion that would take it beyond the limit (pasted or dropped)
    // an edit takes what fits and beeps; a character typed beyond the limit is
    // refused with the beep. A single-line edit takes of an insertion the part
    // before its first line end.
    void SetLimitText(int characters) override;
    // Digits above `maxValue` are refused as they are typed or pasted, with a
    // beep and, when `message` is not empty, a box with it (after the key is
    // handled, as SayLater). Only for a single-line edit with ES_NUMBER.
    void SetNumberRange(uint64_t maxValue, std::string message);
    // What is typed, pasted or dropped is taken without the blanks around it (a
    // number edit always does so). Only for a single-line edit.
    void SetTrimInput(bool trim);
    // The owner's check of the text a change would give (code page 1252): a
    // change it refuses is not taken, with a beep. Only for a single-line edit.
    void SetInputCheck(std::function<bool(const std::string& text)> check);
    void SetReadOnly(bool readOnly) override;
    bool IsReadOnly() const override;
    // Selects characters start .. end (end -1: to the end; start -1: none).
    void SetSel(int start, int end);
    // The selection as start and end (end exclusive).
    std::pair<int, int> Sel() const;
    // Replaces the selection with text as if typed.
    void ReplaceSel(std::string_view text);

protected:
    void Wire() override;

private:
    std::string rangeMessage_;
};

// Gives a toolkit line edit that no Edit owns (the edit field of a combo box)
// the single-line edit's rule for what the user types, pastes or drops: an
// insertion ends at its first line end, and one that holds a character without
// a code page 1252 form is refused whole. `refused` is called for each change
// refused, with whether such a character was the reason.
void KeepOneLineRule(QLineEdit* edit, std::function<void(bool noCp1252Form)> refused);

// A rich edit: formatted text that streams in and out as RTF (code page 1252).
// The window text is its plain text with CR LF line breaks; setting it gives the
// text the default format. What the user types takes the format at the caret;
// pasted text comes in plain. Character positions count as in
// ui/richtext/document.h (a paragraph end is one character).
class RichEdit : public EditBase {
public:
    using EditBase::EditBase;
    const char* ClassName() const override { return "RichEdit20A"; }
    std::string Text() const override;
    bool SetText(std::string_view text) override;
    bool WantsReturn() const override { return true; }
    void SetReadOnly(bool readOnly) override;
    bool IsReadOnly() const override;
    void SetLimitText(int characters) override;

    // The content as RTF.
    std::string StreamOutRtf() const;
    // The content as plain text, paragraphs ended with CR LF but the last.
    std::string StreamOutText() const;
    // Replaces the content by RTF, or by plain text when the bytes do not begin
    // with "{\rtf". false when the RTF was damaged; what could be read is shown.
    // Reports EN_CHANGE once; the limit of the user's text does not apply.
    bool StreamInRtf(std::string_view bytes);

    // Selects characters start .. end (end -1: to the end; start -1: none, the
    // caret stays).
    void SetSel(int start, int end);
    std::pair<int, int> Sel() const;
    // The character format of the selection: of its first character, or of the
    // character before the caret when nothing is selected.
    richtext::CharFormat SelectionCharFormat() const;
    // Sets the format on the selected characters; without a selection it is the
    // format the next typed characters take.
    void SetSelectionCharFormat(const richtext::CharFormat& format);
    // The alignment of the paragraph the selection starts in, and setting it on
    // every paragraph the selection touches (the rest of the paragraph format
    // stays).
    richtext::Align ParagraphAlign() const;
    void SetParagraphAlign(richtext::Align align);

protected:
    void Wire() override;

private:
    bool streaming_ = false;
};

}  // namespace ui
