// The set-up of a mask dialog when its window opens: caption, placement, the
// field controls and their settings by type, the other child controls, and
// the first data exchange.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/callcode/guards.h"
#include "base/format/fieldtypes.h"
#include "base/format/numtext.h"
#include "base/language/language.h"
#include "base/messages/message.h"
#include "dialogs/bitmap.h"
#include "dialogs/masks/controls/listcontrols.h"
#include "dialogs/masks/definition/maske.h"
#include "dialogs/masks/dialog/fieldcontrols.h"
#include "dialogs/masks/dialog/maskfields.h"
#include "dialogs/masks/dialog/richtexticons.h"
#include "dialogs/masks/maskdialog.h"
#include "dialogs/masks/services/maskglobals.h"
#include "storage/dictionary/catalogue.h"
#include "tables/globals/globals.h"
#include "tables/open/open.h"
#include "ui/controls/buttons.h"
#include "ui/controls/edits.h"
#include "ui/controls/lists.h"
#include "ui/controls/pages.h"
#include "ui/controls/views.h"
#include "ui/paint/draw.h"

using namespace dialogs;

namespace {

// A page record's permission: B set while A is absent or 0.
bool ViewOnlyPage(const MaskPageRecord& p)
{
    // With permissionB pointing at 1 and permissionA null or pointing at 0 the page is view-only;
    // a null permissionB or one pointing at 0 never is, whatever A holds.
    return p.permissionB && *p.permissionB != 0 && (!p.permissionA || *p.permissionA == 0);
}

// The message is "Feld \"" plus the field's name plus `rest`, so `rest` must bring the closing
// quote itself, as the button texts in SetUpFieldButtons do.
void ErrorForField(const Maskenfeld& f, const char* rest, const CMaske& m)
{
    std::string text = "Feld \"";
    text += FieldName(f);
    text += rest;
    ShowErrorBox(text.c_str(), m.Ctx(52972), 0, 0);
}

// Font n of the mask's fonts (0 "Courier New" 8 pt, 1 "MS Sans Serif" 8 pt, 2
// "Arial" 26 pt bold, 3 "Arial" 9 pt bold, ...).
ui::Font MaskLogFont(int n) { return kMaskFontTable[n]; }

// The font a child control of id `id` gets from the set-up; -1 none.
int ChildFont(int id)
{
    // The lower bound is exclusive, so 40490 itself gets no font while 40491 gets font 1; 40755
    // gets font 2 and 40855 font 3.
    if (id > 40490 && id <= 40609)
        return 1;
    if (id >= 40750 && id <= 40759)
        return 2;
    if (id >= 40850 && id <= 40859)
        return 3;
    return -1;
}

void SetButtonPicture(ui::Control* c, const dialogs::Bitmap* picture)
{
    // Anything but a push button, a null picture or an empty one leaves the control's current
    // image as it is.
    if (auto* button = dynamic_cast<ui::PushButton*>(c); button && picture && !picture->IsEmpty())
        button->SetImage(picture->width, picture->height, picture->pixels.data());
}

// The pictures of a tree's items: 1 an unchecked and 2 a checked item, 3 and 4
// the same for an item that follows a linked one, 5 a closed and 6 an open node.
dialogs::Bitmap TreePicture(int n)
{
    // A 13 x 13 transparent square: the frame runs along rows and columns 1 and 11, leaving a
    // one-pixel transparent margin, and everything inside it is white.
    constexpr int kSide = 13;
    constexpr uint32_t kClear = 0x00000000, kInk = 0xFF000000, kGrey = 0xFF808080, kFace = 0xFFFFFFFF;
    dialogs::Bitmap b(kSide, kSide, kClear);
    // Pictures 3 and 4 differ from 1 and 2 only in the grey frame and check mark.
    const uint32_t frame = n == 3 || n == 4 ? kGrey : kInk;
    for (int y = 1; y < kSide - 1; ++y)
        for (int x = 1; x < kSide - 1; ++x)
            b.At(x, y) = (x == 1 || y == 1 || x == kSide - 2 || y == kSide - 2) ? frame : kFace;
    // The check mark, two pixels thick, goes down from (3,5) to (5,7), then up from (6,6) to
    // (9,3): for x = 6 the line gives y = 7 - 1 = 6.
    if (n == 2 || n == 4)
        for (int x = 3; x <= 9; ++x) {
            const int y = x <= 5 ? 5 + x - 3 : 7 - (x - 5);
            b.At(x, y) = b.At(x, y + 1) = frame;
        }
    // Row 6 from x 3 to 9 gives the minus of the open node; picture 5 adds column 6 over the same
    // span, which makes a plus.
    if (n == 5 || n == 6)
        for (int x = 3; x <= 9; ++x) {
            b.At(x, 6) = kInk;
            if (n == 5)
                b.At(6, x) = kInk;
        }
    return b;
}

}  // namespace

