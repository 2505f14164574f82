// Fuzz driver for the coded access data (serverclient/accessdata/zugangsdaten.h): texts as
// they come from "KVLokal.Ini", the command line or the web lookup. Byte 0 of an
// input picks the reader, the rest is the text (cut at its first zero byte):
//   0  Server_ZugangsdatenLesen: a record that reads is written again in the
//      full form and reads back to the same record; one that does not read
//      leaves the record cleared;
//   1  Server_ZugangsdatenDekodieren with every selector: a decoded text, coded
//      again with the same selector, decodes to itself;
//   2  the plain text form: what it fills is written and read back to the same
//      record;
//   3  the six-bit form: decoded bytes coded again decode to the same bytes.
// Nothing may be read or written outside a buffer (the sanitizers). The boxes of
// failed reads are counted, not shown. See fuzz_driver.h for the program's modes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_driver.h"
#include "serverclient/accessdata/zugangsdaten.h"
#include "ui/boxes/message_box.h"

namespace {

using Bytes = fuzz_driver::Bytes;

class CountingBoxes : public ui::MessageBoxBackend {
public:
    int Show(const ui::BoxRequest&) override { return ui::IDOK; }
};

bool SameRecord(const ZugangsdatenRec& a, const ZugangsdatenRec& b)
{
    return std::memcmp(a.bytes, b.bytes, ZugangsdatenRec::kSize) == 0;
}

void Coded(const char* text)
{
    ZugangsdatenRec rec;
    if (!Server_ZugangsdatenLesen(rec, text)) {
        KV_DRIVER_CHECK(SameRecord(rec, ZugangsdatenRec()));
        return;
    }
    CStr1000 written;
    if (!Server_ZugangsdatenSchreiben(rec, written, false))
        return;  // an address or a field the text form cannot carry unchanged
    ZugangsdatenRec back;
    KV_DRIVER_CHECK(Server_ZugangsdatenLesen(back, written.GetText()));
    KV_DRIVER_CHECK(SameRecord(rec, back));
}

void Decoded(const char* text)
{
    for (int selektor = kSelektorZugangsdaten; selektor <= kSelektorAnmeldeAntwort; ++selektor) {
        CStr1000 plain;
        if (!Server_ZugangsdatenDekodieren(plain, text, selektor)) {
            KV_DRIVER_CHECK(plain.GetText()[0] == 0);
            continue;
        }
        const std::string once = plain.GetText();
        CStr1000 again, back;
        if (!Server_ZugangsdatenKodierenMit(again, once, selektor))
            continue;  // longer than a coded text can hold
        KV_DRIVER_CHECK(Server_ZugangsdatenDekodieren(back, again.GetText(), selektor));
        KV_DRIVER_CHECK(once == back.GetText());
    }
}

void Plain(const char* text)
{
    ZugangsdatenRec rec;
    Server_ZugangsdatenAusText(rec, text);
    CStr1000 written;
    if (!Server_ZugangsdatenText(rec, written, false))
        return;
    ZugangsdatenRec back;
    Server_ZugangsdatenAusText(back, written.GetText());
    KV_DRIVER_CHECK(SameRecord(rec, back));
}

void SixBit(const char* text)
{
    uint8_t bytes[1000];
    size_t count = 0;
    if (!Text6BitDekodieren(bytes, count, sizeof bytes, text))
        return;
    KV_DRIVER_CHECK(count <= sizeof bytes);
    CStr1000 coded;
    if (!Text6BitKodieren(coded, bytes, count))
        return;  // more than a coded text can hold
    uint8_t back[1000];
    size_t backCount = 0;
    KV_DRIVER_CHECK(Text6BitDekodieren(back, backCount, sizeof back, coded.GetText()));
    KV_DRIVER_CHECK(backCount == count && std::memcmp(back, bytes, count) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static CountingBoxes boxes;
    static const bool installed = (ui::SetMessageBoxBackend(&boxes), true);
    (void)installed;
    const std::string text(reinterpret_cast<const char*>(data + 1), std::min<size_t>(size - 1, 1200));
    const char* t = text.c_str();  // cut at the first zero byte
    switch (data[0] % 4) {
        case 0:
            Coded(t);
            break;
        case 1:
            Decoded(t);
            break;
        case 2:
            Plain(t);
            break;
        default:
            SixBit(t);
            break;
    }
    return 0;
}

namespace fuzz_driver {

// Records coded in both forms, a web answer, their plain texts and six-bit texts.
std::vector<Bytes> StartInputs()
{
    std::vector<Bytes> out;
    const auto add = [&](uint8_t reader, const std::string& text) {
        Bytes b = {reader};
        b.insert(b.end(), text.begin(), text.end());
        out.push_back(std::move(b));
    };
    ZugangsdatenRec rec;
    rec.SetGueltig(1);
    rec.SetServerIP("srv.example");
    rec.SetPortNr(7050);
    rec.SetServerLIZ(4711);
    rec.SetFirma("Camping Müller");
    rec.SetServerPW1("geheim");
    rec.SetPWSpeichern(1);
    rec.SetAutoLogin(1);
    rec.SetIPManuell(1);
    rec.SetStarterID(123456789012345ull);
    rec.SetServerKennung(0x4B56000000000001ull);
    for (bool storage : {true, false}) {
        CStr1000 coded, plain;
        if (Server_ZugangsdatenSchreiben(rec, coded, storage)) {
            add(0, coded.GetText());
            add(1, coded.GetText());
        }
        if (Server_ZugangsdatenText(rec, plain, storage))
            add(2, plain.GetText());
    }
    CStr1000 web;
    if (Server_ZugangsdatenKodierenMit(web, "7;4711;Camping Müller;srv.example;7050", kSelektorWebAntwort))
        add(1, web.GetText());
    const uint8_t some[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 'K', 'V'};
    CStr1000 six;
    if (Text6BitKodieren(six, some, sizeof some))
        add(3, six.GetText());
    return out;
}

}  // namespace fuzz_driver
