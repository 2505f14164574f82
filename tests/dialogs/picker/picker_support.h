// What the date-picker tests share: dates, the calendar's cell grid and mouse,
// and a fixture with the picker's texts, today fixed at 15 June 2026 and boxes
// collected instead of shown.
#pragma once

#include <QApplication>
#include <QMouseEvent>

#include <string>

#include "base/format/date.h"
#include "base/language/language.h"
#include "dialogs/picker/datepicker.h"
#include "support/mask_env.h"
#include "support/mask_typing.h"

namespace pickertest {

inline PackedDate D(int d, int m, int y) { return PackedDate(uint8_t(d), uint8_t(m), int16_t(y)); }
inline std::string Str(const PackedDate& d) { return d.IsEmpty() ? "-" : std::string(PackedDate::ToText(3, d)); }

inline constexpr int kGrid = 51;  // first day column of a month
inline constexpr int kTop = 81;   // first week row
inline constexpr int kCell = 38;
inline constexpr int kMonth = 317;

// The calendar: the visible window of id 100 in the open modal window.
inline QWidget* Calendar()
{
    QWidget* window = QApplication::activeModalWidget();
    if (!window)
        return nullptr;
    for (QWidget* c : window->findChildren<QWidget*>()) {
        const QVariant v = c->property("kvControlId");
        if (v.isValid() && v.toInt() == dialogs::kPickerCalendar && c->isVisible())
            return c;
    }
    return nullptr;
}

inline void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget* c = Calendar();
    ASSERT_NE(c, nullptr);
    const QPointF at(x, y);
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent e(type, at, c->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(c, &e);
    QApplication::processEvents();
}

// A click on the cell of month block `month` (0 or 1), row and column.
inline void ClickCell(int month, int row, int col, Qt::MouseButton button = Qt::LeftButton)
{
    const int x = month * kMonth + kGrid + col * kCell + 5;
    const int y = kTop + row * kCell + 5;
    Mouse(QEvent::MouseButtonPress, x, y, button);
    Mouse(QEvent::MouseButtonRelease, x, y, button);
}

inline void DoubleClickCell(int month, int row, int col)
{
    const int x = month * kMonth + kGrid + col * kCell + 5;
    const int y = kTop + row * kCell + 5;
    ClickCell(month, row, col);
    Mouse(QEvent::MouseButtonDblClick, x, y);
    Mouse(QEvent::MouseButtonRelease, x, y);
}

// The catalogue and mask globals reset, the framework's dialogs registered,
// the month, weekday and weekday-head texts in the pool.
class PickerFixture : public kvtest::MaskTestEnv {
protected:
    PickerFixture()
    {
        dialogs::InstallDatePicker();
        base::SetTodayOverride(D(15, 6, 2026));
        const char* months[] = {"Januar", "Februar", "M\xE4rz",   "April",   "Mai",      "Juni",
                                "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
        for (int i = 0; i < 12; ++i)
            base::LanguagePool_AddText(39 + i, months[i]);
        const char* days[] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};
        const char* heads[] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
        for (int i = 0; i < 7; ++i) {
            base::LanguagePool_AddText(73 + i, days[i]);
            base::LanguagePool_AddText(87 + i, heads[i]);
        }
    }
    ~PickerFixture() override
    {
        base::SetTodayOverride(PackedDate());
        base::LanguagePool_Reset();
    }
};

}  // namespace pickertest