// Fails when the dialog has no control of that id or kMaxFrontControls are held already; an id
// added twice is stored twice, and RaiseFrontControls brings each entry to the top after
// SetUpChildren.
bool CMaskDialog::AddFrontControl(int controlId)
{
    ui::Control* c = Item(controlId);
    if (!c || static_cast<int>(frontControls_.size()) >= kMaxFrontControls)
        return false;
    frontControls_.push_back(c);
    return true;
}

bool CMaskDialog::ShowProcedurePicture(int controlId, bool locked)
{
    // Only ids in [kFirstProcButton, kFirstProcButton + kProcSlots) index a procedure slot.
    if (!mask || controlId < kFirstProcButton || controlId >= kFirstProcButton + kProcSlots)
        return false;
    const MaskProcSlot& slot = mask->procs[controlId - kFirstProcButton];
    // A bitmap of the wanted state is preferred to the icon of that state; the other state's
    // pictures are never used as a fallback.
    const dialogs::Bitmap* picture = locked ? (slot.lockedBitmap ? slot.lockedBitmap : slot.lockedIcon)
                                            : (slot.normalBitmap ? slot.normalBitmap : slot.normalIcon);
    SetButtonPicture(Item(controlId), picture);
    // True when the slot has any picture at all, even when the one chosen for this state was null
    // and the button was left unchanged.
    return slot.normalBitmap || slot.lockedBitmap || slot.normalIcon || slot.lockedIcon;
}

// Needs the tree's wrapper adopted already: SetUpField adopts it before it calls here, so Wrapper
// finds it and its items are added after the six state images are set.
void CMaskDialog::SetUpTree(Maskenfeld& f)
{
    auto* tree = dynamic_cast<ui::TreeView*>(f.control);
    if (!tree)
        return;
    for (int n = 1; n <= 6; ++n) {
        const dialogs::Bitmap b = TreePicture(n);
        tree->SetStateImage(n, b.width, b.height, b.pixels.data());
    }
    // The items, one per tree element under its parent's, through the tree's
    // wrapper.
    if (auto* wrapper = dynamic_cast<CDlgTreeClass*>(Wrapper(f.controlId)))
        wrapper->AddItems();
}

void CMaskDialog::SetUpStatusControl()
{
    // Only the main dialog (page 0, no tab page) owns the status control, and only when the mask
    // has both the object and a control id.
    if (page != 0 || tabPage != 0 || !mask->statusControl || mask->statusControlId == 0)
        return;
    ui::Control* c = Item(mask->statusControlId);
    if (!c)
        return;
    mask->statusControl->Attach(c);
    c->SetFont(MaskLogFont(1));
}

void CMaskDialog::SetUpRichTextBackground()
{
    // Light green marks the rich-text fields while a language variant is chosen; otherwise
    // kNoColor is set, so the colour also goes back when the variant is 0.
    if (!mask->multiLanguage)
        return;
    const ui::COLORREF background = DBI_Sprachvariante != 0 ? kBrushLightGreen : ui::kNoColor;
    for (uint32_t i = 0; i < mask->fieldCount; ++i) {
        const Maskenfeld& f = *mask->Field(i);
        // Only this dialog's own fields that take input, hold rich text and have a control.
        if (f.page != page || f.tabPage != tabPage || f.naKind > 1 || !(f.options & kOptRTF) || !f.control)
            continue;
        ui::ControlColors colors = f.control->Colors();
        colors.background = background;
        f.control->SetColors(colors);
    }
}

// The returned pointer stays valid while wrappers_ owns the wrapper, that is until DestroyControls
// clears the list; Wrapper() looks wrappers up by id in this list and takes the first match.
CDlgMetaClass* CMaskDialog::Adopt(std::unique_ptr<CDlgMetaClass> wrapper, ui::Control* control)
{
    wrapper->Attach(control);
    wrappers_.push_back(std::move(wrapper));
    return wrappers_.back().get();
}

