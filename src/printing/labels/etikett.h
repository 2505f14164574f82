// The label records that the application keeps and hands to the framework
// through global pointers: the label format (where each printable item of a
// label sits, with its font), the label print settings (the sheet; defined with
// the print server, which reads it) and the project data (currencies and default
// texts); and the operations on them.
//
// Records are little-endian bytes at named offsets, their numbers read and
// written through accessors. Texts are length-byte strings (a count byte, the
// characters, the rest of the field zero); field widths include the count byte.
// Positions, spacings and widths are in tenths of a millimetre.
//
// The procedures without arguments are bound by the application to buttons of
// its label masks (CMaske::DB_Proc); they find their record through the global
// pointers. While a pointer is null they show an error box and change nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byteorder.h"
#include "printing/server/etikettdaten.h"

// The old form of a font record: the five numbers as 16-bit values, then the
// eight bytes and the face name as EtikettSchrift has them from kOffItalic on.
struct OldLabelFont {
    static constexpr size_t kOffHeight = 0;       // 2: int16
    static constexpr size_t kOffWidth = 2;        // 2: int16
    static constexpr size_t kOffEscapement = 4;   // 2: int16
    static constexpr size_t kOffOrientation = 6;  // 2: int16
    static constexpr size_t kOffWeight = 8;       // 2: int16
    static constexpr size_t kOffRest = 10;        // 40: the eight bytes and the face name
    static constexpr size_t kRestLength = 40;
    static constexpr size_t kSize = 50;

    uint8_t bytes[kSize] = {};

    int16_t Height() const { return platform::LoadLE16s(bytes + kOffHeight); }
    int16_t Width() const { return platform::LoadLE16s(bytes + kOffWidth); }
    int16_t Escapement() const { return platform::LoadLE16s(bytes + kOffEscapement); }
    int16_t Orientation() const { return platform::LoadLE16s(bytes + kOffOrientation); }
    int16_t Weight() const { return platform::LoadLE16s(bytes + kOffWeight); }
    void SetHeight(int16_t v) { platform::StoreLE16(bytes + kOffHeight, static_cast<uint16_t>(v)); }
    void SetWidth(int16_t v) { platform::StoreLE16(bytes + kOffWidth, static_cast<uint16_t>(v)); }
    void SetEscapement(int16_t v) { platform::StoreLE16(bytes + kOffEscapement, static_cast<uint16_t>(v)); }
    void SetOrientation(int16_t v) { platform::StoreLE16(bytes + kOffOrientation, static_cast<uint16_t>(v)); }
    void SetWeight(int16_t v) { platform::StoreLE16(bytes + kOffWeight, static_cast<uint16_t>(v)); }
};
static_assert(OldLabelFont::kOffRest + OldLabelFont::kRestLength == OldLabelFont::kSize);
static_assert(OldLabelFont::kRestLength == EtikettSchrift::kOffCarried - EtikettSchrift::kOffItalic);
static_assert(sizeof(OldLabelFont) == OldLabelFont::kSize);

inline constexpr int kEtikettFelder = 74;
inline constexpr int kEtikettZusatzSchriften = 6;
inline constexpr int kEtikettTextFelder = 8;  // fields 66 to 73
inline constexpr int kEtikettErstesTextFeld = 66;
inline constexpr int kEtikettLinien = 8;
inline constexpr int kEtikettBilder = 2;

// One printable item of a label: print flag, position and attributes through
// the accessors, then the font (heights in tenths of a millimetre) and its
// description.
struct EtikettFeld {
    static constexpr size_t kOffDruck = 0;           // 1: printed
    static constexpr size_t kOffX = 1;               // 2: int16
    static constexpr size_t kOffY = 3;               // 2: int16
    static constexpr size_t kOffAttrA = 5;           // 1: alignment in the application's property dialogs
    static constexpr size_t kOffAttrB = 6;           // 1: rotation
    static constexpr size_t kOffSchrift = 7;         // 96: EtikettSchrift
    static constexpr size_t kOffBeschreibung = 103;  // 41: length-byte, "Arial, 10 Pkt."
    static constexpr size_t kBeschreibungLength = 41;
    static constexpr size_t kSize = 144;

