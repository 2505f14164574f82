// The texts of the readers' answers.
#include "readers/rfid/rfidserver.h"

namespace {

// One entry of a lookup table; the letters in the tables stand for their single character codes.
struct CodeText {
    uint8_t code;
    const char* text;
};

// Answer letters of the bus reader (second payload byte).
constexpr CodeText kAnswers[] = {
    {'B', "Ausweis lesen"},
    {'G', "Ausweis lesen"},
    {'H', "Read HW Info"},
    {'I', "Read Input"},
    {'N', "Polling"},
    {'P', "Parameter Verwaltung"},
    {'Q', "Quittung"},
    {'R', "Set Relais"},
    {'T', "Tastatur Input"},
    {'U', "Set User Interface"},
    {'W', "Ausweis schreiben"},
    {'a', "Antwort Karte"},
    {'i', "Antwort Tastaturdaten"},
    {'k', "Antwort Tastendruck"},
    {'s', "Antwort Status"},
};

// Status codes of an 's' answer (third payload byte).
constexpr CodeText kStatuses[] = {
    {'0', "Keine Änderung"},
    {'2', "Karte aus Feld"},
    {'3', "Eingang 1 aktiviert"},
    {'4', "Eingang 1 deaktiviert"},
    {'5', "Eingang 2 aktiviert"},
    {'6', "Eingang 2 deaktiviert"},
    {'7', "Eingang 3 aktiviert"},
    {'8', "Eingang 3 deaktiviert"},
    {'9', "Eingang 4 aktiviert"},
    {':', "Eingang 4 deaktiviert"},
    {';', "Sabotage aktiviert"},
    {'<', "Sabotage deaktiviert"},
    {'=', "Offline-Online-Wechsel"},
    {'>', "Kommando fehlerfrei ausgeführt"},
    {'?', "Fehler bei der Kommandoausführung"},
    {'@', "Login: kein Login oder falsches Paßwort"},
    {'A', "Login OK"},
    {'B', "Fehler beim Schreiben auf Ausweis"},
    {'C', "Daten wurden geschrieben"},
    {'D', "Tastatur Zeitüberschreitung"},
    {'E', "Karte im Feld"},
    {'F', "Kommando nicht unterstützt"},
    {'G', "Fehler beim Kommando-Parameter"},
    {'H', "Fehler beim Lesen des Ausweises"},
    {'I', "Es sind nicht quittierte Ausweisdaten vorhanden"},
    {'J', "IO-Box wurde gefunden"},
    {'K', "IO-Box kann nicht mehr angesprochen werden"},
};

// Hardware information: platform, card format, keypad, IO box.
constexpr CodeText kPlatforms[] = {
    {1, "Busleser-Plattform"},
    {2, "RIRI HW"},
    {3, "USB Leser"},
    {4, "Busleser Dizori Format"},
};
constexpr CodeText kFormats[] = {{1, "125 KHz"}, {2, "Mifare"}, {3, "Legic"}};
constexpr CodeText kKeypads[] = {{1, "Keine Tastatur"}, {2, "10er Tastatur"}};
constexpr CodeText kIoBoxes[] = {{1, "Keine IO-Box"}, {2, "IO-Box mit 2 DI/DO"}};

// The text of a code, or `unknown` followed by " (0x", the code in hexadecimal and ")".
template <size_t N>
void AppendCodeText(CStr200& text, const CodeText (&table)[N], uint8_t code, const char* unknown)
{
    // A linear search in which the first match wins; for a code with no entry, the unknown text
    // and the code in hexadecimal are appended.
    for (const CodeText& entry : table) {
        if (entry.code == code) {
            text.Append(entry.text);
            return;
        }
    }
    text.Append(unknown);
    text.Append(" (0x");
    text.AppendHex(code, 2);
    text.AppendChar(')');
}

// The software version is at most 8 bytes from payload offset 5, cut short by the end of the
// payload.
constexpr uint32_t kVersionOffset = 5;
constexpr uint32_t kVersionLength = 8;

}  // namespace

void CRFIDServer::DescribeBusAnswer(const uint8_t* payload, uint32_t length, CStr200& text)
{
    // The text is cleared first, so a payload under two bytes gives an empty text and not the
    // previous description.
    text.Clear();
    if (length < 2)
        return;
    const uint8_t answer = payload[1];
    // Missing bytes of a short answer count as 0.
    auto at = [&](uint32_t i) -> uint8_t { return i < length ? payload[i] : 0; };
    // Answer bytes 1 to 4 are not letters but a hardware-info answer whose byte 1 is itself the
    // platform code. Bytes 2 to 4 give format, keypad and IO box, so x 02 02 01 02 gives HW Info:
    // RIRI HW, Mifare, Keine Tastatur, IO-Box mit 2 DI/DO.
    if (answer >= 1 && answer <= 4) {
        text.Append("HW Info: ");
        AppendCodeText(text, kPlatforms, answer, "Plattform Unbekannt");
        text.Append(", ");
        AppendCodeText(text, kFormats, at(2), "Format Unbekannt");
        text.Append(", ");
        AppendCodeText(text, kKeypads, at(3), "Tastatur Unbekannt");
        text.Append(", ");
        AppendCodeText(text, kIoBoxes, at(4), "IO-Box Unbekannt");
        text.Append(", SW-Ver: ");
        // Bytes below 0x20 show as ? so control characters never reach the text, while all other
        // bytes are appended as chars.
        for (uint32_t i = kVersionOffset; i < kVersionOffset + kVersionLength && i < length; ++i)
            text.AppendChar(payload[i] >= 0x20 ? char(payload[i]) : '?');
        return;
    }
    AppendCodeText(text, kAnswers, answer, "Unbekannt");
    // Only an 's' answer that has a third byte gets its status appended, so 's' with '>' gives
    // Antwort Status: Kommando fehlerfrei ausgeführt.
    if (answer == 's' && length >= 3) {
        text.Append(": ");
        AppendCodeText(text, kStatuses, payload[2], "Unbekannt");
    }
}

void CRFIDServer::DescribeAnswer(CStr200& text) const
{
    // The text starts empty, so any family without a case of its own leaves it empty.
    text.Clear();
    switch (family_) {
        case kBusReader:
            DescribeBusAnswer(payload_, payloadLength_, text);
            break;
        case Micore:
            // (A length of 0 would mean "up to the terminator".)
            if (payloadLength_ > 0)
                text.AppendPrintable(reinterpret_cast<const char*>(payload_), int(payloadLength_));
            break;
        case VAVA:
            text.Append("DEBUG: VAVA Kommando-Code nicht implementiert");
            break;
        default:
            break;
    }
}