void CMaskDialog::SetUpCaption()
{
    // A caption stored earlier wins, so once the branch below has stored the text, later calls
    // only set it again.
    if (!caption.IsEmpty()) {
        SetCaption(caption.GetText());
        return;
    }
    std::string text = Caption();
    // The bound on `page` keeps the index inside mask->pages.
    if (tabPage == 0 && page <= kMaxSubPages && ViewOnlyPage(mask->pages[page])) {
        text += " (Nur Ansicht)";
        SetCaption(text);
    }
    if (mask->editKind == 16 || mask->editKind == 512) {
        // The search starts at position 1, so a caption beginning with "bearbeiten" keeps that
        // word.
        const size_t at = text.find("bearbeiten", 1);
        if (at != std::string::npos) {
            text.replace(at, std::strlen("bearbeiten"), "ansehen");
            SetCaption(text);
        }
        // The text is stored for edit kinds 16 and 512 even when no "bearbeiten" was found, with
        // the view-only suffix if it was added.
        caption.Assign(text.c_str());
    }
}

void CMaskDialog::SetUpField(uint32_t pos)
{
    Maskenfeld& f = *mask->Field(pos);
    const FeldDef* d = FieldDefOf(f);
    // A field without a definition gets no controls, wrappers or buttons at all.
    if (!d)
        return;
    const uint8_t type = d->type;
    if (f.controlId != 0) {
        ui::Control* c = Item(f.controlId);
        // The field is then marked as having no control so later passes leave it out, but its
        // buttons are still looked up.
        if (!c) {
            std::string text = "Feld \"%1\" hat keine gültige ID";
            text.replace(text.find("%1"), 2, FieldName(f));
            ShowErrorBox(text.c_str(), mask->Ctx(52973), 0, 0);
            f.naKind = kNaNoControl;
            f.control = nullptr;
            SetUpFieldButtons(f);
            return;
        }
        uint8_t inputClass = FieldInputClass(f);
        if (inputClass == 27 && (f.options & kOptNAUFW))
            inputClass = 29;
        // The wrapper keeps the field's position as a 16-bit index.
        const uint16_t index = static_cast<uint16_t>(pos);
        std::unique_ptr<CDlgMetaClass> wrapper;
        // The order decides the wrapper: a list procedure wins over the tree option, and a tree
        // field whose control is no TreeView gets a plain CDlgControl.
        if (f.listProc != 0 && f.listView)
            wrapper = std::make_unique<CListViewEx>(this, &f, inputClass, index);
        else if (f.listProc != 0)
            wrapper = std::make_unique<CDlgListBox>(this, &f, inputClass, index);
        else if (type == 'B' && (f.options & kOptTree) && dynamic_cast<ui::TreeView*>(c))
            wrapper = std::make_unique<CDlgTreeClass>(this);
        else
            wrapper = std::make_unique<CDlgControl>(this, &f, inputClass, index);
        // With several such list views, the last one set up holds the wheel.
        if (f.listProc != 0 && f.listView && (f.options & kOptWHEEL))
            wheelListId = f.controlId;
        f.control = c;
        CDlgMetaClass* w = Adopt(std::move(wrapper), c);
        // The list and tree controls take their rows, wheel, drops and double
        // clicks from their windows.
        if (auto* view = dynamic_cast<CListViewEx*>(w))
            view->AttachView(dynamic_cast<ui::ListView*>(c));
        else if (auto* box = dynamic_cast<CDlgListBox*>(w))
            box->AttachBox(dynamic_cast<ui::ListBox*>(c));
        else if (auto* tree = dynamic_cast<CDlgTreeClass*>(w))
            tree->AttachTree(dynamic_cast<ui::TreeView*>(c), &mask->treeElements);
        // A kind 4 field is the page's tab bar; its id is what OnInitDialog checks before it calls
        // SetUpTabPages.
        if (f.kind == 4)
            tabControlId = f.controlId;
        // The first field control set up on this dialog becomes the one OnActivate gives the focus
        // back to.
        if (!focusControl)
            focusControl = c;
    }
    if (f.kind != 4 && f.control) {
        // Radio groups.
        if ((type == 'Y' || type == 'B') && f.radioCount > 1) {
            if (CDlgControl* first = FieldControl(f.controlId))
                first->radioMember = 1;
            for (int i = 1; i < f.radioCount && i <= kMaxRadioObjects; ++i) {
                ui::Control* b = Item(f.controlId + i);
                f.radio[i - 1] = b;
                if (!b)
                    continue;
                auto w = std::make_unique<CDlgControl>(this, &f, 0, static_cast<uint16_t>(pos));
                w->radioMember = 1;
                Adopt(std::move(w), b);
            }
            if (f.options & kOptReadOnly) {
                f.control->Enable(false);
                for (int i = 1; i < f.radioCount && i <= kMaxRadioObjects; ++i)
                    if (f.radio[i - 1])
                        f.radio[i - 1]->Enable(false);
            }
        } else if (type == 'B' && (f.options & kOptTree)) {
            SetUpTree(f);
        } else if (type == 'B') {
            // A read-only B field stays enabled when its text begins with two spaces.
            if ((f.options & kOptReadOnly) && f.control->Text().rfind("  ", 0) != 0)
                f.control->Enable(false);
        }
        // Fields are forced into the state with all four switches off in mask mode with edit kind
        // 16, and with edit kind 4 on a view-only page.
        if (mask->maskMode != 0 && mask->editKind == 16)
            ApplyFieldState(f, false, false, false, false);
        else if (mask->editKind == 4 && page <= kMaxSubPages && ViewOnlyPage(mask->pages[page]))
            ApplyFieldState(f, false, false, false, false);
    }
    // Runs also for the tab bar field, whose further set-up ends just below.
    SetUpFieldButtons(f);
    if (!f.control || f.kind == 4)
        return;
    // A radio group already carries its choices, so only a plain Y or W field with an enumeration
    // is filled as a combo box.
    if ((type == 'Y' || type == 'W') && f.naKind <= 1 && f.radioCount == 0 && IsEnumeration(*d))
        FillEnumeration(f);
    LimitText(f);
    if (f.listProc != 0 && !f.listView && (type == 'W' || type == 'U'))
        f.control->SetFont(MaskLogFont(1));
    // Kinds 2 and 3 get the state with only the third switch on.
    if (f.kind == 2 || f.kind == 3)
        ApplyFieldState(f, false, false, true, false);
}

