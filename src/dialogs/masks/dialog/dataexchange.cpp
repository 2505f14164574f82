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
#include "base/format/fieldtypes.h"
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
#include "dialogs/masks/services/snapshot.h"
#include "platform/byteorder.h"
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
#include "ui/dialog/data_exchange.h"

using namespace dialogs;

namespace {

// Moves values between a mask's fields and their dialog controls in both directions. On saving,
// each field of the current page and tab page is read from its control into its record bytes,
// either as a choice (check box, radio buttons, enumeration, list) or through its field type's
// reader. The first field that changes is reported to the mask, and a load pass follows at the
// refresh level that report asks for. The load pass walks the fields, reads linked records where
// needed, writes each value into its control and sets visibility, state and lock fields from the
// result. LoadPassTables collects the use objects of the main and friend tables, and g_pass points
// to the running pass so that FillList and ReadLinkedRecord can take the shared lock lazily, at
// most once per pass.
constexpr int kTextRtfTooLong = 1060;
constexpr int kTextListClamped = 1061;

// The text of a control as the exchange reads it (a combo box: its edit
// field or selected entry).
std::string ControlText(const ui::Control* c) { return c ? c->Text() : std::string(); }

// The rich edit of a rich-text field: it exchanges its content as RTF.
ui::RichEdit* RtfEdit(ui::Control* c, const Maskenfeld& f)
{
    // Yields a rich edit only when the field has kOptRTF and its control really is a RichEdit; any
    // other control of an RTF field exchanges plain text.
    return (f.options & kOptRTF) ? dynamic_cast<ui::RichEdit*>(c) : nullptr;
}

// The date mode of the typed-date reader by the field's options.
uint8_t DateMode(const Maskenfeld& f)
{
    // kOptZUKUNFT1 wins when both options are set.
    if (f.options & kOptZUKUNFT1)
        return 1;
    if (f.options & kOptZUKUNFT2)
        return 2;
    return 0;
}

// A field counts as a list when it has a list procedure, whatever its control is.
bool IsListField(const Maskenfeld& f) { return f.listProc != 0; }

}  // namespace

// Builds the arguments shared by a type's reader (save pass) and its show function (load pass), so
// both sides format a field the same way.
base::FieldExchangeArgs dialogs::FieldExchangeArgsOf(const CMaske& mask, const Maskenfeld& f, const FeldDef& d,
                                                     const base::FieldType& t)
{
    base::FieldExchangeArgs a;
    a.length = d.length;
    a.width = d.width;
    a.decimals = d.decimals;
    // Both decimal counts start at the definition's value; only types with variable decimals
    // replace them, with the type's implied count unless it is kFieldTypeOwnDecimals.
    a.shown = d.decimals;
    if (t.Has(base::FieldType::kVariableDecimals)) {
        if (t.impliedDecimals != base::kFieldTypeOwnDecimals)
            a.decimals = t.impliedDecimals;
        DB_FeldNachkommastellen(f.field, a.decimals, a.shown);
    }
    a.dateMode = DateMode(f);
    a.hex = (f.options & kOptHEX) != 0;
    a.alphaDate = (f.options & kOptALPHADAT) != 0;
    a.notAvailable = (f.options & kOptNAUFW) != 0;
    a.emptyWhenZero = f.nna != 0;
    a.roundMoney = !Masks().moneyRounding;
    a.centPercent = (d.flags & storage::kFeldFlag_PTM1C) != 0;
    // Only rich-text fields refuse over-long input, which is what lets the reader return TooLong
    // in SaveField.
    a.refuseLonger = (f.options & kOptRTF) != 0;
    // Counts 0 to 2: one for zterm and one for filial or filsta; for example zterm set together
    // with filsta gives 2.
    a.shift = static_cast<uint8_t>((f.zterm ? 1 : 0) + (f.filial || f.filsta ? 1 : 0));
    // The mask's value map applies only to fields with the kOptTRANSF option.
    a.valueMap = (f.options & kOptTRANSF) ? mask.valueMap : nullptr;
    return a;
}

// ---- save pass ----------------------------------------------------------------

void CMaskDialog::DoDataExchange(ui::DataExchange& dx)
{
    // Without a mask nothing is exchanged in either direction.
    if (!mask)
        return;
    // A plain load rewrites the controls at level 0 without forcing list refills, so
    // ReadLinkedRecord runs no lookup procedures.
    if (!dx.Saving()) {
        LoadControls(0, false);
        return;
    }
    SavePass(dx);
}