    uint8_t head[kOffSchrift] = {};
    EtikettSchrift schrift;
    uint8_t beschreibung[kBeschreibungLength] = {};

    uint8_t Druck() const { return head[kOffDruck]; }
    int16_t X() const { return platform::LoadLE16s(head + kOffX); }
    int16_t Y() const { return platform::LoadLE16s(head + kOffY); }
    uint8_t AttrA() const { return head[kOffAttrA]; }
    uint8_t AttrB() const { return head[kOffAttrB]; }
    void SetDruck(uint8_t v) { head[kOffDruck] = v; }
    void SetX(int16_t v) { platform::StoreLE16(head + kOffX, static_cast<uint16_t>(v)); }
    void SetY(int16_t v) { platform::StoreLE16(head + kOffY, static_cast<uint16_t>(v)); }
    void SetAttrA(uint8_t v) { head[kOffAttrA] = v; }
    void SetAttrB(uint8_t v) { head[kOffAttrB] = v; }
};
static_assert(offsetof(EtikettFeld, schrift) == EtikettFeld::kOffSchrift);
static_assert(offsetof(EtikettFeld, beschreibung) == EtikettFeld::kOffBeschreibung);
static_assert(sizeof(EtikettFeld) == EtikettFeld::kSize);

// Width and height of a field's text (0: long texts are not cut).
struct LabelSize {
    static constexpr size_t kOffBreite = 0;  // 2: int16
    static constexpr size_t kOffHoehe = 2;   // 2: int16
    static constexpr size_t kSize = 4;

    uint8_t bytes[kSize] = {};

    int16_t Breite() const { return platform::LoadLE16s(bytes + kOffBreite); }
    int16_t Hoehe() const { return platform::LoadLE16s(bytes + kOffHoehe); }
    void SetBreite(int16_t v) { platform::StoreLE16(bytes + kOffBreite, static_cast<uint16_t>(v)); }
    void SetHoehe(int16_t v) { platform::StoreLE16(bytes + kOffHoehe, static_cast<uint16_t>(v)); }
};
static_assert(sizeof(LabelSize) == LabelSize::kSize);

// The three values of fields 0 and 33.
struct LabelValues {
    static constexpr size_t kOffW = 0;  // 3 x 2: int16
    static constexpr size_t kCount = 3;
    static constexpr size_t kSize = 6;

    uint8_t bytes[kSize] = {};

    int16_t W(size_t i) const { return platform::LoadLE16s(bytes + kOffW + 2 * i); }
    void SetW(size_t i, int16_t v) { platform::StoreLE16(bytes + kOffW + 2 * i, static_cast<uint16_t>(v)); }
};
static_assert(LabelValues::kOffW + 2 * LabelValues::kCount == LabelValues::kSize);
static_assert(sizeof(LabelValues) == LabelValues::kSize);

// An extra font: the font, its description and bytes of the application.
struct LabelExtraFont {
    static constexpr size_t kOffSchrift = 0;        // 96: EtikettSchrift
    static constexpr size_t kOffBeschreibung = 96;  // 41: length-byte
    static constexpr size_t kOffAnwendung = 137;    // 9
    static constexpr size_t kSize = 146;

    EtikettSchrift schrift;
    uint8_t beschreibung[41] = {};
    uint8_t anwendung[9] = {};
};
static_assert(offsetof(LabelExtraFont, beschreibung) == LabelExtraFont::kOffBeschreibung);
static_assert(offsetof(LabelExtraFont, anwendung) == LabelExtraFont::kOffAnwendung);
static_assert(sizeof(LabelExtraFont) == LabelExtraFont::kSize);

struct LabelLine {
    static constexpr size_t kOffDruck = 0;   // 1
    static constexpr size_t kOffX1 = 1;      // 2: int16
    static constexpr size_t kOffY1 = 3;      // 2: int16
    static constexpr size_t kOffX2 = 5;      // 2: int16
    static constexpr size_t kOffY2 = 7;      // 2: int16
    static constexpr size_t kOffBreite = 9;  // 1
    static constexpr size_t kSize = 10;

    uint8_t bytes[kSize] = {};