// Each of the four button ids of a field is checked and wrapped; the data, new and history buttons
// also depend on the field's linked table.
void CMaskDialog::SetUpFieldButtons(Maskenfeld& f)
{
    struct Button {
        uint16_t id;
        ui::Control** slot;
        const char* missing;
        bool linked;
    } buttons[] = {
        {f.vlId, &f.vlButton, "\" hat keine gültige VL-ID", false},
        {f.datenId, &f.datenButton, "\" hat keine gültige Datenknopf-ID", true},
        {f.neuId, &f.neuButton, "\" hat keine gültige Neuknopf-ID", true},
        {f.historieId, &f.historieButton, "\" hat keine gültige Historieknopf-ID", true},
    };
    const FeldDef* d = FieldDefOf(f);
    // Without a definition the linked table is kNoMaskTable, which fails the check below with an
    // error.
    const uint16_t linked = d ? d->linkedTable : kNoMaskTable;
    for (Button& b : buttons) {
        // Ids from kFirstProcButton upward are procedure buttons, which SetUpChildren handles.
        if (b.id == 0 || b.id >= kFirstProcButton)
            continue;
        ui::Control* c = Item(b.id);
        if (!c) {
            ErrorForField(f, b.missing, *mask);
            continue;
        }
        // A button already wrapped, for instance one shared with an earlier field, keeps the
        // wrapper and field it got first.
        if (!Wrapper(b.id))
            Adopt(std::make_unique<CDlgButton>(this, &f), c);
        *b.slot = c;
        if (!b.linked)
            continue;
        // The slot is filled before this check, so a button of a field with no valid key table is
        // still stored, only without the permission handling.
        if (linked >= base::kNoTable || !storage::IsDefinedTable(linked)) {
            ErrorForField(f, "\" ist kein Schlüsselfeld", *mask);
            continue;
        }
        const uint8_t* permission = TablePermission(linked);
        // The data button goes grey when the permission is 0, the new button when it is 0 or 2.
        if (permission && b.slot == &f.datenButton && *permission == 0)
            c->Enable(false);
        if (permission && b.slot == &f.neuButton && (*permission == 0 || *permission == 2))
            c->Enable(false);
    }
}