// Reads the current page's controls; if any failure occurs, the exchange is marked failed and no
// load pass follows.
void CMaskDialog::SavePass(ui::DataExchange& dx)
{
    if (tables::OpenVars().DB_Aktiv)
        Server_Protokolleintrag("DEBUG: Funktion 'DoDataExchange': DB_Aktiv ist TRUE", mask->Ctx(52974));
    // Resets the pending state of every field on this page first, so a nonzero newState during the
    // next loop can only come from a notice sent earlier in the same pass.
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
        // Skipped fields: display kinds above 1, other pages, fields without a control, and fields
        // already locked by an earlier field's notice in this pass.
        if (f.naKind > 1 || f.kind > 1 || f.page != page || f.tabPage != tabPage || f.newState != 0 || !f.control)
            continue;
        bool changed = false;
        // SaveField returns false only for a rich text that does not fit; Fail carries its box
        // text and control id and ends the pass.
        if (!SaveField(i, changed)) {
            // Refused (rich text too long): the box names it, the focus goes to it.
            dx.Fail(f.controlId, refusal_);
            return;
        }
        // A changed field that drives lock fields needs at least level 1 so the locks are
        // evaluated again.
        if (f.lockCount && changed)
            level = std::max(level, 1);
        // An unchanged field is still processed when it is the one named by fieldToProcess.
        if (!changed && fieldToProcess != static_cast<int16_t>(i))
            continue;
        const FeldDef* d = FieldDefOf(f);
        // A field linked to another table marks every display field (naKind above 1) of its parent
        // group for refresh and its parent for a reload of the linked record; the group's parent
        // is parentField or the field itself.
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
            // The pending field is cleared so it is not processed again by the next pass.
            fieldToProcess = -1;
        }
        // The mask's standing refresh request is set aside so the notice's own request can be
        // read; afterwards the higher of the two is kept.
        const uint8_t saved = mask->refreshRequest;
        mask->refreshRequest = 0;
        mask->reloadLists = 0;
        mask->NotifyFieldChanged(static_cast<int32_t>(i + 1));
        if (mask->refreshRequest < saved)
            mask->refreshRequest = saved;
        level = std::max<int>(level, mask->refreshRequest);
        if (mask->reloadLists)
            force = true;
        // Only the first changed field is reported per pass; the fields after it are not read this
        // time.
        if (changed)
            break;
    }
    // When nothing asked for a refresh or a list reload, the controls are left as they are.
    if (level == 0 && !force)
        return;
    LoadControls(level, force);
}

