#pragma once
// Numbers, dates and times written into fixed fields of screen templates.
// No allocation; nothing is written outside the field.
#include <cstdint>

namespace quenbrix {

// Zero suppression is requested by setting bit 7 of State().iteratorFlags
// just before the call; the call clears it.
void FormatDecimal(uint32_t value, char* field, uint8_t width);
uint16_t ParseDecimal(const char* text, uint16_t length);  // 0 on error
void FormatDate(uint16_t date, char* field);               // 8 characters m/dd/yy
void FormatTime(uint16_t time, char* field);               // 6 characters h:mma
struct HexPair {
    char high, low;
};
HexPair HexByte(uint8_t byte);

}  // namespace quenbrix