void CMaskDialog::FillEnumeration(Maskenfeld& f)
{
    auto* combo = Item<ui::ComboBox>(f.controlId);
    if (!combo)
        return;
    // Relies on the definition being present; SetUpField returns earlier when it is missing.
    const FeldDef& d = *FieldDefOf(f);
    combo->ResetContent();
    // Index -1 appends, so the items keep the order EnumerationItems gives.
    for (const std::string& item : EnumerationItems(d))
        combo->InsertString(-1, item);
    combo->SetCurSel(DisplayedEnumIndex(*mask, f));
    if (f.options & kOptReadOnly)
        combo->Enable(false);
}

// The field type sets the limit: for LengthLessOne a length of 11 gives 10 and a length of 0 or
// less gives 0; for Width, -12 gives 12; an unknown type gives -1, no limit.
void CMaskDialog::LimitText(Maskenfeld& f)
{
    const FeldDef& d = *FieldDefOf(f);
    const uint8_t type = d.type;
    const base::FieldType* t = base::FindFieldType(type);
    int limit = -1;
    switch (t ? t->limit : base::FieldTextLimit::None) {
        case base::FieldTextLimit::Length:
            limit = d.length;
            break;
        case base::FieldTextLimit::LengthLessOne:
            limit = d.length > 0 ? d.length - 1 : 0;
            break;
        case base::FieldTextLimit::Width:
            limit = std::abs(d.width);
            break;
        case base::FieldTextLimit::WidthUnlessList:
            if (f.listProc == 0 && !IsEnumeration(d))
                limit = std::abs(d.width);
            break;
        case base::FieldTextLimit::None:
            break;
    }
    // A rich-text field holds its text with the formatting: a limit on the
    // characters would cut it unreadably; the save pass refuses what does not fit.
    if (f.options & kOptRTF)
        limit = -1;
    // A limit of 0 or -1 sets no limit on the control.
    const bool readOnly = (f.options & kOptReadOnly) != 0;
    if (auto* edit = Item<ui::Edit>(f.controlId)) {
        if (limit > 0)
            edit->SetLimitText(limit);
        // A number is refused as it is typed when the field could not hold it,
        // rather than brought into the type's range unseen on saving.
        if (t && t->Has(base::FieldType::kBounded) && t->read && !edit->IsMultiLine()) {
            // The field is looked up by its place at each check: the field
            // array may move.
            uint32_t place = 0;
            // When the field is not found, `place` ends at fieldCount and the check below then
            // accepts every text.
            while (place < mask->fieldCount && mask->Field(place) != &f)
                ++place;
            CMaske* owner = mask;
            // The check holds the mask, the place and the type rather than the field: it accepts
            // any text once that place holds no field or a field of another type.
            edit->SetInputCheck([owner, place, t](const std::string& text) {
                const Maskenfeld* field = place < owner->fieldCount ? owner->Field(place) : nullptr;
                const FeldDef* def = field ? FieldDefOf(*field) : nullptr;
                return !def || def->type != t->letter ||
                       base::TypedValueFits(*t, text, FieldExchangeArgsOf(*owner, *field, *def, *t));
            });
        }
        // Disabled disables the edit; any other form makes it read-only when a limit of 0 or more
        // was found or the form is ReadOnly, and otherwise leaves it writable.
        if (readOnly) {
            const base::FieldReadOnlyForm form = t ? t->readOnly : base::FieldReadOnlyForm::ByLimit;
            if (form == base::FieldReadOnlyForm::Disabled)
                edit->Enable(false);
            else if (limit >= 0 || form == base::FieldReadOnlyForm::ReadOnly)
                edit->SetReadOnly(true);
        }
    } else if (auto* rich = Item<ui::RichEdit>(f.controlId)) {
        if (limit > 0)
            rich->SetLimitText(limit);
        if (readOnly)
            rich->SetReadOnly(true);
    }
}

