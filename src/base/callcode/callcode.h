// Call codes, call-code chains and the call-context record.
//
// A call code (10000..65535, 0 = none) names one call site. A chain holds up to
// four codes in 64 bits, the newest in bits 0-15, and prints oldest first as five
// digits each, joined by "->". Every framework function that can end in a message
// takes a CallCodeRec as its last argument and pushes its own code for each call
// it makes, so that a message can name the way it came.
#pragma once

#include <cstdint>

// The holder of a refused lock, defined by the table layer.
struct SperrInhaber;

namespace base {

// Number of scratch-text slots (0 = the main flow).
inline constexpr int kScratchSlots = 9;

}  // namespace base

namespace base::detail {

// Reports an invalid call code as a test message (the rare path of the two
// functions below, kept out of line so that they inline at every call site).
void ReportInvalidCallCode(const char* function, uint32_t code);
inline bool IsValidCallCode(uint32_t code) { return code == 0 || (code >= 10000 && code <= 65535); }

}  // namespace base::detail

// The chain that holds just this code; an invalid code (not 0 and not in
// 10000..65535) is reported as a test message and returned all the same.
inline uint64_t DB_GiveCode(uint32_t code)
{
    if (!base::detail::IsValidCallCode(code))
        base::detail::ReportInvalidCallCode("DB_GiveCode", code);
    return code;
}
// (chain << 16) + the code cut to 16 bits: the oldest code falls off. An invalid
// code is reported.
inline uint64_t DB_GiveCode2(uint32_t code, uint64_t chain)
{
    if (!base::detail::IsValidCallCode(code))
        base::detail::ReportInvalidCallCode("DB_GiveCode2", code);
    return (chain << 16) + (code & 0xFFFFu);
}

// The chain's text in the next buffer of the slot's ring. The text stays valid
// until eight further chain texts were made in any slot. A slot outside 0..8 is
// refused: the answer is an empty text.
const char* DB_CallCodeTextSlot(int32_t slot, uint64_t chain);
const char* DB_CallCodeText(uint64_t chain);

// The call context, passed by value as the last argument of framework calls.
struct CallCodeRec {
    uint64_t code = 0;                 // call-code chain
    uint8_t flag = 0;                  // copied along; the storage layer's client slot 0..4
    int32_t passAlong = 0;             // passed on unchanged
    int32_t slot = 0;                  // scratch-text slot 0..8
    SperrInhaber* lockInfo = nullptr;  // filled by a refused lock request

    // An empty chain in a slot.
    explicit CallCodeRec(int32_t slot_ = 0, int32_t passAlong_ = 0) : passAlong(passAlong_), slot(slot_) {}

    static CallCodeRec CallCodeRec_Code(uint64_t chain, int32_t slot, int32_t passAlong);
    static CallCodeRec CallCodeRec_CodeOnly(uint64_t chain);
    // The two 32-bit values are accepted and ignored.
    static CallCodeRec CallCodeRec_Chain(uint64_t chain, uint32_t ignored1, uint32_t ignored2, SperrInhaber* lockInfo);
    // The other record with a code pushed onto its chain; everything else copied.
    static CallCodeRec CallCodeRec_Push(const CallCodeRec& other, uint32_t code)
    {
        CallCodeRec rec = other;
        rec.code = DB_GiveCode2(code, other.code);
        return rec;
    }

    // Texts of the chain (and of the chain with a code pushed) in the record's slot.
    const char* Text() const;
    const char* TextPush(uint32_t code) const;
    // The chain with a code pushed; the record stays as it is.
    uint64_t Push(uint32_t c) const { return DB_GiveCode2(c, code); }
    // The decimal text of a number from the number-text ring of the record's slot
    // (numtext.h).
    const char* NumberText(uint32_t v) const;
};

// The internal test message of a state that must not occur. It is composed and
// handed to the test-message sink (if any), shown nowhere, and returns 1.
int Testmeldung(const char* name, int32_t slot, uint64_t callChain, uint64_t lineChain);
int Testmeldung_Rec(const char* name, CallCodeRec rec, uint64_t lineChain);

// The record with a code pushed onto its chain (CallCodeRec_Push).
inline CallCodeRec Push(const CallCodeRec& ctx, uint32_t code) { return CallCodeRec::CallCodeRec_Push(ctx, code); }

namespace base {

// Where test messages go: a sink sees every composed message and whether its line
// chain is on the suppression list. None is installed at start.
struct TestMessageSink {
    void (*fn)(void* context, const char* text, bool suppressed) = nullptr;
    void* context = nullptr;
};
// Installs a sink and returns the one before.
TestMessageSink SetTestMessageSink(TestMessageSink sink);

// The suppression list: up to 100 line chains; adding to a full list does nothing.
// Returns false when the list is full.
bool AddTestmeldungSuppression(uint64_t lineChain);
void ClearTestmeldungSuppressions();

// The 64-bit time-stamp identifier: high word year % 64 (bits 26-31), month (22-25),
// day (17-21), hour (12-16), minute (6-11), second (0-5) of the local time; low word
// the low 16 bits of the performance counter.
struct TimeStampId {
    uint32_t low;
    uint32_t high;
};

}  // namespace base

static_assert(sizeof(base::TimeStampId) == 8);
void BuildTimeStampId(base::TimeStampId& id);
