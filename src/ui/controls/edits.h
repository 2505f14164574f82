// Edits: single-line and multi-line (ES_MULTILINE, chosen by the description when
// the control is made, never switched later), and the rich edit, which holds
// plain text.
#pragma once

#include <string>
#include <string_view>

#include "ui/controls/control.h"

namespace ui {

class Edit : public Control {
public:
    using Control::Control;
    // The content; line breaks of a multi-line edit are CR LF both ways. Setting
    // the text reports EN_CHANGE as typing does.
    std::string Text() const override;
    bool SetText(std::string_view text) override;
    bool TakesFocus() const override { return true; }
    int FocusNotification(bool gained) const override;
    bool WantsReturn() const override;
    bool IsMultiLine() const { return (Style() & ES_MULTILINE) != 0; }

    // Longest text the user can enter, in characters (0: no limit).
    void SetLimitText(int characters);
    int LimitText() const { return limit_; }
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;
    // Selects characters start .. end (end -1: to the end; start -1: none).
    void SetSel(int start, int end);
    // The selection as start and end (end exclusive).
    std::pair<int, int> Sel() const;
    // Replaces the selection with text as if typed.
    void ReplaceSel(std::string_view text);

protected:
    void Wire() override;

private:
    int limit_ = 0;
};

// A rich edit. It holds plain text until rich text is read and written; the
// window text is that plain text with CR LF line breaks.
class RichEdit : public Control {
public:
    using Control::Control;
    std::string Text() const override;
    bool SetText(std::string_view text) override;
    bool TakesFocus() const override { return true; }
    int FocusNotification(bool gained) const override;
    bool WantsReturn() const override { return true; }
    void SetReadOnly(bool readOnly);
    bool IsReadOnly() const;
    void SetLimitText(int characters);

protected:
    void Wire() override;

private:
    int limit_ = 0;
};

}  // namespace ui