// Two passes over the child controls: the first decides what is shown and which buttons are
// replaced, the second sets pictures, fonts, wrappers and states.
void CMaskDialog::SetUpChildren()
{
    const MaskGlobals& g = Masks();
    std::vector<int> replaced;
    for (int id : ItemIds()) {
        ui::Control* c = Item(id);
        if (!c)
            continue;
        if (id == 40439 || id == 40849)
            c->Show(g.languageButtons != 0);
        if (id == 40490)
            c->Show(g.showControl40490 != 0);
        if (id >= 41100 && id <= 41119 && g.alternativeButtons >= 1) {
            // An alternative setting of 1 shows id + 40 instead (41105 becomes 41145), any higher
            // setting id + 300; without that alternative control the original stays shown.
            const int alternative = id + (g.alternativeButtons == 1 ? 40 : 300);
            if (ui::Control* alt = Item(alternative)) {
                c->Show(false);
                alt->Show(true);
                // Replaced buttons are recorded so the second pass gives them no wrapper.
                replaced.push_back(id);
            }
        }
    }
    // Has to come before the lookups of 40910 to 40912 below, which take their pictures from the
    // resources it registers.
    RegisterRichTextIcons();
    for (int id : ItemIds()) {
        ui::Control* c = Item(id);
        if (!c)
            continue;
        // The rich edits 128 and 129 keep their typography (the toolkit lays
        // out their text fully in any case); the format buttons show their icons.
        if (id == 128 || id == 129)
            continue;
        if (id >= 40910 && id <= 40912) {
            SetButtonPicture(c, dialogs::FindBitmapResource(kRichTextIconFirst + id - 40910));
            continue;
        }
        if (const int font = ChildFont(id); font >= 0)
            c->SetFont(MaskLogFont(font));
        // These ids, and the buttons replaced above, never get a general button wrapper.
        const bool skip = id == 40101 || (id >= 40490 && id <= 40609) || (id >= 40750 && id <= 40759) ||
                          (id >= 40850 && id <= 40859) ||
                          std::find(replaced.begin(), replaced.end(), id) != replaced.end();
        const bool button = dynamic_cast<ui::PushButton*>(c) != nullptr;
        if (button && (id == ui::IDOK || id == ui::IDCANCEL || id >= 40000) && !skip && !Wrapper(id)) {
            // Buttons beyond kMaxExtraButtons stay without a wrapper and get no handling of their
            // own.
            if (extraButtons_ < kMaxExtraButtons) {
                Adopt(std::make_unique<CDlgButton>(this, nullptr), c);
                ++extraButtons_;
            }
        }
        if (id == ui::IDOK) {
            openedByOk = 1;
            if (mask->maskMode != 0 && mask->editKind == 16)
                c->Enable(false);
        }
        if (id == 40717)
            showRecordCount = 1;
        if (id == 40718)
            showRecordNumber = 1;
        // For procedure buttons, language text 84 in the caption becomes text 86 when bit 1 of the
        // slot's flag is set and the edit permission is not 0.
        if (id >= kFirstProcButton && id <= 40440) {
            const MaskProcSlot& slot = mask->procs[id - kFirstProcButton];
            if ((slot.flag & 1) && g.editPermission && *g.editPermission) {
                std::string text = c->Text();
                const std::string from = GetLanguageText(84);
                // An empty search text would be found at position 0, so it leaves the caption as
                // it is.
                const size_t at = from.empty() ? std::string::npos : text.find(from);
                if (at != std::string::npos) {
                    text.replace(at, from.size(), GetLanguageText(86));
                    c->SetText(text);
                }
            }
            ShowProcedurePicture(id, false);
            // State 3 hides the button, state 2 or a zero permission only greys it.
            if (slot.state == 3)
                c->Show(false);
            else if (slot.state == 2 || (slot.permission && *slot.permission == 0))
                c->Enable(false);
        }
        if (id >= kFirstSubPageButton && id <= 40139) {
            // Sub-page button ids map to page records by subtracting 40106; ids past kMaxSubPages
            // map to no record and are left as they are.
            const int k = id - 40106;
            if (k <= kMaxSubPages) {
                const MaskPageRecord& p = mask->pages[k];
                const bool aZero = !p.permissionA || *p.permissionA == 0;
                if (p.state == 3)
                    c->Show(false);
                else if (p.state == 2 || (p.permissionB && *p.permissionB == 0 && aZero) ||
                         (!p.permissionB && p.permissionA && *p.permissionA == 0))
                    c->Enable(false);
            }
        }
    }
}

void CMaskDialog::RaiseFrontControls()
{
    for (ui::Control* c : frontControls_)
        c->BringToTop();
}

