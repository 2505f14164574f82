/*
 * Packs optional field numbers into a byte of the entry plus a bit in flags2. For the enumeration
 * and list-text numbers, that bit carries bit 8 of the 9-bit number. For the input class and the
 * value conversion, the bit records that a value was given, so a stored 0 can be told apart from
 * none.
 */
#include "storage/dictionary/felddef.h"

namespace {

void SetNineBit(uint8_t& low, uint32_t& flags2, uint32_t bit, uint16_t number)
{
    // The cast keeps only the low byte. For example, 300 stores 44 and sets the bit, and the
    // getter returns 44 | 0x100 = 300; kNoEnumNr (511) stores 255 with the bit set.
    low = static_cast<uint8_t>(number);
    if (number >= 0x100)
        flags2 |= bit;
    else
        flags2 &= ~bit;
}

uint16_t GetNineBit(uint8_t low, uint32_t flags2, uint32_t bit)
{
    return static_cast<uint16_t>(low | (flags2 & bit ? 0x100 : 0));
}

}  // namespace

void Feld_SetPropNr(FeldDef& field, uint16_t number)
{
    SetNineBit(field.enumNrLow, field.flags2, storage::kFeldFlag2_PropBit8, number);
}

uint16_t Feld_GetPropNr(const FeldDef& field)
{
    return GetNineBit(field.enumNrLow, field.flags2, storage::kFeldFlag2_PropBit8);
}

void Feld_SetVLPStrNr(FeldDef& field, uint16_t number)
{
    SetNineBit(field.listTextNrLow, field.flags2, storage::kFeldFlag2_VLPStrBit8, number);
}

uint16_t Feld_GetVLPStrNr(const FeldDef& field)
{
    return GetNineBit(field.listTextNrLow, field.flags2, storage::kFeldFlag2_VLPStrBit8);
}

void Feld_SetEingabeklasse(FeldDef& field, int inputClass)
{
    // An out-of-range class clears both the byte and the bit, so the getter goes back to
    // kEingabeklasseNachTyp.
    if (inputClass < 0 || inputClass > 255) {
        field.inputClass = 0;
        field.flags2 &= ~storage::kFeldFlag2_InputClass;
        return;
    }
    field.inputClass = static_cast<uint8_t>(inputClass);
    field.flags2 |= storage::kFeldFlag2_InputClass;
}

int Feld_GetEingabeklasse(const FeldDef& field)
{
    return field.flags2 & storage::kFeldFlag2_InputClass ? field.inputClass : kEingabeklasseNachTyp;
}

void Feld_SetWertumwandlung(FeldDef& field, int number)
{
    // Any number outside 0..9 switches the conversion off the same way, and the getter then
    // returns kKeineWertumwandlung.
    if (number < 0 || number >= kWertumwandlungAnzahl) {
        field.conversion = 0;
        field.flags2 &= ~storage::kFeldFlag2_Conversion;
        return;
    }
    field.conversion = static_cast<uint8_t>(number);
    field.flags2 |= storage::kFeldFlag2_Conversion;
}

int Feld_GetWertumwandlung(const FeldDef& field)
{
    return field.flags2 & storage::kFeldFlag2_Conversion ? field.conversion : kKeineWertumwandlung;
}
