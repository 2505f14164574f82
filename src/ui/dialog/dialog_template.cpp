/*
 * Converts dialog units to pixels, keeps the process-wide registry of dialog descriptions by id,
 * and reads binary dialog templates into descriptions. The registry is one function-local map that
 * every registry function shares, and it holds each description through its own heap allocation.
 * Parsing goes through Reader, which walks little-endian words and records any overrun in one
 * flag. DialogTemplateFromBytes reads the header and then each item, and hands each item's class
 * to KindOfClass to choose its kind.
 */
#include "ui/dialog/dialog_template.h"

#include "platform/text/cp1252.h"

#include <map>
#include <memory>
#include <utility>

namespace ui {

namespace {

// value * numerator / denominator, rounded half away from zero.
int Scale(int value, int numerator, int denominator)
{
    // The product is taken in 64 bits so that large values times base units cannot overflow before
    // dividing.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // The half is added to the magnitude, so both signs round away from zero: 3*6/4 gives (18+2)/4
    // = 5, and -3*6/4 gives -5.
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

// Four horizontal units make one base unit: 10 units at base 6 give (60+2)/4 = 15 pixels.
int DialogUnitsToPixelsX(int units, const DialogBaseUnits& base) { return Scale(units, base.x, 4); }
// Eight vertical units make one base unit: 10 units at base 13 give (130+4)/8 = 16 pixels.
int DialogUnitsToPixelsY(int units, const DialogBaseUnits& base) { return Scale(units, base.y, 8); }

bool RegisterDialogTemplate(DialogTemplate description)
{
    if (description.id == 0)
        return false;
    auto& registry = Registry();
    const int id = description.id;
    // A duplicate id leaves the registered entry untouched, and the passed description is dropped.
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

// Erasing frees the description, so a pointer from FindDialogTemplate for this id dangles
// afterwards.
bool UnregisterDialogTemplate(int id) { return Registry().erase(id) != 0; }

std::vector<int> RegisteredDialogTemplateIds()
{
    std::vector<int> ids;
    // std::map iterates by key, which gives the ascending order.
    for (const auto& [id, description] : Registry())
        ids.push_back(id);
    return ids;
}

void ResetDialogTemplates() { Registry().clear(); }

}  // namespace ui

namespace ui {

namespace {

// After the first overrun, ok_ stays false and at_ stops moving, so every later read returns 0.
// Callers can therefore read a whole block and check Ok once.
class Reader {
public:
    Reader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool Ok() const { return ok_; }
    uint16_t Word()
    {
        if (at_ + 2 > size_) {
            ok_ = false;
            return 0;
        }
        // The low byte comes first.
        const uint16_t w = static_cast<uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return w;
    }
    uint32_t Dword()
    {
        const uint32_t low = Word();
        return low | (static_cast<uint32_t>(Word()) << 16);
    }
    // A string, or an ordinal (0xFFFF, number) answered in `ordinal`.
    std::string Text(int* ordinal = nullptr)
    {
        std::u16string text;
        uint16_t w = Word();
        // The ordinal form yields an empty string; its number is written only when the caller
        // passes `ordinal`.
        if (w == 0xFFFF) {
            const uint16_t number = Word();
            if (ordinal != nullptr)
                *ordinal = number;
            return {};
        }
        // The loop stops at the zero terminator or on an overrun, which keeps a truncated string
        // from looping.
        while (ok_ && w != 0) {
            text.push_back(static_cast<char16_t>(w));
            w = Word();
        }
        return platform::Utf16ToCp1252(text);
    }
    void Align4()
    {
        // Rounds up to the next multiple of 4 counted from the start of `bytes`, so 13 becomes 16.
        // Landing exactly on `size_` still counts as ok.
        at_ = (at_ + 3) & ~size_t{3};
        if (at_ > size_)
            ok_ = false;
    }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

bool KindOfClass(int ordinal, const std::string& name, uint32_t style, ControlKind& kind)
{
    switch (ordinal) {
        case 0x80:
            // Only the low four bits choose the button kind; any value not listed becomes a push
            // button.
            switch (style & 0xF) {
                case 2:
                case 3:
                case BS_3STATE:
                case BS_AUTO3STATE:
                    kind = ControlKind::CheckBox;
                    return true;
                case 4:
                case 9:
                    kind = ControlKind::RadioButton;
                    return true;
                case 7:
                    kind = ControlKind::GroupBox;
                    return true;
                default:
                    kind = ControlKind::PushButton;
                    return true;
            }
        case 0x81:
            kind = ControlKind::Edit;
            return true;
        case 0x82: {
            const uint32_t type = style & 0x1F;
            kind = type == 0x3 || type == 0xE ? ControlKind::Picture : ControlKind::Static;
            return true;
        }
        case 0x83:
            kind = ControlKind::ListBox;
            return true;
        case 0x85:
            kind = ControlKind::ComboBox;
            return true;
        default:
            break;
    }
    // Lookup is case-sensitive, hence the separate spellings.
    static const std::map<std::string, ControlKind> kNames = {
        {"RICHEDIT", ControlKind::RichEdit},
        {"RICHEDIT20A", ControlKind::RichEdit},
        {"RichEdit20A", ControlKind::RichEdit},
        {"SysListView32", ControlKind::ListView},
        {"SysTreeView32", ControlKind::TreeView},
        {"SysTabControl32", ControlKind::TabControl},
        {"msctls_progress32", ControlKind::ProgressBar},
    };
    const auto it = kNames.find(name);
    if (it == kNames.end()) {
        // An ordinal that is not handled above, such as 0x84, arrives with an empty name and
        // fails.
        if (name.empty())
            return false;
        kind = ControlKind::Placeholder;  // a window class of the dialog's owner
        return true;
    }
    kind = it->second;
    return true;
}

}  // namespace

// `out` is assigned only on success. The description's id stays 0, so it must be set before
// RegisterDialogTemplate will accept it.
bool DialogTemplateFromBytes(const uint8_t* bytes, size_t size, DialogTemplate& out, std::string& error)
{
    Reader r(bytes, size);
    DialogTemplate t;
    t.style = r.Dword();
    r.Dword();  // extended style
    const int count = r.Word();
    // The int16_t casts keep negative coordinates: 0xFFF6 becomes -10.
    t.x = static_cast<int16_t>(r.Word());
    t.y = static_cast<int16_t>(r.Word());
    t.cx = static_cast<int16_t>(r.Word());
    t.cy = static_cast<int16_t>(r.Word());
    r.Text();  // menu
    r.Text();  // window class
    t.caption = r.Text();
    // The font fields exist in the bytes only when DS_SETFONT is set.
    if (t.style & DS_SETFONT) {
        t.fontPoints = r.Word();
        t.fontFace = r.Text();
    }
    for (int i = 0; i < count && r.Ok(); ++i) {
        // Every item starts on a 4-byte boundary.
        r.Align4();
        ControlTemplate c;
        c.style = r.Dword();
        r.Dword();
        c.x = static_cast<int16_t>(r.Word());
        c.y = static_cast<int16_t>(r.Word());
        c.cx = static_cast<int16_t>(r.Word());
        c.cy = static_cast<int16_t>(r.Word());
        // Ids are unsigned words (up to 65534); 0xFFFF is the static without id.
        const uint16_t id = r.Word();
        c.id = id == 0xFFFF ? -1 : int(id);
        int ordinal = 0;
        // `ordinal` stays 0 when the class is given by name.
        const std::string name = r.Text(&ordinal);
        c.text = r.Text();
        const uint16_t extra = r.Word();
        // The extra data is a byte count rounded up to words: 3 bytes skip 2 words.
        for (int skip = 0; skip < (extra + 1) / 2; ++skip)
            r.Word();
        // A truncated item is not classified; the check after the loop reports it as ending early.
        if (!r.Ok())
            break;
        if (!KindOfClass(ordinal, name, c.style, c.kind)) {
            error = "item " + std::to_string(i) + " has an unknown window class";
            return false;
        }
        t.controls.push_back(std::move(c));
    }
    if (!r.Ok()) {
        error = "the dialog template ends early";
        return false;
    }
    out = std::move(t);
    return true;
}

}  // namespace ui