void CMaskDialog::SetUpTabPages()
{
    // tabControlId is the kind 4 field's control set up by SetUpField; without that control there
    // is nothing to fill.
    auto* bar = Item<ui::TabControl>(tabControlId);
    if (!bar)
        return;
    // The tab pages of this page and tab control, in tab order.
    std::vector<int> records;
    for (int i = 0; i < kTabPages; ++i) {
        const CMaskDialog* d = mask->tabPages[i].dialog.get();
        // A tab page whose tab control is not set yet is taken too, and is bound to this bar
        // below.
        if (d && d != this && d->page == page && d->tabPage != 0 &&
            (d->tabControlId == 0 || d->tabControlId == tabControlId))
            records.push_back(i);
    }
    if (records.empty())
        return;
    // stable_sort keeps the array order for tab pages with equal tab indexes.
    std::stable_sort(records.begin(), records.end(), [this](int a, int b) {
        return mask->tabPages[a].dialog->tabIndex < mask->tabPages[b].dialog->tabIndex;
    });
    int current = records.front();
    // currentTab is one more than a record index. With sorted records [2, 0, 5], a currentTab of 3
    // picks 2 and one of 6 picks 5; when none fits, as with 7, the first record is taken.
    for (int r : records)
        if (r + 1 >= mask->currentTab) {
            current = r;
            break;
        }
    hasTabControl = 1;
    for (int r : records) {
        CMaskDialog* d = mask->tabPages[r].dialog.get();
        d->tabControlId = tabControlId;
        if (!d->IsWindow()) {
            // While busy is 1, UpdateWithTabPages returns 1 at once, so the new page's creation
            // runs no exchange of the whole page.
            CByteSetObj busy(&mask->busy, 1);
            // A page that fails to be created gets no tab and keeps its old tab index.
            if (!d->Create(this))
                continue;
        }
        std::string title = d->caption.GetText();
        if (title.empty())
            title = d->Caption();
        if (title.empty())
            title = d->Description().caption;
        // The tab's position is the page's tab index from here on.
        d->tabIndex = static_cast<uint8_t>(bar->AddTab(title, d));
        d->ShowWindow(ui::SW_SHOW);
        d->BringToTop();
    }
    // Only the current tab page stays visible.
    CMaskDialog* shown = mask->tabPages[current].dialog.get();
    for (int r : records) {
        CMaskDialog* d = mask->tabPages[r].dialog.get();
        if (d->IsWindow() && d != shown)
            d->ShowWindow(ui::SW_HIDE);
    }
    currentTabIndex = shown->tabIndex;
    // currentTab is written back so that it names the record chosen, even when it was out of range
    // before.
    mask->currentTab = static_cast<uint16_t>(current + 1);
    bar->HighlightItem(shown->tabIndex, true);
    bar->SetCurSel(shown->tabIndex);
    bar->Show(true);
    // The bar is as wide as its tabs.
    int width = 0;
    // Each tab adds its width plus 3 pixels: tabs of 60 and 80 give a bar 146 pixels wide.
    for (int i = 0; i < bar->TabCount(); ++i)
        width += bar->TabWidth(i) + 3;
    ui::Bounds area = bar->PixelRect();
    area.right = area.left + width;
    bar->MovePixels(area);
}

int CMaskDialog::InitialFocus(int hookAnswer)
{
    // Tab pages leave the hook's answer as it is; only the main dialog of a page places the focus.
    if (tabPage != 0)
        return hookAnswer;
    MaskGlobals& g = Masks();
    // The switch puts the focus on the first field of the page's main area, the caret after its
    // first character, and works once.
    if (g.firstFieldSwitch) {
        for (uint32_t i = 0; i < mask->fieldCount; ++i) {
            Maskenfeld& f = *mask->Field(i);
            if (f.page == page && f.tabPage == 0 && f.naKind <= 1 && f.control) {
                f.control->SetFocus();
                if (auto* edit = dynamic_cast<ui::Edit*>(f.control))
                    edit->SetSel(1, 1);
                break;
            }
        }
        g.firstFieldSwitch = 0;
        return 0;
    }
    if (mask->maskMode != 0) {
        // The field with that control id is looked for on every page; the request is cleared and 0
        // returned even when none is found.
        if (mask->focusAtStart != 0) {
            for (uint32_t i = 0; i < mask->fieldCount; ++i) {
                Maskenfeld& f = *mask->Field(i);
                if (f.controlId == mask->focusAtStart && f.control) {
                    f.FocusControl();
                    break;
                }
            }
            mask->focusAtStart = 0;
            return 0;
        }
        for (uint32_t i = 0; i < mask->fieldCount; ++i) {
            Maskenfeld& f = *mask->Field(i);
            if (f.page == page && (f.tabPage == 0 || f.tabPage == mask->currentTab) && f.naKind <= 1 && f.control &&
                f.kind != 4) {
                f.FocusControl();
                return 0;
            }
        }
        // In mask mode, 1 means no field on this page or the current tab page could take the
        // focus.
        return 1;
    }
    return hookAnswer;
}

