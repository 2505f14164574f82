// The access-data record, its text forms and its coded forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "serverclient/accessdata/zugangsdaten.h"
#include "support/scripted_boxes.h"
#include "ui/boxes/message_box.h"

namespace {

std::string S(const CStr1000& t) { return std::string(t.GetText(), size_t(t.Length())); }

ZugangsdatenRec Sample()
{
    ZugangsdatenRec r;
    r.SetGueltig(1);
    r.SetServerIP("kv.example.test");
    r.SetPortNr(7050);
    r.SetServerLIZ(12345);
    r.SetFirma("Camping Süd");
    r.SetPWAusw(3);
    r.SetServerPW1("geh€im");
    r.SetPWSpeichern(1);
    r.SetAutoLogin(1);
    r.SetIPManuell(0);
    r.SetDialogBestaetigt(1);
    r.SetServerKennung(0x0102030405060708ull);
    r.SetStarterID(18446744073709551615ull);
    return r;
}

struct FixedHeader {
    FixedHeader() { Server_ScrambleKopfFest(true, 0x38, 0x50, 0x1234, 0x7); }
    ~FixedHeader() { Server_ScrambleKopfFest(false); }
};

TEST(Zugangsdaten, RecordLayoutIsLittleEndianAtTheOffsetsOfTheFields)
{
    ZugangsdatenRec r = Sample();
    EXPECT_EQ(r.bytes[82], 0x8A);  // 7050 = 0x1B8A
    EXPECT_EQ(r.bytes[83], 0x1B);
    EXPECT_EQ(r.bytes[171], 3);
    EXPECT_EQ(r.bytes[257], 0x08);
    EXPECT_EQ(r.bytes[264], 0x01);
    EXPECT_EQ(r.bytes[272], 0xFF);
    // A password of 80 characters fills its field without a terminator.
    r.SetServerPW1(std::string(90, 'p'));
    EXPECT_EQ(r.ServerPW1(), std::string(80, 'p'));
    EXPECT_EQ(r.bytes[253], 1);  // PWSpeichern untouched
    // The global record is the raw bytes of the framework.
    GlobalZugangsdaten().SetPortNr(705);
    EXPECT_EQ(GlobalZugangsdaten().PortNr(), 705u);
    GlobalZugangsdaten().Clear();
}

TEST(Zugangsdaten, TextFormsFullAndStorage)
{
    ZugangsdatenRec r = Sample();
    CStr1000 t;
    ASSERT_TRUE(Server_ZugangsdatenText(r, t, false));
    EXPECT_EQ(S(t),
              "kv.example.test\t7050\t12345\tCamping Süd\t0\t3\tgeh€im\t1\t1\t1\t72623859790382856\t"
              "18446744073709551615");
    ASSERT_TRUE(Server_ZugangsdatenText(r, t, true));
    EXPECT_EQ(S(t), "kv.example.test\t7050\t12345\tCamping Süd\t0\t3\tgeh€im\t1\t1\t1\t\t18446744073709551615");
    r.SetPWSpeichern(0);
    ASSERT_TRUE(Server_ZugangsdatenText(r, t, true));
    EXPECT_EQ(S(t), "kv.example.test\t7050\t12345\tCamping Süd\t0\t3\t\t0\t1\t1\t\t18446744073709551615");
}

TEST(Zugangsdaten, AddressLongerThan30OrATabIsRefusedNotCut)
{
    struct Case {
        const char* ip;
        const char* pw;
        bool ok;
    };
    const Case cases[] = {
        {"123456789012345678901234567890", "x", true},
        {"1234567890123456789012345678901", "x", false},
        {"a-forty-character-address.example.test1", "x", false},
        {"host", "pass\tword", false},
    };
    for (const Case& k : cases) {
        ZugangsdatenRec r = Sample();
        r.SetServerIP(k.ip);
        r.SetServerPW1(k.pw);
        CStr1000 out;
        out.Assign("old");
        EXPECT_EQ(Server_ZugangsdatenSchreiben(r, out, true), k.ok) << k.ip;
        if (!k.ok) {
            EXPECT_TRUE(out.IsEmpty()) << k.ip;
        }
        EXPECT_EQ(r.ServerIP(), k.ip);  // the record keeps what it has
    }
}

// Found by the access-data fuzz driver: a text field longer than the record's 80
// characters was cut with blanks at the cut, which a reader of the written text
// drops; the record passed on then differed from the one read.
TEST(Zugangsdaten, TextFieldsCutTo80CharactersReadBackTheSame)
{
    const std::string longPassword = std::string(75, 'p') + "      tail";  // blanks at the 80th character
    const std::string text = "srv\t705\t1\t  Firma  \t0\t1\t" + longPassword + "\t1\t0\t0\t0\t0";
    ZugangsdatenRec rec;
    Server_ZugangsdatenAusText(rec, text.c_str());
    EXPECT_EQ(rec.ServerPW1(), std::string(75, 'p'));
    EXPECT_EQ(rec.Firma(), "Firma");
    CStr1000 written;
    ASSERT_TRUE(Server_ZugangsdatenText(rec, written, false));
    ZugangsdatenRec back;
    Server_ZugangsdatenAusText(back, written.GetText());
    EXPECT_EQ(std::memcmp(rec.bytes, back.bytes, ZugangsdatenRec::kSize), 0);
}

TEST(Zugangsdaten, CodedFormRoundTripsAndDiffersEachTime)
{
    const ZugangsdatenRec r = Sample();
    for (bool storage : {false, true}) {
        CStr1000 a, b;
        ASSERT_TRUE(Server_ZugangsdatenSchreiben(r, a, storage));
        ASSERT_TRUE(Server_ZugangsdatenSchreiben(r, b, storage));
        EXPECT_NE(S(a), S(b));
        ZugangsdatenRec back;
        ASSERT_TRUE(Server_ZugangsdatenLesen(back, a.GetText()));
        ZugangsdatenRec expected = r;
        if (storage)
            expected.SetServerKennung(0);
        EXPECT_EQ(std::memcmp(back.bytes, expected.bytes, sizeof back.bytes), 0) << storage;
    }
}

TEST(Zugangsdaten, LengthLimitOf490Characters)
{
    CStr1000 out;
    EXPECT_TRUE(Server_ZugangsdatenKodieren(out, std::string(490, 'a')));
    EXPECT_EQ(out.Length(), 500 * 8 / 6 + 1);
    CStr1000 back;
    ASSERT_TRUE(Server_ZugangsdatenDekodieren(back, out.GetText(), kSelektorZugangsdaten));
    EXPECT_EQ(S(back), std::string(490, 'a'));
    EXPECT_FALSE(Server_ZugangsdatenKodieren(out, std::string(491, 'a')));
    EXPECT_TRUE(out.IsEmpty());  // never the text in the clear
}

TEST(Zugangsdaten, EveryOneCharacterChangeIsDetected)
{
    CStr1000 coded;
    ASSERT_TRUE(Server_ZugangsdatenKodieren(coded, "host\t705\t1\tFirma"));
    const std::string good = S(coded);
    const std::string alphabet = "Hq3ZbN7xRk0VeTm5WjPc9GuLs2YfAo8DwKi4XgMr1EtBn6SvJzQh_CdFyUpIlO-a";
    CStr1000 out;
    for (size_t i = 0; i < good.size(); ++i) {
        for (char c : alphabet + " =") {
            if (c == good[i])
                continue;
            std::string bad = good;
            bad[i] = c;
            EXPECT_FALSE(Server_ZugangsdatenDekodieren(out, bad.c_str(), kSelektorZugangsdaten)) << i << c;
        }
        // Cut short before this character.
        EXPECT_FALSE(Server_ZugangsdatenDekodieren(out, good.substr(0, i).c_str(), kSelektorZugangsdaten)) << i;
    }
    // Another use's key run does not give the text back.
    Server_ZugangsdatenDekodieren(out, good.c_str(), kSelektorWebAntwort);
    EXPECT_NE(S(out), "host\t705\t1\tFirma");
    EXPECT_TRUE(Server_ZugangsdatenDekodieren(out, good.c_str(), kSelektorZugangsdaten));
    EXPECT_EQ(S(out), "host\t705\t1\tFirma");
}

TEST(Zugangsdaten, ReadingDamagedDataShowsTheBoxAndLeavesTheRecordEmpty)
{
    ScriptedBoxes boxes;
    boxes.Expect("Die Zugangsdaten für den KorvandiServer konnten nicht gelesen werden (Datenfehler).", ui::IDOK);
    ZugangsdatenRec r = Sample();
    EXPECT_FALSE(Server_ZugangsdatenLesen(r, "Hq3Zb"));
    for (uint8_t b : r.bytes)
        ASSERT_EQ(b, 0);
}

TEST(Zugangsdaten, SixBitCodingCountsAndBitOrder)
{
    CStr1000 t;
    const uint8_t one[] = {0xFF};
    ASSERT_TRUE(Text6BitKodieren(t, one, 1));
    // 8 bits: one full group (63) and one with the 2 remaining bits (3).
    EXPECT_EQ(S(t), "aZ");
    uint8_t back[4];
    size_t n = 0;
    ASSERT_TRUE(Text6BitDekodieren(back, n, sizeof back, "a Z"));  // blanks passed over
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(back[0], 0xFF);
    for (size_t count : {0u, 1u, 2u, 3u, 4u, 100u}) {
        uint8_t data[100];
        for (size_t i = 0; i < count; ++i)
            data[i] = uint8_t(i * 37 + 1);
        ASSERT_TRUE(Text6BitKodieren(t, data, count));
        EXPECT_EQ(size_t(t.Length()), count * 8 / 6 + 1);
        uint8_t out[100];
        ASSERT_TRUE(Text6BitDekodieren(out, n, sizeof out, t.GetText()));
        ASSERT_EQ(n, count);
        EXPECT_EQ(std::memcmp(out, data, count), 0);
    }
}

TEST(Zugangsdaten, ScramblingOfTheLoginBodies)
{
    uint8_t body[kAnmeldungLaenge];
    for (size_t i = 0; i < sizeof body; ++i)
        body[i] = uint8_t(i);
    uint8_t kopf[6];
    Server_AnmeldungVerwuerfeln(kopf, body);
    EXPECT_NE(body[10], 10);
    // The other side unscrambles with the request's selector and the same header.
    EXPECT_TRUE(Server_Verwuerfeln(body, kopf, kAnmeldungLaenge, kSelektorAnmeldung));
    for (size_t i = 0; i < sizeof body; ++i)
        ASSERT_EQ(body[i], uint8_t(i));
    // A wrong length or a wrong marker is reported.
    EXPECT_FALSE(Server_Verwuerfeln(body, kopf, kAnmeldungLaenge - 1, kSelektorAnmeldung));
    kopf[0] ^= 0x01;
    EXPECT_FALSE(Server_Verwuerfeln(body, kopf, kAnmeldungLaenge, kSelektorAnmeldung));
}

TEST(Zugangsdaten, KnownCodedText)
{
    FixedHeader fixed;
    CStr1000 out;
    ASSERT_TRUE(Server_ZugangsdatenKodieren(out, "kv.example.test\t705"));
    // Pinned: a change of the alphabet, the markers, the key table or the index
    // rule makes stored "Serverdaten" unreadable and shows here.
    EXPECT_EQ(S(out), "O1NTPeqA9kDvKd1Zep9f-mvqlq-efpW1_sR0axT");
    CStr1000 back;
    ASSERT_TRUE(Server_ZugangsdatenDekodieren(back, "O1NTPeqA9kDvKd1Zep9f-mvqlq-efpW1_sR0axT", kSelektorZugangsdaten));
    EXPECT_EQ(S(back), "kv.example.test\t705");
}

}  // namespace
