// Data exchange between a dialog's controls and the values behind them. A
// dialog's DoDataExchange names each pair once; Dialog::UpdateData runs it in
// the load direction (values into controls) or the save direction (controls
// into values, checked). A check that fails in the save direction shows the
// message in a box, puts the focus on the control (an edit's text selected) and
// ends the exchange: nothing after it is read, and UpdateData answers false.
#pragma once

#include <string>
#include <string_view>

namespace ui {

class Dialog;

class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saving) : dialog_(dialog), saving_(saving) {}

    // true: controls into values; false: values into controls.
    bool Saving() const { return saving_; }
    // A check has failed; the remaining calls do nothing.
    bool Failed() const { return failed_; }

    // The text of a control; with maxLength > 0 a longer text fails the save.
    void Text(int id, std::string& value, int maxLength = 0);
    // A whole number in an edit, between min and max (inclusive) when saved; an
    // empty or malformed text fails the save.
    void Number(int id, int& value, int min, int max);
    // The state of a check box (0, 1, 2).
    void Check(int id, int& value);
    // The radio group starting at firstId: the index of the checked button, -1
    // when none is.
    void Radio(int firstId, int& index);

    // Fails the save on control `id`: shows `message`, focuses the control, ends
    // the exchange.
    void Fail(int id, std::string_view message);

private:
    Dialog& dialog_;
    bool saving_;
    bool failed_ = false;
};

}  // namespace ui