    uint8_t Druck() const { return bytes[kOffDruck]; }
    int16_t X1() const { return platform::LoadLE16s(bytes + kOffX1); }
    int16_t Y1() const { return platform::LoadLE16s(bytes + kOffY1); }
    int16_t X2() const { return platform::LoadLE16s(bytes + kOffX2); }
    int16_t Y2() const { return platform::LoadLE16s(bytes + kOffY2); }
    uint8_t Breite() const { return bytes[kOffBreite]; }
    void SetDruck(uint8_t v) { bytes[kOffDruck] = v; }
    void SetX1(int16_t v) { Put16(kOffX1, v); }
    void SetY1(int16_t v) { Put16(kOffY1, v); }
    void SetX2(int16_t v) { Put16(kOffX2, v); }
    void SetY2(int16_t v) { Put16(kOffY2, v); }
    void SetBreite(uint8_t v) { bytes[kOffBreite] = v; }

private:
    void Put16(size_t off, int16_t v) { platform::StoreLE16(bytes + off, static_cast<uint16_t>(v)); }
};
static_assert(LabelLine::kOffBreite + 1 == LabelLine::kSize);
static_assert(sizeof(LabelLine) == LabelLine::kSize);

struct LabelPicture {
    static constexpr size_t kOffDruck = 0;   // 1: 1 when a file is set (derived by EtikettFormatWandeln)
    static constexpr size_t kOffPfad = 1;    // 81: length-byte
    static constexpr size_t kOffX = 82;      // 2: int16
    static constexpr size_t kOffY = 84;      // 2: int16
    static constexpr size_t kOffByte1 = 86;  // 1: taken into the layout as attribute A
    static constexpr size_t kOffByte2 = 87;  // 1: taken into the layout as its picture byte
    static constexpr size_t kOffWert1 = 88;  // 2: int16
    static constexpr size_t kOffWert2 = 90;  // 2: int16
    static constexpr size_t kPfadLength = 81;
    static constexpr size_t kSize = 92;

    uint8_t bytes[kSize] = {};

    uint8_t Druck() const { return bytes[kOffDruck]; }
    uint8_t* Pfad() { return bytes + kOffPfad; }
    const uint8_t* Pfad() const { return bytes + kOffPfad; }
    int16_t X() const { return platform::LoadLE16s(bytes + kOffX); }
    int16_t Y() const { return platform::LoadLE16s(bytes + kOffY); }
    uint8_t Byte1() const { return bytes[kOffByte1]; }
    uint8_t Byte2() const { return bytes[kOffByte2]; }
    int16_t Wert1() const { return platform::LoadLE16s(bytes + kOffWert1); }
    int16_t Wert2() const { return platform::LoadLE16s(bytes + kOffWert2); }
    void SetDruck(uint8_t v) { bytes[kOffDruck] = v; }
    void SetX(int16_t v) { Put16(kOffX, v); }
    void SetY(int16_t v) { Put16(kOffY, v); }
    void SetByte1(uint8_t v) { bytes[kOffByte1] = v; }
    void SetByte2(uint8_t v) { bytes[kOffByte2] = v; }
    void SetWert1(int16_t v) { Put16(kOffWert1, v); }
    void SetWert2(int16_t v) { Put16(kOffWert2, v); }

private:
    void Put16(size_t off, int16_t v) { platform::StoreLE16(bytes + off, static_cast<uint16_t>(v)); }
};
static_assert(LabelPicture::kOffPfad + LabelPicture::kPfadLength == LabelPicture::kOffX);
static_assert(LabelPicture::kOffWert2 + 2 == LabelPicture::kSize);
static_assert(sizeof(LabelPicture) == LabelPicture::kSize);

// The label format: the fields, then the parts that some fields carry beside
// them, the extra fonts, texts, lines and pictures. Its parts are records and
// byte fields; bytes named anwendung are the application's, kept as they came.
struct EtikettFormat {
    static constexpr size_t kOffFeld = 71;              // 74 x 144: EtikettFeld
    static constexpr size_t kOffGroesse8 = 10727;       // 4: LabelSize of field 8
    static constexpr size_t kOffGroesse16 = 10731;      // 8 x 4: LabelSize of fields 16 to 23
    static constexpr size_t kOffWerte0 = 10763;         // 6: LabelValues of field 0
    static constexpr size_t kOffWerte33 = 10769;        // 6: LabelValues of field 33
    static constexpr size_t kOffZusatz = 10775;         // 8: fields 2, 3, 35, 36, 28, 29, 61, 62 (in this order)
    static constexpr size_t kOffZusatzSchrift = 10937;  // 6 x 146: LabelExtraFont
    static constexpr size_t kOffText = 11814;           // 8 x 61: fields 66 to 73, length-byte
    static constexpr size_t kOffLinie = 12302;          // 8 x 10: LabelLine
    static constexpr size_t kOffBild = 12382;           // 2 x 92: LabelPicture
    static constexpr size_t kOffGemeinsam = 12581;      // 1: shared by fields 12 and 45
    static constexpr size_t kTextLength = 61;
    static constexpr size_t kSize = 12582;

