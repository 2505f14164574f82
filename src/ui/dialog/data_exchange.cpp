/*
 * Moves values between a dialog's controls and the caller's variables, in one direction per
 * exchange. Every method returns at once once `failed_` is set, so the first failed check ends the
 * pass. In the save direction, text and numbers are checked, and `Fail` reports the problem on the
 * offending control. `UpdateData` builds one exchange per call and runs `DoDataExchange` through
 * it.
 */
#include "ui/dialog/data_exchange.h"

#include <charconv>
#include <string>

#include "ui/boxes/message_box.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/dialog/dialog.h"

namespace ui {

namespace {

// Trims spaces and drops one leading '+', then requires `from_chars` to consume the rest. " +42 "
// gives 42; "", "42x" and values out of int range answer false.
bool ParseNumber(std::string_view text, int& out)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

void DataExchange::Text(int id, std::string& value, int maxLength)
{
    if (failed_)
        return;
    if (!saving_) {
        dialog_.SetItemText(id, value);
        return;
    }
    std::string text = dialog_.GetItemText(id);
    // Length counts bytes, and CP1252 text has one byte per character.
    if (maxLength > 0 && static_cast<int>(text.size()) > maxLength) {
        Fail(id, "Bitte geben Sie höchstens " + std::to_string(maxLength) + " Zeichen ein.");
        return;
    }
    value = std::move(text);
}

void DataExchange::Number(int id, int& value, int min, int max)
{
    if (failed_)
        return;
    if (!saving_) {
        dialog_.SetItemText(id, std::to_string(value));
        return;
    }
    int read = 0;
    if (!ParseNumber(dialog_.GetItemText(id), read)) {
        Fail(id, "Bitte geben Sie eine ganze Zahl ein.");
        return;
    }
    // The bounds are inclusive: with min 1 and max 10, "0" fails and `value` keeps its old
    // content.
    if (read < min || read > max) {
        Fail(id, "Bitte geben Sie eine Zahl zwischen " + std::to_string(min) + " und " + std::to_string(max) + " ein.");
        return;
    }
    value = read;
}

void DataExchange::Check(int id, int& value)
{
    if (failed_)
        return;
    if (saving_)
        value = dialog_.GetCheck(id);
    else
        dialog_.SetCheck(id, value);
}

void DataExchange::Radio(int firstId, int& index)
{
    if (failed_)
        return;
    const std::vector<int> ids = dialog_.ItemIds();
    auto* first = dialog_.Item<RadioButton>(firstId);
    if (first == nullptr)
        return;
    // `n` counts every button of first's group in dialog order, and not only those from `firstId`
    // on. When several are checked, the last one wins.
    int n = 0;
    if (saving_)
        index = -1;
    for (int id : ids) {
        auto* radio = dialog_.Item<RadioButton>(id);
        if (radio == nullptr || radio->Group() != first->Group())
            continue;
        if (saving_) {
            if (radio->Check() == BST_CHECKED)
                index = n;
        } else {
            radio->SetCheck(n == index ? BST_CHECKED : BST_UNCHECKED);
        }
        ++n;
    }
}

void DataExchange::Fail(int id, std::string_view message)
{
    if (failed_)
        return;
    // Set before the box is shown, so that calls made while it is open do nothing.
    failed_ = true;
    ShowBox(message, std::nullopt, MB_OK | MB_ICONEXCLAMATION);
    dialog_.SetFocusTo(id);
    if (auto* edit = dialog_.Item<Edit>(id))
        edit->SetSel(0, -1);
}

bool Dialog::UpdateData(bool save)
{
    DataExchange exchange(*this, save);
    DoDataExchange(exchange);
    // Colours are applied only after a load pass, and only when the window exists.
    if (!save && IsWindow())
        ApplyControlColors();
    return !exchange.Failed();
}

}  // namespace ui
