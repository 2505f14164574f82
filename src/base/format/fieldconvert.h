// The conversion steps of a field value from one type letter to another, one
// per old letter (FieldType::convert). The new value holds the old bytes as far
// as they fit when a step starts; a step writes the converted value over them
// where it knows one for the new letter, and leaves them otherwise.
#pragma once

#include <cstdint>

namespace base::field_convert {

void ConvertText(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                 int32_t slot);
void ConvertBoolean(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                    int32_t slot);
void ConvertCharacter(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl,
                      uint8_t decimals, int32_t slot);
void ConvertDate(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                 int32_t slot);
void ConvertCents(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                  int32_t slot);
void ConvertInteger(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                    int32_t slot);
void ConvertThousandths(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl,
                        uint8_t decimals, int32_t slot);
void ConvertLong(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                 int32_t slot);
void ConvertDouble(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                   int32_t slot);
void ConvertHalves(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                   int32_t slot);
void ConvertPercent(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                    int32_t slot);
void ConvertCounted(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                    int32_t slot);
void ConvertUnsigned(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                     int32_t slot);
void ConvertWord(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                 int32_t slot);
void ConvertMoney48(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                    int32_t slot);
void ConvertByte(const uint8_t* oldValue, uint16_t ol, uint8_t nt, uint8_t* newValue, uint16_t nl, uint8_t decimals,
                 int32_t slot);

}  // namespace base::field_convert
