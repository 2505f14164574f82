/*
 * Converts dialog units to pixels and keeps the process-wide registry of dialog descriptions by
 * id. Registering moves the description into its own heap entry, so the pointer FindDialogTemplate
 * returns stays put until that id is erased or ResetDialogTemplates clears the map.
 */
#include "ui/dialog_template.h"

#include <map>
#include <memory>
#include <utility>

namespace ui {

namespace {

// value * numerator / denominator, rounded half away from zero.
int Scale(int value, int numerator, int denominator)
{
    // Widened to 64 bits so that the value times the base unit cannot overflow before the
    // division.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Rounding the magnitude keeps halves away from zero: 5 horizontal units are 30/4 = 7.5 and
    // give (30+2)/4 = 8, and -5 gives -8.
    const long long result = product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return static_cast<int>(result);
}

// Entries are held by pointer so that FindDialogTemplate's answer stays valid
// while other ids come and go.
std::map<int, std::unique_ptr<DialogTemplate>>& Registry()
{
    static std::map<int, std::unique_ptr<DialogTemplate>> registry;
    return registry;
}

}  // namespace

int DialogUnitsToPixelsX(int units) { return Scale(units, kBaseUnitX, 4); }
int DialogUnitsToPixelsY(int units) { return Scale(units, kBaseUnitY, 8); }

bool RegisterDialogTemplate(DialogTemplate description)
{
    if (description.id == 0)
        return false;
    auto& registry = Registry();
    const int id = description.id;
    // A taken id is refused; the registered entry is kept and the new description is dropped.
    if (registry.count(id) != 0)
        return false;
    registry.emplace(id, std::make_unique<DialogTemplate>(std::move(description)));
    return true;
}

const DialogTemplate* FindDialogTemplate(int id)
{
    auto& registry = Registry();
    auto it = registry.find(id);
    return it == registry.end() ? nullptr : it->second.get();
}

bool UnregisterDialogTemplate(int id) { return Registry().erase(id) != 0; }

void ResetDialogTemplates() { Registry().clear(); }

}  // namespace ui
