/*
 * Prints call-code chains into a static ring of scratch buffers, composes test messages for an
 * installable sink, keeps the suppression list and builds time-stamp identifiers. One ring
 * position serves all slots, so a chain text may be overwritten eight texts later. Testmeldung
 * always composes the full text and, when a sink is installed, hands it every message, flagged
 * when its line chain is suppressed.
 */
#include "base/callcode/callcode.h"

#include "base/callcode/version.h"
#include "base/strings/cstr.h"
#include "platform/clock.h"

namespace {

// Scratch texts of chains: 9 slots of 8 buffers; one ring position for all slots.
constexpr int kChainBuffers = 8;
// At most 27 characters are used: four five-digit codes, three two-character arrows and the
// terminator.
constexpr int kChainTextSize = 30;
char g_chainText[base::kScratchSlots][kChainBuffers][kChainTextSize];
int g_chainPosition = 0;

// A full list refuses further entries; a duplicate line chain is stored again.
constexpr int kMaxSuppressions = 100;
uint64_t g_suppressed[kMaxSuppressions];
int g_suppressedCount = 0;

base::TestMessageSink g_sink;

// Always writes five digits with leading zeros and no terminator, e.g. 4200 becomes "04200".
void WriteFiveDigits(char* out, unsigned code)
{
    for (int i = 4; i >= 0; --i) {
        out[i] = static_cast<char>('0' + code % 10);
        code /= 10;
    }
}

}  // namespace

// The invalid code goes out as the line chain of a slot-0 message with an empty call chain.
void base::detail::ReportInvalidCallCode(const char* function, uint32_t code) { Testmeldung(function, 0, 0, code); }

const char* DB_CallCodeTextSlot(int32_t slot, uint64_t chain)
{
    if (slot < 0 || slot >= base::kScratchSlots)
        return "";
    // Advanced before use, so the first text lands in buffer 1; a refused slot does not move it.
    g_chainPosition = (g_chainPosition + 1) % kChainBuffers;
    char* out = g_chainText[slot][g_chainPosition];
    const unsigned codes[4] = {
        static_cast<unsigned>(chain >> 48) & 0xFFFFu,
        static_cast<unsigned>(chain >> 32) & 0xFFFFu,
        static_cast<unsigned>(chain >> 16) & 0xFFFFu,
        static_cast<unsigned>(chain) & 0xFFFFu,
    };
    // Leading zero codes are skipped but the last code always prints: chain 0 gives "00000", and
    // (12345 << 16) | 23456 gives "12345->23456".
    int first = 0;
    while (first < 3 && codes[first] == 0)
        ++first;
    int len = 0;
    for (int i = first; i < 4; ++i) {
        if (i > first) {
            out[len++] = '-';
            out[len++] = '>';
        }
        WriteFiveDigits(out + len, codes[i]);
        len += 5;
    }
    out[len] = 0;
    return out;
}

const char* DB_CallCodeText(uint64_t chain) { return DB_CallCodeTextSlot(0, chain); }

CallCodeRec CallCodeRec::CallCodeRec_Code(uint64_t chain, int32_t slot, int32_t passAlong)
{
    CallCodeRec rec(slot, passAlong);
    rec.code = chain;
    return rec;
}

CallCodeRec CallCodeRec::CallCodeRec_CodeOnly(uint64_t chain)
{
    CallCodeRec rec;
    rec.code = chain;
    return rec;
}

CallCodeRec CallCodeRec::CallCodeRec_Chain(uint64_t chain, uint32_t, uint32_t, SperrInhaber* lockInfo)
{
    CallCodeRec rec;
    rec.code = chain;
    rec.lockInfo = lockInfo;
    return rec;
}

const char* CallCodeRec::Text() const { return DB_CallCodeTextSlot(slot, code); }

const char* CallCodeRec::TextPush(uint32_t c) const { return DB_CallCodeTextSlot(slot, Push(c)); }

int Testmeldung(const char* name, int32_t slot, uint64_t callChain, uint64_t lineChain)
{
    CStr1000 text;
    text.Assign(
        "DEBUG:Testmeldung Version %4 (Korvandi-Qualitätssicherung bitte Screenshot erstellen "
        "notieren und melden.)\n\nText: %1\n\nCallCode Aufruf: %2\nCallCode Zeile: %3");
    text.SubstArgs5(name, DB_CallCodeTextSlot(slot, callChain), DB_CallCodeTextSlot(slot, lineChain),
                    base::FrameworkVersionText(), nullptr);
    // Suppression only sets the flag handed to the sink; only the line chain is compared, never
    // the call chain.
    bool suppressed = false;
    for (int i = 0; i < g_suppressedCount; ++i) {
        if (g_suppressed[i] == lineChain) {
            suppressed = true;
            break;
        }
    }
    if (g_sink.fn)
        g_sink.fn(g_sink.context, text.GetText(), suppressed);
    return 1;
}

int Testmeldung_Rec(const char* name, CallCodeRec rec, uint64_t lineChain)
{
    return Testmeldung(name, rec.slot, rec.code, lineChain);
}

base::TestMessageSink base::SetTestMessageSink(base::TestMessageSink sink)
{
    const base::TestMessageSink before = g_sink;
    g_sink = sink;
    return before;
}

bool base::AddTestmeldungSuppression(uint64_t lineChain)
{
    if (g_suppressedCount >= kMaxSuppressions)
        return false;
    g_suppressed[g_suppressedCount++] = lineChain;
    return true;
}

void base::ClearTestmeldungSuppressions() { g_suppressedCount = 0; }

void BuildTimeStampId(base::TimeStampId& id)
{
    const uint64_t counter = static_cast<uint64_t>(platform::QueryPerformanceCounter());
    platform::SystemTime t;
    platform::GetLocalTime(t);
    // Each field is masked to its width so it cannot spill into the next; a year of 100 is stored
    // as 36.
    id.high = (static_cast<uint32_t>(t.year % 64) << 26) | (static_cast<uint32_t>(t.month & 0xF) << 22) |
              (static_cast<uint32_t>(t.day & 0x1F) << 17) | (static_cast<uint32_t>(t.hour & 0x1F) << 12) |
              (static_cast<uint32_t>(t.minute & 0x3F) << 6) | static_cast<uint32_t>(t.second & 0x3F);
    // Only the counter's low 16 bits are kept; the upper half of the low word stays zero.
    id.low = static_cast<uint32_t>(counter & 0xFFFFu);
}
