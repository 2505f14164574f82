// The fixed-length import's dialogs as a user works them: the candidate list, the
// field list with its keys, the masks that show and change a field, and the
// export to the clipboard. The real dialogs run headless; keys and clicks go to
// their widgets; the results are read from the import's state and the clipboard.
#include "dialogs/import/festimportdlg.h"

#include <QPushButton>

#include <memory>

#include "storage/dictionary/catalogue.h"
#include "support/mask_env.h"
#include "support/mask_typing.h"
#include "tables/import/festimport_samples.h"
#include "ui/app/clipboard.h"

namespace festimport_dialog_test {

using namespace masktyping;

namespace {

// Works the modal dialogs that open one inside the other: step i runs once the
// i-th new modal window is up, also while an earlier step still waits in it (a key
// that opened the next one). A window left open at the end is closed, so that a
// fault cannot hang the suite.
class Nutzer {
public:
    explicit Nutzer(std::vector<std::function<void()>> steps) : steps_(std::move(steps)) { Plan(); }
    ~Nutzer() { *alive_ = false; }
    size_t Done() const { return next_; }

private:
    void Plan()
    {
        auto alive = alive_;
        QTimer::singleShot(0, [this, alive] {
            if (!*alive)
                return;
            Tick();
        });
    }
    void Tick()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (w && !w->property("kvTestSeen").toBool() && next_ < steps_.size()) {
            w->setProperty("kvTestSeen", true);
            w->activateWindow();
            for (int n = 0; n < 100 && QApplication::activeWindow() != w; ++n)
                QApplication::processEvents();
            idle_ = 0;
            const size_t i = next_++;
            Plan();  // the next window may open inside this step
            steps_[i]();
            return;
        }
        if (++idle_ > 5000) {
            if (w) {
                ADD_FAILURE() << "a dialog stayed open after step " << next_;
                w->close();
            }
            idle_ = 0;
            if (!w)
                return;
        }
        Plan();
    }

