// The data exchange of a mask dialog: the save pass reads the input fields
// into their records, the load pass shows the records in the controls.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/callcode/guards.h"
#include "base/format/date.h"
#include "base/format/decimal.h"
#include "base/format/fieldformat.h"
#include "base/format/money.h"
#include "base/format/numtext.h"
#include "base/format/percent.h"
#include "base/language/language.h"
#include "base/messages/errortext.h"
#include "base/messages/message.h"
#include "base/services/serverservices.h"
#include "dialogs/masks/controls/listcontrols.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/fieldcontrols.h"
#include "dialogs/masks/dialog/maskfields.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskglobals.h"
#include "dialogs/masks/services/parsers.h"
#include "dialogs/masks/services/snapshot.h"
#include "storage/dictionary/catalogue.h"
#include "storage/dictionary/fieldtext.h"
#include "storage/dictionary/lookup.h"
#include "tables/extras/extras.h"
#include "tables/globals/globals.h"
#include "tables/open/open.h"
#include "tables/use/use.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/views.h"
#include "ui/data_exchange.h"

using namespace dialogs;

namespace {

constexpr int kTextRtfTooLong = 1060;
constexpr int kTextListClamped = 1061;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); }
void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t Le64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}
void Put64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string Hex(uint64_t v, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[static_cast<size_t>(i)] = kDigits[v & 0xF];
    return s;
}

uint64_t ParseHex64(const char* text)
{
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        const char c = *p;
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0)
            continue;
        if (v >> 60)
            return UINT64_MAX;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    return v;
}

// The text of a control as the exchange reads it (a combo box: its edit
// field or selected entry).
std::string ControlText(const ui::Control* c) { return c ? c->Text() : std::string(); }

// The rich edit of a rich-text field: it exchanges its content as RTF.
ui::RichEdit* RtfEdit(ui::Control* c, const Maskenfeld& f)
{
    return (f.options & kOptRTF) ? dynamic_cast<ui::RichEdit*>(c) : nullptr;
}

// The date mode of the typed-date reader by the field's options.
uint8_t DateMode(const Maskenfeld& f)
{
    if (f.options & kOptZUKUNFT1)
        return 1;
    if (f.options & kOptZUKUNFT2)
        return 2;
    return 0;
}

// A text of digits and points only is read as a date (ALPHADAT).
bool LooksLikeDate(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 65 || c == ' ' || c == ':' || c == '-')
            return false;
    return !s.empty();
}

// The J switches: zero cents as "00", no thousands marks, ',' as the decimal.
class CentsFormat {
public:
    CentsFormat()
        : zero_(base::GetZeroCentsSwitch()), thousands_(base::GetThousandsSwitch()), decimal_(base::GetDecimalChar())
    {
        base::SetZeroCentsSwitch(1);
        base::SetThousandsSwitch(0);
        base::SetDecimalChar(',');
    }
    ~CentsFormat()
    {
        base::SetZeroCentsSwitch(zero_);
        base::SetThousandsSwitch(thousands_);
        base::SetDecimalChar(decimal_);
    }

private:
    uint8_t zero_, thousands_;
    char decimal_;
};

bool IsListField(const Maskenfeld& f) { return f.listProc != 0; }

// The bytes a type letter's value takes (0 for the texts).
int ValueSize(uint8_t type) { return type == storage::kTypeUe ? 4 : base::FieldValueSize(type); }

}  // namespace

// ---- save pass ----------------------------------------------------------------

void CMaskDialog::DoDataExchange(ui::DataExchange& dx)
{
    if (!mask)
        return;
    if (!dx.Saving()) {
        LoadControls(0, false);
        return;
    }
    SavePass(dx);
}

void CMaskDialog::SavePass(ui::DataExchange& dx)
{
    if (tables::OpenVars().DB_Aktiv)
        Server_Protokolleintrag("DEBUG: Funktion 'DoDataExchange': DB_Aktiv ist TRUE", mask->Ctx(52974));
    for (uint32_t i = 0; i < mask->fieldCount; ++i) {
        Maskenfeld& f = *mask->Field(i);
        if (f.page == page && f.tabPage == tabPage) {
            f.newState = 0;
            f.newShow = 0;
        }
    }
    int level = 0;
    bool force = false;
    for (uint32_t i = 0; i < mask->fieldCount && !dx.Failed(); ++i) {
        Maskenfeld& f = *mask->Field(i);
        if (f.naKind > 1 || f.kind > 1 || f.page != page || f.tabPage != tabPage || f.newState != 0 || !f.control)
            continue;
        bool changed = false;
        if (!SaveField(i, changed)) {
            // Refused (rich text too long): the box names it, the focus goes to it.
            dx.Fail(f.controlId, refusal_);
            return;
        }
        if (f.lockCount && changed)
            level = std::max(level, 1);
        if (!changed && fieldToProcess != static_cast<int16_t>(i))
            continue;
        const FeldDef* d = FieldDefOf(f);
        if (d && d->linkedTable < base::kNoTable) {
            const uint32_t parent = f.parentField != kNoParentField ? f.parentField : i;
            for (uint32_t j = 0; j < mask->fieldCount; ++j) {
                Maskenfeld& g = *mask->Field(j);
                if (g.parentField == parent && g.naKind > 1)
                    g.naRefresh = 1;
            }
            if (Maskenfeld* p = mask->Field(parent))
                p->reloadLinked = 1;
            level = std::max(level, 1);
            fieldToProcess = -1;
        }
        const uint8_t saved = mask->refreshRequest;
        mask->refreshRequest = 0;
        mask->reloadLists = 0;
        mask->NotifyFieldChanged(static_cast<int32_t>(i + 1));
        if (mask->refreshRequest < saved)
            mask->refreshRequest = saved;
        level = std::max<int>(level, mask->refreshRequest);
        if (mask->reloadLists)
            force = true;
        if (changed)
            break;
    }
    if (level == 0 && !force)
        return;
    LoadControls(level, force);
}