    uint8_t anwendung0[kOffFeld] = {};
    EtikettFeld feld[kEtikettFelder];
    LabelSize groesse8;
    LabelSize groesse16[8];
    LabelValues werte0;
    LabelValues werte33;
    uint8_t zusatz[8] = {};
    uint8_t anwendung1[154] = {};
    LabelExtraFont zusatzSchrift[kEtikettZusatzSchriften];
    uint8_t anwendung2 = 0;
    uint8_t text[kEtikettTextFelder][kTextLength] = {};
    LabelLine linie[kEtikettLinien];
    LabelPicture bild[kEtikettBilder];
    uint8_t anwendung3[15] = {};
    uint8_t gemeinsam = 0;
};
static_assert(offsetof(EtikettFormat, feld) == EtikettFormat::kOffFeld);
static_assert(offsetof(EtikettFormat, groesse8) == EtikettFormat::kOffGroesse8);
static_assert(offsetof(EtikettFormat, groesse16) == EtikettFormat::kOffGroesse16);
static_assert(offsetof(EtikettFormat, werte0) == EtikettFormat::kOffWerte0);
static_assert(offsetof(EtikettFormat, werte33) == EtikettFormat::kOffWerte33);
static_assert(offsetof(EtikettFormat, zusatz) == EtikettFormat::kOffZusatz);
static_assert(offsetof(EtikettFormat, zusatzSchrift) == EtikettFormat::kOffZusatzSchrift);
static_assert(offsetof(EtikettFormat, text) == EtikettFormat::kOffText);
static_assert(offsetof(EtikettFormat, linie) == EtikettFormat::kOffLinie);
static_assert(offsetof(EtikettFormat, bild) == EtikettFormat::kOffBild);
static_assert(offsetof(EtikettFormat, gemeinsam) == EtikettFormat::kOffGemeinsam);
static_assert(sizeof(EtikettFormat) == EtikettFormat::kSize);

inline constexpr int kProjektTextZahl = 30;

// The project data: the two currencies, the 30 default texts, the order of
// nine items and two extra texts, each part with the flag that the
// application sets once it filled the part. Texts are length-byte fields,
// reached through At with their offset and length; bytes not named here are
// the application's and kept as they came.
struct ProjektDaten {
    static constexpr size_t kOffAltesKennzeichen = 47;  // 4: length-byte, "##+" or "##-" in old records
    static constexpr size_t kOffTextWahl = 285;         // 1
    static constexpr size_t kOffWaehrungGesetzt = 341;  // 1
    // The first currency: places after the point, code, name, name of the hundredth.
    static constexpr size_t kOffNachkomma1 = 342;    // 1
    static constexpr size_t kOffCode1 = 343;         // 4: length-byte
    static constexpr size_t kOffName1 = 347;         // 31: length-byte
    static constexpr size_t kOffHundertstel1 = 378;  // 21: length-byte
    static constexpr size_t kOffEnde1 = 399;         // 1
    // The second currency: code, name, name of the hundredth.
    static constexpr size_t kOffCode2 = 402;                // 4: length-byte
    static constexpr size_t kOffName2 = 406;                // 31: length-byte
    static constexpr size_t kOffHundertstel2 = 437;         // 21: length-byte
    static constexpr size_t kOffEnde2 = 458;                // 1
    static constexpr size_t kOffWaehrungWert = 579;         // 2: int16
    static constexpr size_t kOffTexteGesetzt = 586;         // 1
    static constexpr size_t kOffTexte = 587;                // 1050: the 30 default texts, one after the other
    static constexpr size_t kOffReihenfolgeGesetzt = 1637;  // 1
    static constexpr size_t kOffReihenfolge = 1638;         // 9
    static constexpr size_t kOffZusatztexteGesetzt = 1648;  // 1
    static constexpr size_t kOffZusatztext = 1649;          // 2 x 41: length-byte
    static constexpr size_t kOffPlus = 1799;                // 1
    static constexpr size_t kSize = 1800;
    static constexpr size_t kKennzeichenLength = 4;
    static constexpr size_t kCodeLength = 4;
    static constexpr size_t kNameLength = 31;
    static constexpr size_t kHundertstelLength = 21;
    static constexpr size_t kTexteLength = 1050;
    static constexpr size_t kReihenfolgeLength = 9;
    static constexpr size_t kZusatztextLength = 41;