bool CMaskDialog::OnInitDialog()
{
    // notInitialised stays 1 until the set-up below is done.
    notInitialised = 1;
    if (Description().y != 0)
        keepPosition = 1;  // only a dialog at the top edge is centred
    CMyDialog::OnInitDialog();
    if (!mask)
        return true;
    SetUpCaption();
    SetCurrent(this);
    int32_t hook = 1;
    {
        CByteSetObj busy(&mask->busy, 1);
        // busy keeps the exchange in UpdateWithTabPages from running while the mask's init hook
        // works; the hook's answer goes to InitialFocus.
        hook = mask->InitDialog(page, tabPage, this);
    }
    for (uint32_t i = 0; i < mask->fieldCount; ++i) {
        Maskenfeld& f = *mask->Field(i);
        if (f.page != page || f.tabPage != tabPage)
            continue;
        // Applied state and visibility are reset so the first data exchange sets them anew.
        f.appliedState = 0;
        f.appliedShow = 0;
        // Fields that take no input only get their control pointer: no wrapper, buttons or limits.
        if (f.naKind <= 1)
            SetUpField(i);
        else if (f.controlId && Item(f.controlId))
            f.control = Item(f.controlId);  // shown, never typed into
    }
    SetUpChildren();
    RaiseFrontControls();
    SetUpStatusControl();
    // tabControlId is only set here once SetUpField found a kind 4 field on this page.
    if (tabPage == 0 && tabControlId != 0) {
        SetUpTabPages();
        SetCurrent(this);  // the tab pages' set-up made each of them current
    }
    if (tabPage == 0) {
        mask->MarkFieldsForRefresh();
        mask->NotifyAllFields();
        // In search state the edit state is 1, and on the first page in record contexts 2 and 5 an
        // OK is posted at once.
        if (mask->searchState) {
            SetEditState(1);
            if (page == 0 && (DBI_SatzKontext == 2 || DBI_SatzKontext == 5))
                PostCommand(ui::IDOK);
        } else {
            SetEditState(2);
        }
    }
    fieldToProcess = -1;
    // loading is 1 only while the first exchange fills the controls.
    loading = 1;
    UpdateData(false);
    loading = 0;
    // 0 from InitialFocus makes OnInitDialog return false.
    const int answer = InitialFocus(hook);
    SetUpRichTextBackground();
    notInitialised = 0;
    // A command kept during set-up is posted now: its low 16 bits are the command id and its high
    // 16 bits the second argument, so 0x00050064 posts command 100 with 5.
    if (deferredCommand != 0) {
        PostCommand(static_cast<int>(deferredCommand & 0xFFFF), static_cast<int>(deferredCommand >> 16),
                    static_cast<intptr_t>(deferredCommandHigh));
        deferredCommand = 0;
        deferredCommandHigh = 0;
    }
    return answer != 0;
}

// Releases what the set-up bound, so the controls can be set up again; the main dialog of a page
// with tab pages releases theirs first.
void CMaskDialog::DestroyControls()
{
    if (tabPage == 0 && hasTabControl && mask)
        for (MaskTabPageRecord& t : mask->tabPages)
            if (t.dialog && t.dialog.get() != this && t.dialog->page == page)
                t.dialog->DestroyControls();
    // Clearing the wrappers ends every pointer Adopt returned.
    wrappers_.clear();
    extraButtons_ = 0;
    frontControls_.clear();
    if (mask)
        for (uint32_t i = mask->fieldCount; i-- > 0;) {
            Maskenfeld& f = *mask->Field(i);
            if (f.page != page || f.tabPage != tabPage || f.naKind > 1)
                continue;
            f.vlButton = f.datenButton = f.neuButton = f.historieButton = nullptr;
            for (ui::Control*& r : f.radio)
                r = nullptr;
            f.control = nullptr;
        }
    // Only the main dialog of page 0 attached the status control, so only it drops it.
    if (mask && page == 0 && tabPage == 0)
        mask->statusControl.reset();
    focusControl = nullptr;
    wheelListId = 0;
}