bool CMaskDialog::SaveField(uint32_t pos, bool& changed)
{
    Maskenfeld& f = *mask->Field(pos);
    const FeldDef* d = FieldDefOf(f);
    uint8_t* value = FieldValue(f);
    changed = false;
    if (!d || !value)
        return true;
    const uint8_t type = d->type;
    const uint16_t length = d->length;
    if (ValueSize(type) > length)
        return true;  // a field shorter than its type holds no value
    const std::vector<uint8_t> old(value, value + length);
    ui::Control* c = f.control;
    ui::RichEdit* rich = RtfEdit(c, f);
    std::string typed = rich ? rich->StreamOutRtf() : ControlText(c);
    // An empty rich edit over an empty field leaves it empty: the bare RTF frame
    // would count as a change of every empty record.
    if (rich && value[0] == 0 && rich->StreamOutText().empty())
        typed.clear();
    if (typed.size() > 20000)
        typed.resize(20000);
    typedText.Assign(typed.c_str());
    std::string normal = typed;  // the normal form, written back when it differs
    bool writeBack = true;

    auto radioIndex = [&f]() -> int {
        for (int i = 0; i < f.radioCount; ++i) {
            ui::Control* b = i == 0 ? f.control : (i - 1 < kMaxRadioObjects ? f.radio[i - 1] : nullptr);
            if (b && b->Owner().GetCheck(b->Id()) == 1)
                return i;
        }
        return -1;
    };
    auto comboIndex = [c]() -> int {
        auto* combo = dynamic_cast<ui::ComboBox*>(c);
        return combo ? combo->CurSel() : -1;
    };

    switch (type) {
        case 'A':
        case 'C':
        case 'M':
        case 'S': {
            std::string text = typed;
            if (type != 'M')
                text.erase(std::remove_if(text.begin(), text.end(),
                                          [](char ch) {
                                              const unsigned char u = static_cast<unsigned char>(ch);
                                              return u >= 1 && u <= 31;
                                          }),
                           text.end());
            if ((f.options & kOptALPHADAT) && type != 'M' && LooksLikeDate(text)) {
                PackedDate date;
                PackedDate::Parse(text.c_str(), date, DateMode(f));
                text = PackedDate::ToText(3, date);
            }
            const size_t room = type == 'S' ? (length > 0 ? length - 1u : 0u) : length;
            if ((f.options & kOptRTF) && text.size() > room) {
                // Cut rich text cannot be read again: refuse it whole.
                std::string message = GetLanguageText(kTextRtfTooLong);
                const std::string inserts[2] = {FieldName(f), UIntToText(static_cast<uint32_t>(room))};
                for (int k = 0; k < 2; ++k) {
                    const std::string place = k == 0 ? "%1" : "%2";
                    const size_t at = message.find(place);
                    if (at != std::string::npos)
                        message.replace(at, 2, inserts[k]);
                }
                refusal_ = message;
                return false;
            }
            if (text.size() > room)
                text.resize(room);
            if (type == 'S') {
                std::memset(value, 0, length);
                if (length > 0) {
                    value[0] = static_cast<uint8_t>(text.size());
                    std::memcpy(value + 1, text.data(), text.size());
                }
            } else {
                std::memset(value, 0, length);
                std::memcpy(value, text.data(), text.size());
            }
            if ((f.options & kOptRTF) && f.textSourceField && f.textSourceField < storage::Dict().fieldCount) {
                bool copy = true;
                if (f.flagField && f.flagField < storage::Dict().fieldCount) {
                    Maskenfeld probe{};
                    probe.field = f.flagField;
                    probe.table = DB_TabNrVonFeld(f.flagField);
                    const uint8_t* flag = FieldValue(probe);
                    copy = flag && flag[0] != 0;
                }
                if (copy) {
                    Maskenfeld target{};
                    target.field = f.textSourceField;
                    target.table = DB_TabNrVonFeld(f.textSourceField);
                    if (uint8_t* t = FieldValue(target)) {
                        const uint16_t tl = Feld(f.textSourceField).length;
                        std::memset(t, 0, tl);
                        std::memcpy(t, text.data(), std::min<size_t>(text.size(), tl));
                    }
                }
            }
            normal = text;
            break;
        }
        case 'B':
            writeBack = false;
            if (f.options & kOptTree)
                return true;  // a tree never counts as changed
            if (f.controlId == kExemptControlId) {
                value[0] = 0;
            } else if (f.radioCount > 0) {
                if (f.control->IsEnabled())
                    value[0] = static_cast<uint8_t>(radioIndex());
            } else {
                value[0] = static_cast<uint8_t>(f.control->Owner().GetCheck(f.controlId));
            }
            break;
        case 'D':
        case 'E': {
            PackedDate date;
            PackedDate::Parse(typed.c_str(), date, DateMode(f));
            if (type == 'E' && date.IsEmpty())
                PackedDate::SetToday(date);
            std::memcpy(value, &date, sizeof date);
            normal = PackedDate::ToText(3, date);
            if (f.secondControlId) {
                std::string second;
                if (!date.IsEmpty() && date.day <= 60) {
                    const int holiday = GetHolidayIndex(date);
                    second = holiday ? GetHolidayName(holiday) : GetLanguageText(72 + PackedDate::Weekday(date));
                }
                SetItemText(f.secondControlId, second);
            }
            break;
        }
        case 'G': {
            const int32_t cents = ParseCents(typed.c_str());
            Put32(value, static_cast<uint32_t>(cents));
            CStr200 out;
            AppendCents(out, cents);
            normal = out.GetText();
            break;
        }
        case 'J': {
            const int32_t cents = ParseCents(typed.c_str());
            Put32(value, static_cast<uint32_t>(cents));
            CentsFormat format;
            CStr200 out;
            AppendCents(out, cents);
            normal = out.GetText();
            break;
        }
        case 'H': {
            if (f.options & kOptHEX) {
                // Shown as 16 hexadecimal digits, read back the same way.
                const uint64_t v = ParseHex64(typed.c_str());
                Put64(value, v);
                normal = Hex(v, 16);
            } else {
                const uint64_t v = ParseDecInt64(typed.c_str());
                Put64(value, v);
                if (d->width < 0) {
                    std::string s = UInt64ToText(v);
                    const size_t w = static_cast<size_t>(-d->width);
                    if (s.size() < w)
                        s.insert(0, w - s.size(), '0');
                    normal = s;
                } else {
                    writeBack = false;
                }
            }
            break;
        }
        case 'I': {
            // A signed whole number; anything else is left as it was.
            writeBack = false;
            const std::string t = typed;
            bool ok = !t.empty();
            size_t i0 = (ok && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
            if (i0 >= t.size())
                ok = false;
            int64_t v = 0;
            for (size_t i = i0; ok && i < t.size(); ++i) {
                if (t[i] < '0' || t[i] > '9' || v > 2147483648LL)
                    ok = false;
                else
                    v = v * 10 + (t[i] - '0');
            }
            if (t.size() && t[0] == '-')
                v = -v;
            if (ok && v >= INT16_MIN && v <= INT16_MAX)
                Put16(value, static_cast<uint16_t>(static_cast<int16_t>(v)));
            break;
        }
        case 'K':
        case 'V': {
            int32_t m = 0;
            MilliValue::ParseKA(m, typed.c_str(), type == 'K' ? 1 : 0);
            Put32(value, static_cast<uint32_t>(m));
            normal = MilliValue::FormatKA(m, d->decimals);
            break;
        }
        case 'L': {
            uint8_t decimals = d->decimals, shown = d->decimals;
            DB_FeldNachkommastellen(f.field, decimals, shown);
            const int32_t v = ParseFixedPoint(typed.c_str(), decimals);
            Put32(value, static_cast<uint32_t>(v));
            normal = FixedToText(v, decimals, shown);
            break;
        }
        case 'N': {
            uint8_t decimals = 3, shown = d->decimals;
            DB_FeldNachkommastellen(f.field, decimals, shown);
            int32_t m = 0;
            if ((f.options & kOptNAUFW) &&
                (typed == "." || (typed.size() >= 2 && (typed[0] == 'N' || typed[0] == 'n') && typed[1] == '.')))
                MilliValue::SetNA(m);
            else
                MilliValue::Parse(m, typed.c_str(), decimals);
            Put32(value, static_cast<uint32_t>(m));
            normal = d->width < 0 ? MilliValue::FormatWidth(m, shown, d->width) : MilliValue::Format(m, shown);
            break;
        }
        case 'O':
        case 'R': {
            double x = 0;
            ParseDouble(typed.c_str(), x);
            CStr200 out;
            DoubleToTextDecimals(out, d->width, x, static_cast<int8_t>(d->decimals));
            normal = out.GetText();
            if (normal != typed)
                ParseDouble(normal.c_str(), x);
            std::memcpy(value, &x, std::min<size_t>(sizeof x, length));
            break;
        }
        case 'P': {
            uint8_t p = PercentByte::Parse(typed.c_str());
            normal = PercentByte::ToText(p);
            if (normal != typed)
                p = PercentByte::Parse(normal.c_str());
            value[0] = p;
            break;
        }
        case 'Q': {
            int16_t q = 0;
            const uint8_t cent = (d->flags & storage::kFeldFlag_PTM1C) ? 1 : 0;
            PercentValue::Parse(q, typed.c_str(), cent);
            normal = PercentValue::ToText(q);
            if (normal != typed)
                PercentValue::Parse(q, normal.c_str(), cent);
            Put16(value, static_cast<uint16_t>(q));
            break;
        }
        case 'T': {
            PackedTimeHM t;
            PackedTimeHM::Parse(typed.c_str(), t);
            std::memcpy(value, &t, sizeof t);
            CStr200 out;
            PackedTimeHM::ToText(out, t);
            normal = out.GetText();
            break;
        }
        case 'U':
        case 'W': {
            if (IsListField(f))
                return true;  // the list's own commands change it
            if (type == 'W' && IsEnumeration(*d)) {
                writeBack = false;
                const int sel = comboIndex();
                if (sel < 0)
                    return true;  // a value no item shows stays as stored
                Put16(value, static_cast<uint16_t>(sel));
                break;
            }
            uint32_t v;
            if (f.options & kOptHEX) {
                v = type == 'U' ? ParseHexInt(typed.c_str()) : ParseHexWord(typed.c_str());
                normal = Hex(v, type == 'U' ? 8 : 4);
            } else {
                v = type == 'U' ? ParseDecInt(typed.c_str()) : ParseDecShort(typed.c_str());
                if (d->width < 0)
                    normal = UIntToTextWidth(v, d->width);
                else
                    writeBack = false;
            }
            if (type == 'U')
                Put32(value, v);
            else
                Put16(value, static_cast<uint16_t>(v));
            break;
        }
        case 'X': {
            Money48 m;
            std::memcpy(&m, value, sizeof m);
            Money48 parsed;
            if (!Money48::Parse(parsed, typed.c_str()))
                parsed = m;  // beyond 48 bits: the stored amount stays
            if (!Masks().moneyRounding)
                Money48::RoundToCents(parsed);
            std::memcpy(value, &parsed, sizeof parsed);
            normal = Money48::FormatWidth(parsed, 0);
            break;
        }
        case 'Y': {
            if (f.radioCount > 0) {
                writeBack = false;
                if (f.control->IsEnabled())
                    value[0] = static_cast<uint8_t>(radioIndex());
                break;
            }
            if (f.controlId == kExemptControlId)
                return true;
            if (IsEnumeration(*d)) {
                writeBack = false;
                const int sel = comboIndex();
                if (sel < 0)
                    return true;  // a value no item shows stays as stored
                value[0] = StoredEnumByte(*mask, f, static_cast<uint32_t>(sel));
                break;
            }
            const bool hex = (f.options & kOptHEX) != 0;
            uint32_t v = hex ? ParseHexByte(typed.c_str()) : ParseDecByte(typed.c_str());
            normal = hex ? Hex(v, 2) : IntToTextZeroFilled(static_cast<int32_t>(v), d->width);
            if (normal != typed)
                v = hex ? ParseHexByte(normal.c_str()) : ParseDecByte(normal.c_str());
            if (f.options & kOptTRANSF)
                for (uint32_t i = 0; i < 256; ++i)
                    if (mask->valueMap[i] == v) {
                        v = i;
                        break;
                    }
            if ((f.filial || f.filsta) && v)
                --v;
            if (f.zterm && v)
                --v;
            value[0] = static_cast<uint8_t>(v);
            break;
        }
        case 'Z': {
            PackedTime t;
            PackedTime::Parse(typed.c_str(), t);
            std::memcpy(value, &t, sizeof t);
            normal = PackedTime::ToText(d->width == 8 ? 1 : 3, t);
            break;
        }
        case storage::kTypeUe: {
            int32_t v = 0;
            Hundredths32::Parse(v, typed.c_str());
            normal = Hundredths32::ToText(v);
            if (normal != typed)
                Hundredths32::Parse(v, normal.c_str());
            Put32(value, static_cast<uint32_t>(v));
            break;
        }
        default:
            return true;  // not exchanged
    }
    formattedText.Assign(normal.c_str());
    if (writeBack && normal != typed && !rich)
        c->SetText(normal);
    changed = std::memcmp(old.data(), value, length) != 0;
    return true;
}

// ---- load pass ----------------------------------------------------------------

namespace {

// The table-use objects of a load pass and its shared lock, taken at most once.
class LoadPassTables {
public:
    explicit LoadPassTables(CMaske& mask)
    {
        const uint16_t main = mask.mainTable;
        if (storage::IsDefinedTable(main) && !Tab(main).memoryOnly)
            Add(main);
        const TabDef& t = Tab(main);
        if (storage::IsDefinedTable(main) && t.friendTables[0] != 0)
            for (uint16_t f : t.friendTables)
                if (f != 0 && storage::IsDefinedTable(f))
                    Add(f);
    }
    ~LoadPassTables() { Release(); }

    // The shared access on every table, once per pass.
    void Lock()
    {
        if (locked_ || objects_.empty())
            return;
        locked_ = true;
        if (objects_.size() == 1) {
            objects_[0]->PerformanceLock();
            return;
        }
        std::vector<DB_UseObj*> friends;
        for (size_t i = 1; i < objects_.size(); ++i)
            friends.push_back(objects_[i].get());
        objects_[0]->PerformanceLockWithFriends29(friends.data(), static_cast<uint32_t>(friends.size()));
    }
    void Release()
    {
        if (locked_ && !objects_.empty())
            objects_[0]->Release(DB_GiveCode(52976));
        locked_ = false;
    }
    bool Locked() const { return locked_; }
    void Activate()
    {
        if (!objects_.empty())
            objects_[0]->Activate();
    }

private:
    void Add(uint16_t table)
    {
        // Only tables with an open data file take a lock (a table bound to a
        // record buffer alone has nothing to guard).
        if (objects_.size() >= 21 || !Tab(table).inUse || !Tab(table).file.dataFileOpen)
            return;
        objects_.push_back(std::make_unique<DB_UseObj>(DB_UseObj::DB_UseObj_Nr(table, DB_GiveCode(52977))));
    }
    std::vector<std::unique_ptr<DB_UseObj>> objects_;
    bool locked_ = false;
};

LoadPassTables* g_pass = nullptr;  // the running load pass's tables

}  // namespace

void CMaskDialog::LoadControls(int level, bool force)
{
    if (!mask)
        return;
    SetCurrent(this);
    refreshLevel_ = level;
    LoadPassTables tables(*mask);
    LoadPassTables* outer = g_pass;
    g_pass = &tables;
    for (uint32_t i = 0; i < mask->fieldCount; ++i) {
        Maskenfeld& f = *mask->Field(i);
        if (f.page != page || (f.tabPage != tabPage && f.naKind != kNaNAINoShow) || f.kind >= 3)
            continue;
        const FeldDef* d = FieldDefOf(f);
        if (!d)
            continue;
        if (d->linkedTable < base::kNoTable) {
            const uint32_t parent = f.parentField != kNoParentField ? f.parentField : i;
            for (uint32_t j = 0; j < mask->fieldCount; ++j) {
                Maskenfeld& g = *mask->Field(j);
                if (g.page == page && g.tabPage == tabPage && g.parentField == parent && g.naKind > 1) {
                    g.naRefresh = 1;
                    if (Maskenfeld* p = mask->Field(parent))
                        p->reloadLinked = 1;
                }
            }
        }
        if (f.reloadLinked) {
            ReadLinkedRecord(i, level);
            f.reloadLinked = 0;
        }
        bool write;
        switch (f.naKind) {
            case 0:
            case 1:
            case 6:
            case 7:
            case 9:
            case 10:
                write = true;
                break;
            case 2:
            case 3:
            case 4:
                write = f.naRefresh || force;
                break;
            default:
                write = false;
                break;
        }
        if (f.tabPage != tabPage)
            write = false;
        uint16_t lockValue = 0;
        const bool present = LoadField(i, write, lockValue);
        if (f.control && (f.naKind == 5 || f.naKind == kNaFlag))
            f.control->Show(present);
        if (f.control && f.naKind == kNaNFlag)
            f.control->Show(!present);
        ApplyNewState(f);
        EvaluateLockFields(i, lockValue);
    }
    g_pass = outer;
    MarkFilledPages();
    if (mask->listButtonTable && page == 0 && tabPage == 0) {
        const auto* entries = static_cast<const uint8_t*>(mask->listButtonTable);
        for (int k = 0; k < 8; ++k) {
            const uint8_t* e = entries + 21 * k;
            const std::string text(reinterpret_cast<const char*>(e + 1), std::min<size_t>(e[0], 20));
            SetItemText(40530 + k, text);
            EnableItem(kCmdFirstListButton + k, !text.empty());
        }
    }
    tables.Release();
}

void CMaskDialog::ApplyNewState(Maskenfeld& f)
{
    if (f.newState == f.appliedState && f.newShow == f.appliedShow)
        return;
    if (f.naKind != kNaNoControl)
        ApplyFieldState(f, f.newState == 0, false, (f.options & kOptLockPending) != 0, f.newState == 1);
    f.appliedState = f.newState;
    f.appliedShow = f.newShow;
    f.options &= ~kOptLockPending;
}

bool CMaskDialog::LoadField(uint32_t pos, bool write, uint16_t& lockValue)
{
    Maskenfeld& f = *mask->Field(pos);
    const FeldDef* d = FieldDefOf(f);
    uint8_t* value = FieldValue(f);
    lockValue = 0;
    if (!d || !value)
        return false;
    ui::Control* c = write ? f.control : nullptr;
    const uint8_t type = d->type;
    const uint16_t length = d->length;
    if (ValueSize(type) > length)
        return false;
    const bool nna = f.nna != 0;
    // A control that shows the text already is left alone (no change notice).
    ui::RichEdit* rich = RtfEdit(c, f);
    auto show = [&](const std::string& text) {
        if (rich) {
            if (rich->StreamOutRtf() != text)
                rich->StreamInRtf(text);
        } else if (c && c->Text() != text) {
            c->SetText(text);
        }
    };
    bool present = false;
    switch (type) {
        case 'A':
        case 'C':
        case 'M': {
            const size_t n = strnlen(reinterpret_cast<const char*>(value), length);
            show(std::string(reinterpret_cast<const char*>(value), n));
            present = n > 0;
            lockValue = present;
            break;
        }
        case 'S': {
            const size_t n = length ? std::min<size_t>(value[0], length - 1u) : 0;
            show(std::string(reinterpret_cast<const char*>(value + 1), n));
            if (c && (f.options & kOptLFF))
                if (auto* edit = dynamic_cast<ui::Edit*>(c))
                    edit->SetSel(static_cast<int>(n), static_cast<int>(n));
            present = n > 0;
            lockValue = present;
            break;
        }
        case 'B': {
            const uint8_t v = value[0];
            if (f.radioCount > 0) {
                if (c)
                    for (int i = 0; i < f.radioCount; ++i) {
                        ui::Control* b = i == 0 ? f.control : (i - 1 < kMaxRadioObjects ? f.radio[i - 1] : nullptr);
                        if (b)
                            b->Owner().SetCheck(b->Id(), i == v ? 1 : 0);
                    }
                lockValue = v;
            } else if (f.naKind == kNaNAI || f.naKind == kNaNAINoDisable) {
                show(GetLanguageText(v ? 35 : 36));
                lockValue = v != 0;
            } else if (!(f.options & kOptTree)) {
                if (c)
                    SetCheck(f.controlId, v);
                lockValue = v != 0;
            }
            present = v != 0;
            break;
        }
        case 'D':
        case 'E': {
            PackedDate date;
            std::memcpy(&date, value, sizeof date);
            show(PackedDate::ToText(3, date));
            if (c && f.secondControlId) {
                std::string second;
                if (!date.IsEmpty() && date.day <= 60) {
                    const int holiday = GetHolidayIndex(date);
                    second = holiday ? GetHolidayName(holiday) : GetLanguageText(72 + PackedDate::Weekday(date));
                }
                SetItemText(f.secondControlId, second);
            }
            present = !date.IsEmpty();
            lockValue = present;
            break;
        }
        case 'G':
        case 'J': {
            const int32_t cents = static_cast<int32_t>(Le32(value));
            CStr200 out;
            if (type == 'J') {
                CentsFormat format;
                AppendCents(out, cents);
            } else {
                AppendCents(out, cents);
            }
            show(out.GetText());
            present = true;
            lockValue = 1;
            break;
        }
        case 'H': {
            const uint64_t v = Le64(value);
            if (v == 0 && nna)
                show("");
            else if (f.options & kOptHEX)
                show(Hex(v, 16));
            else {
                std::string s = UInt64ToText(v);
                if (d->width < 0 && s.size() < static_cast<size_t>(-d->width))
                    s.insert(0, static_cast<size_t>(-d->width) - s.size(), '0');
                show(s);
            }
            present = v != 0;
            lockValue = present;
            break;
        }
        case 'I': {
            const int16_t v = static_cast<int16_t>(Le16(value));
            show(v == 0 && nna ? std::string() : std::string(IntToText(v)));
            present = v != 0;
            lockValue = static_cast<uint16_t>(v);
            break;
        }
        case 'K':
        case 'V': {
            const int32_t m = static_cast<int32_t>(Le32(value));
            show(m == 0 && nna ? std::string() : std::string(MilliValue::FormatKA(m, d->decimals)));
            present = m != 0;
            lockValue = present;
            break;
        }
        case 'L': {
            uint8_t decimals = d->decimals, shown = d->decimals;
            DB_FeldNachkommastellen(f.field, decimals, shown);
            const int32_t v = static_cast<int32_t>(Le32(value));
            show(v == 0 && nna ? std::string() : std::string(FixedToText(v, decimals, shown)));
            present = v != 0;
            lockValue = present;
            break;
        }
        case 'N': {
            uint8_t decimals = 3, shown = d->decimals;
            DB_FeldNachkommastellen(f.field, decimals, shown);
            const int32_t m = static_cast<int32_t>(Le32(value));
            if (m == 0 && nna)
                show("");
            else
                show(d->width < 0 ? MilliValue::FormatWidth(m, shown, d->width) : MilliValue::Format(m, shown));
            present = m != 0;
            lockValue = present;
            break;
        }
        case 'O':
        case 'R': {
            double x = 0;
            std::memcpy(&x, value, std::min<size_t>(sizeof x, length));
            CStr200 out;
            DoubleToTextDecimals(out, d->width, x, static_cast<int8_t>(d->decimals));
            show(out.GetText());
            present = x != 0;
            lockValue = present;
            break;
        }
        case 'P':
            show(PercentByte::ToText(value[0]));
            present = value[0] != 0;
            lockValue = value[0];
            break;
        case 'Q': {
            const int16_t q = static_cast<int16_t>(Le16(value));
            show(PercentValue::ToText(q));
            present = q != 0;
            lockValue = present;
            break;
        }
        case 'T': {
            PackedTimeHM t;
            std::memcpy(&t, value, sizeof t);
            CStr200 out;
            PackedTimeHM::ToText(out, t);
            show(out.GetText());
            present = true;
            lockValue = 1;
            break;
        }
        case 'U':
        case 'W': {
            if (IsListField(f)) {
                FillList(f, value);
                const uint32_t rows = type == 'U' ? Le32(value) : Le16(value);
                present = rows != 0;
                lockValue = static_cast<uint16_t>(rows);
                break;
            }
            const uint32_t v = type == 'U' ? Le32(value) : Le16(value);
            if (type == 'W' && IsEnumeration(*d)) {
                const std::vector<std::string> items = EnumerationItems(*d);
                if (c && f.naKind <= 1) {
                    if (auto* combo = dynamic_cast<ui::ComboBox*>(c)) {
                        combo->ResetContent();
                        for (const std::string& item : items)
                            combo->InsertString(-1, item);
                        combo->SetCurSel(static_cast<int>(v));
                    }
                } else {
                    show(v < items.size() ? items[v] : std::string());
                }
            } else if (v == 0 && nna) {
                show("");
            } else if (f.options & kOptHEX) {
                show(Hex(v, type == 'U' ? 8 : 4));
            } else {
                show(d->width < 0 ? UIntToTextWidth(v, d->width) : UIntToText(v));
            }
            present = v != 0;
            lockValue = type == 'W' ? static_cast<uint16_t>(v) : static_cast<uint16_t>(v != 0);
            break;
        }
        case 'X': {
            Money48 m;
            std::memcpy(&m, value, sizeof m);
            if (!Masks().moneyRounding)
                Money48::RoundToCents(m);
            show(Money48::FormatWidth(m, 0));
            present = true;
            lockValue = 1;
            break;
        }
        case 'Y': {
            uint32_t v = value[0];
            lockValue = static_cast<uint16_t>(v);
            present = v != 0;
            if (f.radioCount > 0) {
                if (c)
                    for (int i = 0; i < f.radioCount; ++i) {
                        ui::Control* b = i == 0 ? f.control : (i - 1 < kMaxRadioObjects ? f.radio[i - 1] : nullptr);
                        if (b)
                            b->Owner().SetCheck(b->Id(), static_cast<uint32_t>(i) == v ? 1 : 0);
                    }
                break;
            }
            if (IsEnumeration(*d)) {
                const int index = DisplayedEnumIndex(*mask, f);
                if (c && f.naKind <= 1) {
                    if (auto* combo = dynamic_cast<ui::ComboBox*>(c)) {
                        const std::vector<std::string> items = EnumerationItems(*d);
                        combo->ResetContent();
                        for (const std::string& item : items)
                            combo->InsertString(-1, item);
                        combo->SetCurSel(index);
                    }
                } else {
                    const std::vector<std::string> items = EnumerationItems(*d);
                    show(index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)]
                                                                                 : std::string());
                }
                break;
            }
            if (f.zterm)
                ++v;
            if (f.filial || f.filsta)
                ++v;
            if ((f.options & kOptTRANSF) && v < 256) {
                v = mask->valueMap[v];
                if (v == 255)
                    v = 0;
            }
            if (v == 0 && nna)
                show("");
            else if (f.options & kOptHEX)
                show(Hex(v & 0xFF, 2));
            else
                show(IntToTextZeroFilled(static_cast<int32_t>(v), d->width));
            break;
        }
        case 'Z': {
            PackedTime t;
            std::memcpy(&t, value, sizeof t);
            show(PackedTime::ToText(d->width == 8 ? 1 : 3, t));
            present = true;
            lockValue = 1;
            break;
        }
        case storage::kTypeUe: {
            const int32_t v = static_cast<int32_t>(Le32(value));
            show(Hundredths32::ToText(v));
            present = v != 0;
            lockValue = present;
            break;
        }
        default:
            break;
    }
    return present;
}