    uint8_t bytes[kSize] = {};

    uint8_t* At(size_t off) { return bytes + off; }
    const uint8_t* At(size_t off) const { return bytes + off; }

    uint8_t TextWahl() const { return bytes[kOffTextWahl]; }
    uint8_t WaehrungGesetzt() const { return bytes[kOffWaehrungGesetzt]; }
    uint8_t Nachkomma1() const { return bytes[kOffNachkomma1]; }
    uint8_t Ende1() const { return bytes[kOffEnde1]; }
    uint8_t Ende2() const { return bytes[kOffEnde2]; }
    int16_t WaehrungWert() const { return platform::LoadLE16s(bytes + kOffWaehrungWert); }
    uint8_t TexteGesetzt() const { return bytes[kOffTexteGesetzt]; }
    uint8_t ReihenfolgeGesetzt() const { return bytes[kOffReihenfolgeGesetzt]; }
    uint8_t Reihenfolge(size_t i) const { return bytes[kOffReihenfolge + i]; }
    uint8_t ZusatztexteGesetzt() const { return bytes[kOffZusatztexteGesetzt]; }
    uint8_t Plus() const { return bytes[kOffPlus]; }

    void SetTextWahl(uint8_t v) { bytes[kOffTextWahl] = v; }
    void SetWaehrungGesetzt(uint8_t v) { bytes[kOffWaehrungGesetzt] = v; }
    void SetNachkomma1(uint8_t v) { bytes[kOffNachkomma1] = v; }
    void SetEnde1(uint8_t v) { bytes[kOffEnde1] = v; }
    void SetEnde2(uint8_t v) { bytes[kOffEnde2] = v; }
    void SetWaehrungWert(int16_t v) { platform::StoreLE16(bytes + kOffWaehrungWert, static_cast<uint16_t>(v)); }
    void SetTexteGesetzt(uint8_t v) { bytes[kOffTexteGesetzt] = v; }
    void SetReihenfolgeGesetzt(uint8_t v) { bytes[kOffReihenfolgeGesetzt] = v; }
    void SetReihenfolge(size_t i, uint8_t v) { bytes[kOffReihenfolge + i] = v; }
    void SetZusatztexteGesetzt(uint8_t v) { bytes[kOffZusatztexteGesetzt] = v; }
    void SetPlus(uint8_t v) { bytes[kOffPlus] = v; }
};
static_assert(ProjektDaten::kOffCode1 + ProjektDaten::kCodeLength == ProjektDaten::kOffName1);
static_assert(ProjektDaten::kOffName1 + ProjektDaten::kNameLength == ProjektDaten::kOffHundertstel1);
static_assert(ProjektDaten::kOffHundertstel1 + ProjektDaten::kHundertstelLength == ProjektDaten::kOffEnde1);
static_assert(ProjektDaten::kOffCode2 + ProjektDaten::kCodeLength == ProjektDaten::kOffName2);
static_assert(ProjektDaten::kOffName2 + ProjektDaten::kNameLength == ProjektDaten::kOffHundertstel2);
static_assert(ProjektDaten::kOffHundertstel2 + ProjektDaten::kHundertstelLength == ProjektDaten::kOffEnde2);
static_assert(ProjektDaten::kOffTexte + ProjektDaten::kTexteLength == ProjektDaten::kOffReihenfolgeGesetzt);
static_assert(ProjektDaten::kOffReihenfolge + ProjektDaten::kReihenfolgeLength + 1 ==
              ProjektDaten::kOffZusatztexteGesetzt);