namespace {

// What the save pass did with a field whose control is a choice.
enum class ChoiceSaved {
    Typed,      // no choice: the field is read from its text
    Stored,     // the choice is stored
    Unchanged,  // the value stays as it is
};

// The value of a field whose control is a choice (check box, radio buttons, an
// enumeration's combo box, a list); Typed for a field read from its text.
ChoiceSaved SaveChoice(const CMaske& mask, Maskenfeld& f, const FeldDef& d, uint8_t* value)
{
    ui::Control* c = f.control;
    // Button 0 is the field's own control and button i is radio[i - 1] within kMaxRadioObjects;
    // the first checked one gives the index. With three buttons and radio[1] checked the result is
    // 2; with none checked it is -1, which the callers store as the byte 255.
    auto radioIndex = [&f]() -> int {
        for (int i = 0; i < f.radioCount; ++i) {
            ui::Control* b = i == 0 ? f.control : (i - 1 < kMaxRadioObjects ? f.radio[i - 1] : nullptr);
            if (b && b->Owner().GetCheck(b->Id()) == 1)
                return i;
        }
        return -1;
    };
    // -1 when the control is no combo box or nothing is selected.
    auto comboIndex = [c]() -> int {
        auto* combo = dynamic_cast<ui::ComboBox*>(c);
        return combo ? combo->CurSel() : -1;
    };
    switch (d.type) {
        case 'B':
            if (f.options & kOptTree)
                return ChoiceSaved::Unchanged;  // a tree never counts as changed
            // The exempt control always stores 0 for a 'B' field.
            if (f.controlId == kExemptControlId) {
                value[0] = 0;
            } else if (f.radioCount > 0) {
                // A disabled radio group keeps the stored byte but still counts as stored, so no
                // text is written back.
                if (c->IsEnabled())
                    value[0] = static_cast<uint8_t>(radioIndex());
            } else {
                // The check state is cut to one byte.
                value[0] = static_cast<uint8_t>(c->Owner().GetCheck(f.controlId));
            }
            return ChoiceSaved::Stored;
        case 'U':
        case 'W':
            if (IsListField(f))
                return ChoiceSaved::Unchanged;  // the list's own commands change it
            if (d.type == 'W' && IsEnumeration(d)) {
                const int sel = comboIndex();
                if (sel < 0)
                    return ChoiceSaved::Unchanged;  // a value no item shows stays as stored
                // The selection index is stored as a 16-bit little-endian value, the form
                // LoadField reads back with LoadLE16.
                platform::StoreLE16(value, static_cast<uint16_t>(sel));
                return ChoiceSaved::Stored;
            }
            return ChoiceSaved::Typed;
        case 'Y':
            if (f.radioCount > 0) {
                if (c->IsEnabled())
                    value[0] = static_cast<uint8_t>(radioIndex());
                return ChoiceSaved::Stored;
            }
            // Unlike a 'B' field, a 'Y' field with the exempt control keeps its value.
            if (f.controlId == kExemptControlId)
                return ChoiceSaved::Unchanged;
            if (IsEnumeration(d)) {
                const int sel = comboIndex();
                if (sel < 0)
                    return ChoiceSaved::Unchanged;  // a value no item shows stays as stored
                // The selection goes through StoredEnumByte; LoadField maps the byte back with
                // DisplayedEnumIndex.
                value[0] = StoredEnumByte(mask, f, static_cast<uint32_t>(sel));
                return ChoiceSaved::Stored;
            }
            return ChoiceSaved::Typed;
        default:
            return ChoiceSaved::Typed;
    }
}

// The box text of a rich text that does not fit its field.
std::string TooLongText(const std::string& field, size_t room)
{
    // Puts the field name in place of the first "%1" and the room in place of the first "%2"; a
    // placeholder missing from the language text is simply not filled.
    std::string message = GetLanguageText(kTextRtfTooLong);
    const std::string inserts[2] = {field, UIntToText(static_cast<uint32_t>(room))};
    for (int k = 0; k < 2; ++k) {
        const std::string place = k == 0 ? "%1" : "%2";
        const size_t at = message.find(place);
        if (at != std::string::npos)
            message.replace(at, 2, inserts[k]);
    }
    return message;
}

// A rich-text field's text goes to its plain-text field too (when its flag
// field, if it names one, is set).
void CopyToTextSource(const Maskenfeld& f, const std::string& text)
{
    // A zero or out-of-range plain-text field means there is nothing to copy to.
    if (!f.textSourceField || f.textSourceField >= storage::Dict().fieldCount)
        return;
    // The flag field's value is fetched through a bare Maskenfeld carrying only its field and
    // table; a missing value or a zero first byte stops the copy.
    if (f.flagField && f.flagField < storage::Dict().fieldCount) {
        Maskenfeld probe{};
        probe.field = f.flagField;
        probe.table = DB_TabNrVonFeld(f.flagField);
        const uint8_t* flag = FieldValue(probe);
        if (!flag || flag[0] == 0)
            return;
    }
    Maskenfeld target{};
    target.field = f.textSourceField;
    target.table = DB_TabNrVonFeld(f.textSourceField);
    if (uint8_t* t = FieldValue(target)) {
        const uint16_t tl = Feld(f.textSourceField).length;
        // The target is zeroed over its whole length and then filled with as much text as fits; a
        // 14-character text in a 10-byte field keeps its first 10 bytes and has no terminating
        // zero.
        std::memset(t, 0, tl);
        std::memcpy(t, text.data(), std::min<size_t>(text.size(), tl));
    }
}

// The holiday or weekday of a stored date, for the date's second control.
std::string DayName(const uint8_t* value)
{
    PackedDate date;
    // The stored bytes are copied into a PackedDate before reading it.
    std::memcpy(&date, value, sizeof date);
    // An empty date or a day above 60 gives no text.
    if (date.IsEmpty() || date.day > 60)
        return std::string();
    const int holiday = GetHolidayIndex(date);
    // A holiday's name takes the place of the weekday text.
    return holiday ? GetHolidayName(holiday) : GetLanguageText(72 + PackedDate::Weekday(date));
}

}  // namespace