void CMaskDialog::FillList(Maskenfeld& f, uint8_t* value)
{
    const FeldDef& d = *FieldDefOf(f);
    const bool isU = d.type == 'U';
    uint32_t count = isU ? Le32(value) : Le16(value);
    if (f.maxRows && count > f.maxRows) {
        count = f.maxRows;
        if (isU)
            Put32(value, count);
        else
            Put16(value, static_cast<uint16_t>(count));
    }
    auto* view = dynamic_cast<ui::ListView*>(f.control);
    auto* box = dynamic_cast<ui::ListBox*>(f.control);
    if (!view && !box)
        return;
    const int remembered = view ? view->SelectedItem() : box->CurSel();
    int registration = -1;
    for (int r = 0; r < kRegisteredLists; ++r)
        if (mask->registeredListIds[r] == f.controlId)
            registration = r;
    const bool keep =
        registration >= 0 && mask->registeredLists[registration] && *mask->registeredLists[registration] == 0;
    if (!keep) {
        DeferredWaitCursorGuard wait;
        if (count > 500 || (view && view->ItemCount() > 1000))
            wait.Begin();
        if (f.beforeFillProc)
            reinterpret_cast<MaskFillProc>(f.beforeFillProc)(registration, 0);
        if (g_pass)
            g_pass->Lock();
        // Without a row-text function the rows are the text fields that follow
        // the list field in its table: never more rows than the table has.
        uint32_t rows = count;
        if (!f.rowTextProc) {
            const TabDef& t = Tab(f.table);
            const uint32_t available = t.lastField > f.field ? t.lastField - f.field : 0;
            if (rows > available) {
                ShowErrorNumber(kTextListClamped, 0, mask->Ctx(52978), FieldName(f).c_str(), UIntToText(available));
                rows = available;
            }
        }
        // A list view without columns (its header not set up) shows one.
        if (view && view->ColumnCount() == 0)
            view->InsertColumn(0, "", view->PixelRect().width);
        const int columns = view ? std::max(1, view->ColumnCount()) : 1;
        if (view)
            while (view->ItemCount() > static_cast<int>(rows))
                view->DeleteItem(view->ItemCount() - 1);
        else
            box->ResetContent();
        CStr1000 text;
        for (uint32_t j = 0; j < rows; ++j) {
            text.Clear();
            if (f.rowTextProc) {
                reinterpret_cast<MaskRowTextProc>(f.rowTextProc)(text, static_cast<int32_t>(j));
            } else {
                Maskenfeld row{};
                row.field = f.field + j + 1;
                row.table = f.table;
                const FeldDef* rd = FieldDefOf(row);
                const uint8_t* rv = rd ? FieldValue(row) : nullptr;
                if (rv && rd->type == 'S' && rd->length > 0)
                    text.AssignN(reinterpret_cast<const char*>(rv + 1), std::min<int>(rv[0], rd->length - 1));
            }
            if (auto* ex = view ? dynamic_cast<CListViewEx*>(Wrapper(f.controlId)) : nullptr) {
                // The list view's own rows: the colour pairs into the item data.
                const int row = static_cast<int>(j);
                if (row < view->ItemCount())
                    ex->UpdateRow(row, columns, text.GetText());
                else
                    ex->InsertRow(row, columns, text.GetText());
            } else if (view) {
                const std::string s = text.GetText();
                const int row = static_cast<int>(j);
                const bool fresh = row >= view->ItemCount();
                if (fresh)
                    view->InsertItem(-1, "");
                size_t from = 0;
                for (int col = 0; col < columns; ++col) {
                    const size_t tab = s.find('\t', from);
                    const std::string cell = from > s.size() ? std::string() : s.substr(from, tab - from);
                    if (!fresh && view->GetItemText(row, col) == cell)
                        continue;
                    view->SetItemText(row, col, cell);
                    from = tab == std::string::npos ? s.size() + 1 : tab + 1;
                }
            } else {
                box->InsertString(-1, text.GetText());
            }
        }
        count = rows;
        if (registration >= 0 && mask->registeredLists[registration])
            *mask->registeredLists[registration] = 0;
        if (f.afterFillProc)
            reinterpret_cast<MaskFillProc>(f.afterFillProc)(registration, 0);
    }
    int select = remembered;
    if (select < 0 || static_cast<uint32_t>(select) >= count)
        select = (f.options & kOptTOPDOWN) ? 0 : static_cast<int>(count) - 1;
    if (view) {
        view->SelectItem(select);
        if (d.type == 'W') {
            SetCurrent(this);
            CByteSetObj proc(&mask->procedureByte, 1);
            mask->OnFieldCommand(page, f.controlId, select);
        }
    } else {
        box->SetCurSel(select);
    }
}