static_assert(ProjektDaten::kOffPlus + 1 == ProjektDaten::kSize);
static_assert(sizeof(ProjektDaten) == ProjektDaten::kSize);

// Set by the application (null while it has none). g_EtikettDruckDaten is the
// print server's (printing/server/etikettdaten.h).
extern EtikettFormat* g_EtikettFormat;
extern ProjektDaten* g_ProjektDaten;
// The target and kind of the data procedure of the label settings mask's print
// and preview buttons (the application's).
extern int32_t (*g_EtikettDatenZiel)(int32_t);
extern int32_t g_EtikettDatenArt;

namespace printing::labels {

// A default text of the project data: its width (count byte included) and the
// language text that fills it (slot 9 takes kTextWahl0 while the text-choice
// flag is 0).
struct ProjectText {
    uint8_t breite;
    int text;
};
inline constexpr int kTextWahl0 = 1410;
inline constexpr ProjectText kProjektTexte[kProjektTextZahl] = {
    {41, 1401}, {41, 1402}, {21, 1403}, {41, 1404}, {41, 1405}, {41, 1406}, {41, 1407}, {41, 1408},
    {41, 1409}, {41, 1411}, {41, 1412}, {41, 1413}, {41, 1414}, {21, 1415}, {41, 1416}, {41, 1417},
    {41, 1418}, {41, 1419}, {21, 1420}, {21, 1421}, {21, 12},   {21, 13},   {21, 11},   {41, 1422},
    {41, 1423}, {41, 38},   {41, 15},   {41, 16},   {21, 9},    {21, 10},
};

// Rounds a * b / c to the nearest, halves away from zero; 0 for c = 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Whether a font record is in the old 50-byte form (two of: italic,
// underline or strike-out above 1, weight above 1,000,000).
bool IstAlteSchrift(const EtikettSchrift& s);

}  // namespace printing::labels

// Converts the fonts of a format written before version 2 and derives the
// pictures' print flags; nothing unless the flag is set and the version is
// below 2.
void EtikettFormatWandeln(EtikettFormat& format, int16_t version, uint8_t flag);
// Fills the defaults of g_ProjektDaten whose flags are still 0.
void ProjektDatenVorgaben();
// Writes "<face>, <points> Pkt." into a 41-byte length-byte field.
void SchriftBeschreibung(const EtikettSchrift& schrift, uint8_t* beschreibung);
// Derives the labels per sheet and the default body font.
void EtikettDruckVorgaben(EtikettDruckDaten& daten);
// Checks the sheet of g_EtikettDruckDaten: at most 50 labels (message 844), X
// spacing at least 150 and Y spacing at least 100 (message 845; the spacings
// are set to these). False after a message.
bool EtikettDruckPruefen();
// A query of the label module that always answers true.
bool ImmerWahr();

// The font chooser on a font whose heights are in tenths of a millimetre, with
// its colour; on OK the font, its description (when given: 41 bytes) and colour
// are written. False when the user cancelled (nothing changed).
bool SchriftWaehlen(EtikettSchrift& schrift, uint8_t* beschreibung);
// SchriftWaehlen on field n's font and description in g_EtikettFormat.
void FeldSchriftWaehlen(int feld);

// Procedures for the buttons of the label masks (CMaske::DB_Proc; the argument
// is not used).
using EtikettProc = int32_t (*)(int32_t);
// The body font of g_EtikettDruckDaten (heights in 1/250 inch), without colour.
int32_t EtikettSchriftProc(int32_t);
// The file chooser for picture 1 or 2 of g_EtikettFormat: IDOK with the chosen
// path stored, else IDCANCEL.
int32_t Bild1Suchen(int32_t);
int32_t Bild2Suchen(int32_t);
// The label settings mask on table "Etikett" for the label named in field
// "EtikBezeich" of the calling record.
void EtikettBearbeiten();

namespace printing::labels {
// The font procedure of label field n (fields 1 to 32, 34 to 63 and 66 to 73);
// null for a field without a font button.
EtikettProc EtikettFeldSchriftProc(int feld);
// The font procedure of extra font block k (0 to 5).
EtikettProc EtikettZusatzSchriftProc(int block);
}  // namespace printing::labels