// Reads one field from its control; returns false only when the typed rich text must be refused,
// and sets changed when the record bytes differ afterwards.
bool CMaskDialog::SaveField(uint32_t pos, bool& changed)
{
    Maskenfeld& f = *mask->Field(pos);
    const FeldDef* d = FieldDefOf(f);
    uint8_t* value = FieldValue(f);
    changed = false;
    // No definition or no value buffer means there is nothing to save, without refusal.
    if (!d || !value)
        return true;
    const uint8_t type = d->type;
    const uint16_t length = d->length;
    const base::FieldType* t = base::FindFieldType(type);
    // The type's size must fit the defined length before any bytes are touched.
    if (t && t->size > length)
        return true;  // a field shorter than its type holds no value
    // A copy of the old bytes for the change test at the end, so the same value typed in another
    // form does not count as changed.
    const std::vector<uint8_t> old(value, value + length);
    ui::Control* c = f.control;
    ui::RichEdit* rich = RtfEdit(c, f);
    // Rich edits give their RTF stream, other controls their text.
    std::string typed = rich ? rich->StreamOutRtf() : ControlText(c);
    // An empty rich edit over an empty field leaves it empty: the bare RTF frame
    // would count as a change of every empty record.
    if (rich && value[0] == 0 && rich->StreamOutText().empty())
        typed.clear();
    // Typed text is capped at 20000 characters before it is stored or read.
    if (typed.size() > 20000)
        typed.resize(20000);
    // typedText keeps the raw (capped) input; formattedText below keeps the normalised form.
    typedText.Assign(typed.c_str());

    base::FieldRead read;
    read.normal = typed;
    // SaveChoice may already have written the value; only Typed falls through to the type's
    // reader.
    switch (SaveChoice(*mask, f, *d, value)) {
        case ChoiceSaved::Unchanged:
            return true;
        case ChoiceSaved::Stored:
            // A stored choice is never written back into its control as text.
            read.writeBack = false;
            break;
        case ChoiceSaved::Typed: {
            if (!t || !t->read)
                return true;  // not exchanged
            const base::FieldExchangeArgs args = FieldExchangeArgsOf(*mask, f, *d, *t);
            // The reader reports the room left in read.room, which goes into the refusal text.
            if (t->read(typed, value, args, read) == base::FieldReadResult::TooLong) {
                // Cut rich text cannot be read again: refuse it whole.
                refusal_ = TooLongText(FieldName(f), read.room);
                return false;
            }
            // Only text types with the RTF option mirror their read text into the plain-text
            // field.
            if (t->Has(base::FieldType::kText) && (f.options & kOptRTF))
                CopyToTextSource(f, read.normal);
            if (t->Has(base::FieldType::kDayName) && f.secondControlId)
                SetItemText(f.secondControlId, DayName(value));
            break;
        }
    }
    formattedText.Assign(read.normal.c_str());
    // The normalised text replaces the control's text only when the reader allows it, the text
    // differs and the control is no rich edit, whose RTF must not be overwritten with plain text.
    if (read.writeBack && read.normal != typed && !rich)
        c->SetText(read.normal);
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
        // The main table takes a use object unless it lives in memory only; friend tables are
        // scanned when the first friend entry is nonzero, and zero entries are skipped.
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
        // Once locked, later calls in the same pass do nothing; a pass without tables never locks.
        if (locked_ || objects_.empty())
            return;
        locked_ = true;
        // One table takes its own lock; several lock through the first object with the rest passed
        // as friends.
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
        // The lock is released through the first object only; the destructor calls this too, so
        // leaving LoadControls early still unlocks, and a second call does nothing.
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

// Set by LoadControls for the duration of its loop; a nested load pass saves the outer pointer and
// puts it back.
LoadPassTables* g_pass = nullptr;  // the running load pass's tables

}  // namespace

