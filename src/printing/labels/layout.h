// The label layout: the printable items of a label format in a flat table, the
// layout editor on it, and the pass that writes the items back into the format.
// Also the label form of the forms family and the record of the label texts.
//
// The editor is the mask dialog 32150 "Etikettenformat-Editor" with the label's
// drawing window in control 100. The drawing window paints nothing and takes
// the mouse without acting, and the four command buttons do nothing yet, so a
// pass through the editor gives every item back as it was.
#pragma once

#include <cstdint>
#include <memory>

#include "base/strings/cstr.h"
#include "dialogs/masks/definition/maske.h"
#include "printing/labels/etikett.h"
#include "printing/server/druckserver.h"
#include "ui/controls/owner_drawn.h"

inline constexpr int kLayoutEintraege = 100;

struct LayoutEintrag {
    int32_t art = 0;  // always 0
    uint8_t druck = 0;
    CStr200 beschriftung;  // empty
    int32_t x = 0, y = 0;
    uint8_t attrA = 0, gemeinsam = 0, attrB = 0, zusatz = 0;
    int32_t wert[5] = {};  // values 1 to 5
    int16_t wert6 = 0;
    EtikettSchrift schrift{};
    CStr200 text;
    uint8_t bild = 0;
};

struct LayoutTabelle {
    LayoutEintrag eintrag[kLayoutEintraege];
    int32_t anzahl = 0;
    // Carried for the editor, which does not use them yet.
    int32_t einstellung[4] = {800, 450, 5, 5};
    int32_t auswahl = 0;
    int32_t lesePos = 0;
};

// Every item empty and zero, count and read position 0, the settings 800, 450,
// 5, 5.
void LayoutTabelleLeeren(LayoutTabelle& t);
// Appends an item (kind 0, print flag, X, Y) and answers it; at 100 items the
// error box "Layout-Überlauf, QUN interner Fehler Nr. 209" and null.
LayoutEintrag* LayoutEintragAnfuegen(LayoutTabelle& t, uint8_t druck, int32_t x, int32_t y);
// The item at the read position: print flag, X and Y written, the read
// position moved on; null (nothing written) when every item was read.
const LayoutEintrag* LayoutEintragLesen(LayoutTabelle& t, uint8_t& druck, int32_t& x, int32_t& y);

// Adders and readers per kind of label item. A reader writes the members its
// adder took, in the widths of the label format, and then print flag, X and Y.
// Plain fields: attributes and font.
void LayoutFeldAnfuegen(LayoutTabelle& t, const EtikettFeld& f);
void LayoutFeldLesen(LayoutTabelle& t, EtikettFeld& f);
// Fields with a size (8, 16 to 23): values 1 and 2 = width and height.
void LayoutFeldAnfuegen(LayoutTabelle& t, const EtikettFeld& f, const LabelSize& g);
void LayoutFeldLesenGroesse(LayoutTabelle& t, EtikettFeld& f, LabelSize& g);
// Fields with an extra byte (2, 3, 28, 29, 35, 36, 61, 62).
void LayoutFeldAnfuegenZusatz(LayoutTabelle& t, const EtikettFeld& f, uint8_t zusatz);
void LayoutFeldLesenZusatz(LayoutTabelle& t, EtikettFeld& f, uint8_t& zusatz);
// Fields 12 and 45 with the byte they share.
void LayoutFeldAnfuegenGemeinsam(LayoutTabelle& t, const EtikettFeld& f, uint8_t gemeinsam);
void LayoutFeldLesenGemeinsam(LayoutTabelle& t, EtikettFeld& f, uint8_t& gemeinsam);
// Fields 66 to 73 with their 61-byte length-byte text.
void LayoutFeldAnfuegenText(LayoutTabelle& t, const EtikettFeld& f, const uint8_t* text);
void LayoutFeldLesenText(LayoutTabelle& t, EtikettFeld& f, uint8_t* text);
// Fields 0 and 33: attribute A and three values (values 1, 2 and 6).
void LayoutWerteAnfuegen(LayoutTabelle& t, const EtikettFeld& f, const LabelValues& werte);
void LayoutWerteLesen(LayoutTabelle& t, EtikettFeld& f, LabelValues& werte);
// Pictures: printed when the path is not empty.
void LayoutBildAnfuegen(LayoutTabelle& t, const LabelPicture& b);
void LayoutBildLesen(LayoutTabelle& t, LabelPicture& b);
// Lines: X1, Y1 as the position; values 3, 4, 5 = X2, Y2, width.
void LayoutLinieAnfuegen(LayoutTabelle& t, const LabelLine& l);
void LayoutLinieLesen(LayoutTabelle& t, LabelLine& l);

// The items of a format in the editor's order (78 items), and back.
void LayoutAusFormat(LayoutTabelle& t, const EtikettFormat& format);
void LayoutInFormat(LayoutTabelle& t, EtikettFormat& format);

// Shows the layout editor on the table (selection 0 first).
void LayoutEditor(LayoutTabelle& t);
// The editing pass on g_EtikettFormat: its items into a table, the editor, the
// items back.
void EtikettLayoutBearbeiten();
// The pass on a format with another editor (null: none).
void EtikettLayoutDurchlauf(EtikettFormat& format, void (*editor)(LayoutTabelle&));

// The target of the editor's print and preview buttons (the application's).
extern int32_t (*g_LayoutDatenZiel)(int32_t);

// The label's drawing window in the editor.
class CLayoutWindow : public ui::OwnerDrawn {
public:
    ~CLayoutWindow() override = default;
};

class CLayoutMaske : public CMaske {
public:
    CLayoutMaske();
    ~CLayoutMaske() override;
    // Fills control 100 of the main page with the drawing window and makes the
    // dialog the current mask dialog.
    int32_t InitDialog(uint8_t page, uint16_t tabPage, CMaskDialog* dialog) override;
    CLayoutWindow* Window() const { return window_.get(); }

private:
    std::unique_ptr<CLayoutWindow> window_;
};

// The label form of the forms family, with the block it owns.
class EtikettForm : public MU_FormSpeicher {
public:
    EtikettForm() = default;
    explicit EtikettForm(size_t size) : block(size ? std::make_unique<uint8_t[]>(size) : nullptr), size(size) {}
    ~EtikettForm() override = default;
    std::unique_ptr<uint8_t[]> block;
    size_t size = 0;
};

// The texts of a label, emptied by the constructor.
struct EtikettTexte {
    EtikettTexte();
    CStr200 a[6];
    int32_t nummer;
    CStr200 b[7];
    CStr1000 c[4];
    CStr200 d[11];
    CStr200 e[6];
};