    std::vector<std::function<void()>> steps_;
    size_t next_ = 0;
    int idle_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The suite's application, the memory manager, an empty catalogue and the
// framework's dialog descriptions; the boxes answer OK and keep their texts.
class FestImportDialog : public kvtest::MaskTestEnv {
protected:
    FestImportDialog() { ui::SetClipboardText("vorher"); }
    ~FestImportDialog() override
    {
        FestImportSchliessen(state_);
        EXPECT_EQ(storage::Dict().DBI_AnzahlTabellen, 0) << "the table of the masks stays defined";
        g_FestImport = nullptr;
    }
    void Datei(std::vector<uint8_t> d, uint32_t header = 0, uint32_t tail = 0)
    {
        bytes_ = std::move(d);
        FestImportDaten(state_, bytes_.data(), uint32_t(bytes_.size()), header, tail, false);
        g_FestImport = &state_;
    }
    // Recognises the sample of 40 records of 50 bytes, taking the first row.
    void Erkannt()
    {
        Datei(festimport::BeispielDatei(40, 50));
        Nutzer u({[] { Key(Qt::Key_Return); }});
        AutomatischErkennen();
        ASSERT_EQ(uint32_t(state_.Satz.RecLen), 50u);
    }
    void Benennen(uint32_t i, const char* n)
    {
        state_.Felder[i].Name[0] = uint8_t(std::strlen(n));
        std::memcpy(state_.Felder[i].Name + 1, n, std::strlen(n));
    }
    // The captions of the list's key buttons.
    std::vector<std::string> Buttons()
    {
        std::vector<std::string> out;
        for (auto* b : QApplication::activeModalWidget()->findChildren<QPushButton*>()) {
            const int id = b->property("kvControlId").toInt();
            if (b->isVisible() && id >= dialogs::kVLIdFirstKey && id < dialogs::kVLIdFirstKey + dialogs::kVLMaxKeys)
                out.push_back(platform::Utf8ToCp1252(b->text().toStdString()));
        }
        return out;
    }
    std::vector<uint8_t> bytes_;
    FestImport state_;
};

TEST_F(FestImportDialog, RecognitionTakesTheChosenCandidate)
{
    // The order the list shows, worked out without the dialog.
    Datei(festimport::BeispielDatei(40, 50));
    FestKandidaten k;
    ASSERT_EQ(KandidatenErmitteln(state_, false, k), ErkennenFehler::kKeiner);
    k.KandidatenSortieren();
    ASSERT_GE(k.Zahl, 2u);
    EXPECT_EQ(k.Laenge[0], 50u);

    std::vector<std::string> tasten;
    Nutzer u({[&] {
        tasten = Buttons();
        Key(Qt::Key_Down);
        Key(Qt::Key_Return);
    }});
    AutomatischErkennen();
    EXPECT_EQ(u.Done(), 1u);
    EXPECT_EQ(tasten, (std::vector<std::string>{"&Auswahl"}));
    EXPECT_EQ(uint32_t(state_.Satz.RecLen), k.Laenge[1]);
    EXPECT_EQ(uint32_t(state_.Satz.FeldZahl), k.FeldZahl[1]);

    // Enter on the first row: the sample's fields.
    Nutzer v({[] { Key(Qt::Key_Return); }});
    AutomatischErkennen();
    EXPECT_EQ(uint32_t(state_.Satz.RecLen), 50u);
    ASSERT_GE(uint32_t(state_.Satz.FeldZahl), 4u);
    EXPECT_EQ(uint32_t(state_.Felder[0].Typ), uint32_t(kFeldNumerischerString));
    EXPECT_EQ(uint32_t(state_.Felder[1].Typ), uint32_t(kFeldDatumTMJ));
    EXPECT_EQ(uint32_t(state_.Felder[2].Typ), uint32_t(kFeldBoolescherWert));
    EXPECT_EQ(uint32_t(state_.Felder[3].Typ), uint32_t(kFeldString));
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(FestImportDialog, RecognitionWithTheGivenLength)
{
    Datei(festimport::BeispielDatei(30, 10));
    state_.Satz.RecLen = 10;
    Nutzer u({[] { Key(Qt::Key_Return); }});
    ErkennenMitLaenge();
    EXPECT_EQ(u.Done(), 1u);
    EXPECT_EQ(uint32_t(state_.Satz.RecLen), 10u);
    EXPECT_EQ(uint32_t(state_.Satz.FeldZahl), 3u);
}

TEST_F(FestImportDialog, RecognitionRefusesTooLittleDataAndAMissingLength)
{
    struct Fall {
        uint32_t groesse;
        bool mitLaenge;
        const char* box;
    };
    const Fall faelle[] = {
        {199, false, "Zu wenig Daten für Erkennung!"},
        {209, false, "Zu wenig Daten für Erkennung!"},  // header 6 and tail 4 leave 199
        {400, true, "Keine Länge angegeben"},
    };
    for (const Fall& f : faelle) {
        boxes_.texts.clear();
        Datei(std::vector<uint8_t>(f.groesse, 'x'), f.groesse == 209 ? 6 : 0, f.groesse == 209 ? 4 : 0);
        state_.Satz.RecLen = 0;
        FormatErkennen(f.mitLaenge);
        EXPECT_EQ(boxes_.texts, (std::vector<std::string>{f.box}));
        EXPECT_EQ(uint32_t(state_.Satz.RecLen), 0u);
    }
    // D = 200 is examined: the list comes.
    Datei(std::vector<uint8_t>(200, 'x'));
    boxes_.texts.clear();
    Nutzer u({[] { Key(Qt::Key_Return); }});
    AutomatischErkennen();
    EXPECT_EQ(u.Done(), 1u);
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_NE(uint32_t(state_.Satz.RecLen), 0u);
}

TEST_F(FestImportDialog, CandidateRowsShowLengthCountFieldsAndPercent)
{
    Datei(std::vector<uint8_t>(2000, 'x'));
    CAutoErkennung_VL liste(&state_);
    liste.kandidaten.Zahl = 2;
    liste.kandidaten.Laenge[0] = 50;
    liste.kandidaten.Quote[0] = 97;
    liste.kandidaten.FeldZahl[0] = 4;
    liste.kandidaten.Laenge[1] = 1000;
    liste.kandidaten.Quote[1] = 2000;
    liste.kandidaten.FeldZahl[1] = 123;
    CStr1000 a, b;
    liste.GetRowText(a, 1, dialogs::kVLPurposeDisplay);
    liste.GetRowText(b, 2, dialogs::kVLPurposeDisplay);
    EXPECT_STREQ(a.GetText(), "  1    50       40        4     97,00%");
    EXPECT_STREQ(b.GetText(), "  2  1000        2      123    100,00%");
    EXPECT_STREQ(liste.title.GetText(), "Nr. Satzlänge Satzzahl Feldzahl Quote");
}

TEST_F(FestImportDialog, FieldListWithoutRecordLengthShowsTheError)
{
    Datei(festimport::BeispielDatei(30, 10));
    FeldListeZeigen();
    EXPECT_EQ(boxes_.texts, (std::vector<std::string>{"Keine Datensatzlänge festgelegt."}));
}

TEST_F(FestImportDialog, FieldListInsertsAndDeletesFields)
{
    Erkannt();
    const uint32_t F = state_.Satz.FeldZahl;
    std::vector<std::string> tasten;
    Nutzer u({[&] {
        tasten = Buttons();
        Key(Qt::Key_Down);    // row 2: the date
        Key(Qt::Key_Insert);  // an empty field after it, now current
        Key(Qt::Key_Insert);
        Key(Qt::Key_Up);
        Key(Qt::Key_Delete);  // the first empty one goes again
        Key(Qt::Key_Up);
        Key(Qt::Key_Delete);  // and the date
        Key(Qt::Key_Escape);
    }});
    FelderAnsehen();
    EXPECT_EQ(u.Done(), 1u);
    EXPECT_EQ(tasten,
              (std::vector<std::string>{"&Bearbeiten", "Schließen", "Satz &vor", "Satz &zurück", "&Löschen", "&Neu"}));
    ASSERT_EQ(uint32_t(state_.Satz.FeldZahl), F);
    EXPECT_EQ(uint32_t(state_.Felder[0].Typ), uint32_t(kFeldNumerischerString));
    EXPECT_EQ(uint32_t(state_.Felder[1].ByteLen), 0u);  // the empty field
    EXPECT_EQ(uint32_t(state_.Felder[1].Typ), 0u);
    EXPECT_EQ(uint32_t(state_.Felder[2].Typ), uint32_t(kFeldBoolescherWert));
}

TEST_F(FestImportDialog, FieldListKeepsAtLeastOneAndAtMost200Fields)
{
    Erkannt();
    // One field: Delete does nothing.
    state_.Satz.FeldZahl = 1;
    Nutzer u({[] {
        Key(Qt::Key_Delete);
        Key(Qt::Key_Escape);
    }});
    FelderAnsehen();
    EXPECT_EQ(uint32_t(state_.Satz.FeldZahl), 1u);
    EXPECT_EQ(uint32_t(state_.Felder[0].Typ), uint32_t(kFeldNumerischerString));
    // 200 fields: Insert does nothing.
    for (uint32_t i = 1; i < kMaxFelder; ++i) {
        state_.Felder[i].Offset = 0;
        state_.Felder[i].Typ = kFeldBoolescherWert;
        state_.Felder[i].ByteLen = 1;
    }
    state_.Satz.FeldZahl = kMaxFelder;
    Nutzer v({[] {
        Key(Qt::Key_End);
        Key(Qt::Key_Insert);
        Key(Qt::Key_Escape);
    }});
    FelderAnsehen();
    EXPECT_EQ(uint32_t(state_.Satz.FeldZahl), kMaxFelder);
}

TEST_F(FestImportDialog, FieldRecordsMoveWithinTheFile)
{
    Erkannt();
    // F6 three times and F5 once: record 3 is shown; F5 at record 1 does nothing.
    Nutzer u({[] {
        Key(Qt::Key_F5);
        Key(Qt::Key_F6);
        Key(Qt::Key_F6);
        Key(Qt::Key_F6);
        Key(Qt::Key_F5);
        Key(Qt::Key_Escape);
    }});
    FelderAnsehen();
    EXPECT_STREQ(state_.Felder[0].Inhalt, "  102");
    EXPECT_STREQ(state_.Felder[3].Inhalt, "Kunde 2");
}

TEST_F(FestImportDialog, ViewAndChangeMasksEditTheField)
{
    Erkannt();
    std::vector<std::string> ansicht, aenderung, naechster;
    Nutzer u({[] {
                  Key(Qt::Key_F6);  // record 2
                  Key(Qt::Key_Down);
                  Key(Qt::Key_Down);
                  Key(Qt::Key_Down);  // the text field
                  Key(Qt::Key_Return);
                  Key(Qt::Key_Escape);
              },
              [&] {
                  ansicht = {Shown(114), Shown(115), Shown(116), Shown(117), Shown(118), Shown(119)};
                  Fill(121, "Kunde");
                  masktyping::Click(40140);  // change the properties
                  masktyping::Click(ui::IDOK);
              },
              [&] {
                  Fill(115, "16");
                  Fill(117, "1");
                  masktyping::Click(40140);  // taken over: the content of the field at 16 in record 2
                  aenderung = {Shown(118), Shown(119)};
                  masktyping::Click(40141);  // next record
                  naechster = {Shown(118), Shown(119)};
                  masktyping::Click(ui::IDOK);
              }});
    FelderAnsehen();
    EXPECT_EQ(u.Done(), 3u);
    EXPECT_EQ(ansicht, (std::vector<std::string>{"4", "10", "String", "8", "Kunde 1", "2"}));
    EXPECT_EQ(aenderung, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(naechster, (std::vector<std::string>{"2", "3"}));
    const FeldInfo& f = state_.Felder[3];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.Name + 1), f.Name[0]), "Kunde");
    EXPECT_EQ(uint32_t(f.Offset), 16u);
    EXPECT_EQ(uint32_t(f.ByteLen), 1u);
    EXPECT_EQ(uint32_t(f.Typ), uint32_t(kFeldString));
    EXPECT_TRUE(boxes_.texts.empty()) << boxes_.texts.front();
}

TEST_F(FestImportDialog, ClipboardGetsTheNamedFieldsOfTheRecordsNotDeleted)
{
    // Records of 8 bytes: a mark ("*" kept, blank deleted), a 4-byte text, "J"/"N",
    // a 2-byte number.
    const std::string text =
        std::string("*Max;J\x01\x00", 8) + std::string(" Eva\0N\x02\x00", 8) + std::string("*Ute\nN\x03\x01", 8);
    Datei(std::vector<uint8_t>(text.begin(), text.end()));
    state_.Satz.RecLen = 8;
    SpaltenStatistik(state_, 8);
    FelderErkennen(state_, false);
    state_.Satz.FeldZahl = 4;
    const uint32_t felder[4][3] = {
        {0, kFeldGeloeschtKennzeichen, 1}, {1, kFeldString, 4}, {5, kFeldBoolescherWert, 1}, {6, kFeldZahlBinaer, 2}};
    for (uint32_t i = 0; i < 4; ++i) {
        state_.Felder[i].Offset = felder[i][0];
        state_.Felder[i].Typ = felder[i][1];
        state_.Felder[i].ByteLen = felder[i][2];
    }
    InZwischenablage();
    EXPECT_EQ(ui::ClipboardText().value_or("?"), "\r\n\r\n\r\n");
    EXPECT_EQ(state_.ClipErgebnis, 0);
    EXPECT_EQ(boxes_.texts,
              (std::vector<std::string>{"Keine Feldinformationen vorhanden!\n\n(Für alle zu "
                                        "berücksichtigenden Felder müssen Sie einen Feldnamen eingeben)."}));
    Benennen(1, "Name");
    Benennen(2, "Aktiv");
    Benennen(3, "Zahl");
    boxes_.texts.clear();
    InZwischenablage();
    EXPECT_EQ(ui::ClipboardText().value_or("?"), "Name;Aktiv;Zahl\r\nMax,;Ja;1\r\nUte ;Nein;259\r\n");
    EXPECT_EQ(state_.ClipErgebnis, 1);
    EXPECT_EQ(uint32_t(state_.ClipGroesse), 44u);
    EXPECT_TRUE(boxes_.texts.empty());
}

// Records of 61 bytes with text fields at 0, 28 and 56: on the clipboard every
// cell but a line's first follows a ";", so that an empty cell keeps the later
// ones in their columns.
TEST_F(FestImportDialog, EmptyCellsKeepTheirColumnsOnTheClipboard)
{
    std::string text;
    auto satz = [&text](std::string_view a, std::string_view b, std::string_view c) {
        std::string r(61, '\0');
        r.replace(0, a.size(), a);
        r.replace(28, b.size(), b);
        r.replace(56, c.size(), c);
        text += r;
    };
    satz("", "  ", "0   ");
    satz("Max", "", "7");
    satz("Eva", "Weg", "");
    satz("", "", "");
    Datei(std::vector<uint8_t>(text.begin(), text.end()));
    state_.Satz.RecLen = 61;
    SpaltenStatistik(state_, 61);
    FelderErkennen(state_, false);
    state_.Satz.FeldZahl = 3;
    const uint32_t felder[3][3] = {{0, kFeldString, 28}, {28, kFeldString, 28}, {56, kFeldString, 5}};
    for (uint32_t i = 0; i < 3; ++i) {
        state_.Felder[i].Offset = felder[i][0];
        state_.Felder[i].Typ = felder[i][1];
        state_.Felder[i].ByteLen = felder[i][2];
    }
    Benennen(0, "A");
    Benennen(1, "B");
    Benennen(2, "C");
    InZwischenablage();
    EXPECT_EQ(ui::ClipboardText().value_or("?"), "A;B;C\r\n;  ;0   \r\nMax;;7\r\nEva;Weg;\r\n;;\r\n");
    EXPECT_EQ(state_.ClipErgebnis, 1);
    EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(FestImportDialog, TakingOverSetsTheSettingsAndCallsTheContinuation)
{
    Datei(festimport::BeispielDatei(30, 10), 0x10002, 3);
    state_.Satz.RecLen = 10;
    static int gerufen = 0;
    state_.Weiter = [](FestImport* s) { gerufen = s == g_FestImport ? 1 : -1; };
    ImportUebernehmen();
    EXPECT_EQ(gerufen, 1);
    EXPECT_EQ(g_ImportHeader, 2);
    EXPECT_EQ(g_ImportSatzLaenge, 10);
    EXPECT_EQ(g_ImportTail, 3);
}

TEST_F(FestImportDialog, WithoutAnImportTheProceduresDoNothing)
{
    g_FestImport = nullptr;
    AutomatischErkennen();
    ErkennenMitLaenge();
    FelderAnsehen();
    InZwischenablage();
    ImportUebernehmen();
    EXPECT_EQ(FeldEigenschaftenAendern(0), 0);
    EXPECT_EQ(FeldAenderungUebernehmen(0), 0);
    EXPECT_EQ(NaechsterSatz(0), 0);
    EXPECT_EQ(VorigerSatz(0), 0);
    EXPECT_TRUE(boxes_.texts.empty());
    EXPECT_EQ(ui::ClipboardText().value_or("?"), "vorher");
}

}  // namespace

}  // namespace festimport_dialog_test