void CMaskDialog::LoadControls(int level, bool force)
{
    if (!mask)
        return;
    SetCurrent(this);
    // refreshLevel_ keeps the level of the running pass for code called from it.
    refreshLevel_ = level;
    LoadPassTables tables(*mask);
    LoadPassTables* outer = g_pass;
    g_pass = &tables;
    for (uint32_t i = 0; i < mask->fieldCount; ++i) {
        Maskenfeld& f = *mask->Field(i);
        // A field on another tab page is still visited when its kind is kNaNAINoShow, so its
        // presence and locks are evaluated; its control is not written (see below).
        if (f.page != page || (f.tabPage != tabPage && f.naKind != kNaNAINoShow) || f.kind >= 3)
            continue;
        const FeldDef* d = FieldDefOf(f);
        if (!d)
            continue;
        // Same marking as in the save pass, but only for dependent fields on this page and tab
        // page, and the parent is marked only when such a dependent exists.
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
        // The linked record is read before the field is written so the dependent display fields
        // show fresh values; the level decides whether lookup procedures may run.
        if (f.reloadLinked) {
            ReadLinkedRecord(i, level);
            f.reloadLinked = 0;
        }
        bool write;
        // Kinds 0, 1, 6, 7, 9 and 10 are always written, kinds 2 to 4 only when marked for refresh
        // or forced, all others never.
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
        // With write false, LoadField still reports presence and the lock value without touching
        // the control.
        const bool present = LoadField(i, write, lockValue);
        // Flag kinds show their control while the value is present; kNaNFlag does the opposite.
        if (f.control && (f.naKind == 5 || f.naKind == kNaFlag))
            f.control->Show(present);
        if (f.control && f.naKind == kNaNFlag)
            f.control->Show(!present);
        ApplyNewState(f);
        EvaluateLockFields(i, lockValue);
    }
    g_pass = outer;
    MarkFilledPages();
    // The list buttons are set only on the first page and tab page: eight entries of 21 bytes,
    // each a length byte followed by at most 20 characters; a button with empty text is disabled.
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

// Applies a field's pending state and visibility only when they differ from the applied ones.
void CMaskDialog::ApplyNewState(Maskenfeld& f)
{
    if (f.newState == f.appliedState && f.newShow == f.appliedShow)
        return;
    // Fields of kind kNaNoControl only record the state; the control is enabled when newState is 0
    // and flagged when it is 1.
    if (f.naKind != kNaNoControl)
        ApplyFieldState(f, f.newState == 0, false, (f.options & kOptLockPending) != 0, f.newState == 1);
    f.appliedState = f.newState;
    f.appliedShow = f.newShow;
    // The pending-lock option is used once and cleared.
    f.options &= ~kOptLockPending;
}

// Writes one field's value into its control (when write is set) and returns whether the field
// holds a value; lockValue gets the number the lock fields compare against.
bool CMaskDialog::LoadField(uint32_t pos, bool write, uint16_t& lockValue)
{
    Maskenfeld& f = *mask->Field(pos);
    const FeldDef* d = FieldDefOf(f);
    uint8_t* value = FieldValue(f);
    lockValue = 0;
    if (!d || !value)
        return false;
    // Without write the control is null, so every helper below does nothing while presence and
    // lock value are still computed.
    ui::Control* c = write ? f.control : nullptr;
    const uint8_t type = d->type;
    const base::FieldType* t = base::FindFieldType(type);
    if (t && t->size > d->length)
        return false;
    // A control that shows the text already is left alone (no change notice).
    ui::RichEdit* rich = RtfEdit(c, f);
    // The control's current text or RTF is compared first, so an unchanged control is not
    // rewritten.
    auto show = [&](const std::string& text) {
        if (rich) {
            if (rich->StreamOutRtf() != text)
                rich->StreamInRtf(text);
        } else if (c && c->Text() != text) {
            c->SetText(text);
        }
    };
    // Button numbering as in the save pass: exactly the button whose index equals v is checked.
    auto check = [&](uint32_t v) {
        if (c)
            for (int i = 0; i < f.radioCount; ++i) {
                ui::Control* b = i == 0 ? f.control : (i - 1 < kMaxRadioObjects ? f.radio[i - 1] : nullptr);
                if (b)
                    b->Owner().SetCheck(b->Id(), static_cast<uint32_t>(i) == v ? 1 : 0);
            }
    };
    // The enumeration's items are inserted anew each time before the index is selected.
    auto fillCombo = [&](int index) {
        if (auto* combo = dynamic_cast<ui::ComboBox*>(c)) {
            combo->ResetContent();
            for (const std::string& item : EnumerationItems(*d))
                combo->InsertString(-1, item);
            combo->SetCurSel(index);
        }
    };
    // An index outside the item list shows empty text.
    auto showItem = [&](int index) {
        const std::vector<std::string> items = EnumerationItems(*d);
        show(index >= 0 && static_cast<size_t>(index) < items.size() ? items[static_cast<size_t>(index)]
                                                                     : std::string());
    };

    // Choices: a check box, radio buttons, an enumeration, a list.
    if (type == 'B') {
        const uint8_t v = value[0];
        if (f.radioCount > 0) {
            check(v);
            lockValue = v;
        } else if (f.naKind == kNaNAI || f.naKind == kNaNAINoDisable) {
            show(GetLanguageText(v ? 35 : 36));
            lockValue = v != 0;
        } else if (!(f.options & kOptTree)) {
            if (c)
                SetCheck(f.controlId, v);
            lockValue = v != 0;
        }
        return v != 0;
    }
    if ((type == 'U' || type == 'W') && IsListField(f)) {
        // FillList may cut the stored row count to maxRows, so the count is read only afterwards;
        // the lock value keeps its low 16 bits.
        FillList(f, value);
        const uint32_t rows = type == 'U' ? platform::LoadLE32(value) : platform::LoadLE16(value);
        lockValue = static_cast<uint16_t>(rows);
        return rows != 0;
    }
    if (type == 'W' && IsEnumeration(*d)) {
        const uint16_t v = platform::LoadLE16(value);
        // Editable kinds (naKind 0 or 1) get a filled combo box; the others show only the item's
        // text.
        if (c && f.naKind <= 1)
            fillCombo(v);
        else
            showItem(v);
        lockValue = v;
        return v != 0;
    }
    if (type == 'Y' && (f.radioCount > 0 || IsEnumeration(*d))) {
        const uint8_t v = value[0];
        // The lock value is the stored byte, not the displayed index.
        lockValue = v;
        if (f.radioCount > 0) {
            check(v);
        } else {
            const int index = DisplayedEnumIndex(*mask, f);
            if (c && f.naKind <= 1)
                fillCombo(index);
            else
                showItem(index);
        }
        return v != 0;
    }

    // Types without a show function are not exchanged and count as absent.
    if (!t || !t->show)
        return false;  // not exchanged
    const base::FieldShown shown = t->show(value, FieldExchangeArgsOf(*mask, f, *d, *t));
    show(shown.text);
    // For length-byte types with kOptLFF the caret goes to the end of the shown text.
    if (t->Has(base::FieldType::kLengthByte) && c && (f.options & kOptLFF))
        if (auto* edit = dynamic_cast<ui::Edit*>(c)) {
            const int end = static_cast<int>(shown.text.size());
            edit->SetSel(end, end);
        }
    if (t->Has(base::FieldType::kDayName) && c && f.secondControlId)
        SetItemText(f.secondControlId, DayName(value));
    lockValue = shown.lockValue;
    return shown.present;
}

// Shows a list field's rows in its list view or list box; the field's definition is known to
// exist, since LoadField checked it before calling.
void CMaskDialog::FillList(Maskenfeld& f, uint8_t* value)
{
    const FeldDef& d = *FieldDefOf(f);
    const bool isU = d.type == 'U';
    uint32_t count = isU ? platform::LoadLE32(value) : platform::LoadLE16(value);
    // The count is clamped to maxRows and written back; with maxRows 50 a stored 80 becomes 50.
    if (f.maxRows && count > f.maxRows) {
        count = f.maxRows;
        if (isU)
            platform::StoreLE32(value, count);
        else
            platform::StoreLE16(value, static_cast<uint16_t>(count));
    }
    auto* view = dynamic_cast<ui::ListView*>(f.control);
    auto* box = dynamic_cast<ui::ListBox*>(f.control);
    if (!view && !box)
        return;
    // The selection before refilling, reused below when still in range.
    const int remembered = view ? view->SelectedItem() : box->CurSel();
    int registration = -1;
    // The list's slot among the registered lists; without a match it stays -1.
    for (int r = 0; r < kRegisteredLists; ++r)
        if (mask->registeredListIds[r] == f.controlId)
            registration = r;
    // A registered list whose flag byte is zero is kept as it is and only reselected; every refill
    // sets that flag back to zero.
    const bool keep =
        registration >= 0 && mask->registeredLists[registration] && *mask->registeredLists[registration] == 0;
    if (!keep) {
        DeferredWaitCursorGuard wait;
        // The wait cursor starts only for more than 500 rows or a view with more than 1000 items.
        if (count > 500 || (view && view->ItemCount() > 1000))
            wait.Begin();
        if (f.beforeFillProc)
            reinterpret_cast<MaskFillProc>(f.beforeFillProc)(registration, 0);
        // The tables are locked lazily, only when a list is really filled.
        if (g_pass)
            g_pass->Lock();
        // Without a row-text function the rows are the text fields that follow
        // the list field in its table: never more rows than the table has.
        uint32_t rows = count;
        if (!f.rowTextProc) {
            const TabDef& t = Tab(f.table);
            // The table's fields after the list field bound the rows; with field 100, lastField
            // 105 and a count of 8, an error is shown and 5 rows are filled.
            const uint32_t available = t.lastField > f.field ? t.lastField - f.field : 0;
            if (rows > available) {
                ShowErrorNumber(kTextListClamped, 0, mask->Ctx(52978), FieldName(f).c_str(), UIntToText(available));
                rows = available;
            }
        }
        // A list view without columns (its header not set up) shows one.
        if (view && view->ColumnCount() == 0)
            view->InsertColumn(0, "", view->PixelRect().Width());
        const int columns = view ? std::max(1, view->ColumnCount()) : 1;
        // A view keeps its leading items and drops the surplus ones so that unchanged rows need no
        // rewrite; a list box is cleared and refilled.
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
                // Only 'S' fields give row text: the first byte is the length, capped at the
                // field's length less one.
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
                // Cells come from the row text split at tab characters; once the text runs out,
                // further columns get empty text.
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
    // An invalid remembered selection falls back to the first row with kOptTOPDOWN, otherwise the
    // last; five rows and no selection give row 4.
    int select = remembered;
    if (select < 0 || static_cast<uint32_t>(select) >= count)
        select = (f.options & kOptTOPDOWN) ? 0 : static_cast<int>(count) - 1;
    if (view) {
        view->SelectItem(select);
        // A 'W' list view reports its selection as a field command, with procedureByte held at 1
        // for that call.
        if (d.type == 'W') {
            SetCurrent(this);
            CByteSetObj proc(&mask->procedureByte, 1);
            mask->OnFieldCommand(page, f.controlId, select);
        }
    } else {
        box->SetCurSel(select);
    }
}

// Reads the record of the table linked to a field and, when none is found, may run that table's
// lookup procedures.
void CMaskDialog::ReadLinkedRecord(uint32_t pos, int level)
{
    Maskenfeld& f = *mask->Field(pos);
    const FeldDef* d = FieldDefOf(f);
    // Returns for fields without a defined linked table.
    if (!d || d->linkedTable >= base::kNoTable || !storage::IsDefinedTable(d->linkedTable))
        return;
    // currentField holds the 1-based field position during the read and is reset to 0 at the end.
    Masks().currentField = static_cast<int32_t>(pos + 1);
    const CLevelSetObj levelGuard;
    if (f.options & kOptACTION)
        mask->OnActionField(1);
    if (g_pass)
        g_pass->Lock();
    std::unique_ptr<MaskRecordSnapshot> snapshot;
    // With kOptZUKUNFT1 the mask's record is kept and put back once the join has run, found or
    // not.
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
        // Lookups need a field that is neither locked nor empty, lookups not suppressed, no search
        // state unless it is a key field, and a nonzero level, so a plain load (level 0) never
        // runs them.
        if (!locked && !suppressLookups && (!mask->searchState || keyField) && v && v[0] != 0 && level != 0) {
            TabDef& lt = Tab(linked);
            // The first lookup also needs the switch, the optional permission flag and record
            // context 0 or 3; the context is 5 during the call and restored afterwards.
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
            // The second lookup leaves the context as it is and reactivates the pass's main use
            // object before joining again.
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
    // The main table is made current again after any of the paths above.
    DBI_Use(mask->mainTable, mask->Ctx(52987), 0);
    Masks().currentField = 0;
}