void CMaskDialog::ReadLinkedRecord(uint32_t pos, int level)
{
    Maskenfeld& f = *mask->Field(pos);
    const FeldDef* d = FieldDefOf(f);
    if (!d || d->linkedTable >= base::kNoTable || !storage::IsDefinedTable(d->linkedTable))
        return;
    Masks().currentField = static_cast<int32_t>(pos + 1);
    const CLevelSetObj levelGuard;
    if (f.options & kOptACTION)
        mask->OnActionField(1);
    if (g_pass)
        g_pass->Lock();
    std::unique_ptr<MaskRecordSnapshot> snapshot;
    if (f.options & kOptZUKUNFT1)
        snapshot = std::make_unique<MaskRecordSnapshot>(mask, -1, 2);
    const uint16_t linked = d->linkedTable;
    DBI_Use(f.table, mask->Ctx(52979), 0);
    const bool found = SubTab_BackJoin(f.field, 0, true, DB_GiveCode(52980));
    if (found) {
        if (snapshot)
            snapshot->Restore(255);
        SubTab_BackJoin(f.field, 1, false, DB_GiveCode(52981));
    } else if (snapshot) {
        snapshot->Restore(255);
    } else {
        const uint8_t* v = FieldValue(f);
        const bool locked = f.appliedState != 0 || f.newState != 0;
        const bool keyField = (d->flags & storage::kFeldFlag_HI) != 0;
        if (!locked && !suppressLookups && (!mask->searchState || keyField) && v && v[0] != 0 && level != 0) {
            TabDef& lt = Tab(linked);
            if (lt.procs3.lookup && lt.lookupSwitch && (!lt.lookupAllowed || *lt.lookupAllowed) &&
                (DBI_SatzKontext == 0 || DBI_SatzKontext == 3)) {
                const int32_t context = DBI_SatzKontext;
                DBI_SatzKontext = 5;
                {
                    DB_UseObj use = DB_UseObj::DB_UseObj_Nr(linked, DB_GiveCode(52982));
                    CByteSetObj proc(&mask->procedureByte, 1);
                    lt.procs3.lookup();
                }
                DBI_SatzKontext = context;
                SubTab_BackJoin(f.field, 1, false, DB_GiveCode(52983));
                SubTab_BackJoin(f.field, 0, true, DB_GiveCode(52984));
            }
            if (lt.procs3.secondLookup && (DBI_SatzKontext == 0 || DBI_SatzKontext == 3)) {
                const int32_t context = DBI_SatzKontext;
                {
                    CByteSetObj proc(&mask->procedureByte, 1);
                    lt.procs3.secondLookup();
                }
                DBI_SatzKontext = context;
                if (g_pass)
                    g_pass->Activate();
                SubTab_BackJoin(f.field, 1, false, DB_GiveCode(52985));
                SubTab_BackJoin(f.field, 0, true, DB_GiveCode(52986));
            }
        }
    }
    DBI_Use(mask->mainTable, mask->Ctx(52987), 0);
    Masks().currentField = 0;
}
