#include "FieldCursor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "TextFunctions.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// White space other than the TAB that separates fields.
bool IsBlank(char c)
{
    return c == ' ' || (c >= '\n' && c <= '\r');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of the two digits at text.
int TwoDigits(const char* text)
{
    return (text[0] - '0') * 10 + (text[1] - '0');
}

#ifdef __SSE2__
// Bit i set where byte i of the sixteen from text on is a decimal digit.
unsigned DigitBits(const char* text)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i digits =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    return static_cast<unsigned>(_mm_movemask_epi8(digits));
}
#endif

// Whether p starts ParsePlainDate's shape. Where sixteen bytes are left all
// its bytes are tested at once.
bool IsPlainDate(const char* p, const char* lineEnd)
{
#ifdef __SSE2__
    if (lineEnd - p >= 16)
        return p[0] == '\t' && (DigitBits(p) & 0xFFFu) == 0x6DEu;
#endif
    return lineEnd - p >= 11 && p[0] == '\t' && IsDigit(p[1]) && IsDigit(p[2]) && IsDigit(p[3]) && IsDigit(p[4]) &&
           !IsDigit(p[5]) && IsDigit(p[6]) && IsDigit(p[7]) && !IsDigit(p[8]) && IsDigit(p[9]) &&
           IsDigit(p[10]) && !(lineEnd - p > 11 && IsDigit(p[11]));
}

// The byte after the time where p starts ParsePlainTime's shape, else
// nullptr. Where sixteen bytes are left all its bytes are tested at once.
const char* PlainTimeEnd(const char* p, const char* lineEnd)
{
#ifdef __SSE2__
    if (lineEnd - p >= 16) {
        if (p[0] != '\t')
            return nullptr;
        const unsigned digits = DigitBits(p);
        if (p[9] == ':')
            return (digits & 0x3FFFu) == 0x1DB6u ? p + 13 : nullptr;
        return (digits & 0x3FFu) == 0x1B6u && p[9] != '.' ? p + 9 : nullptr;
    }
#endif
    if (lineEnd - p < 9 || p[0] != '\t' || !IsDigit(p[1]) || !IsDigit(p[2]) || IsDigit(p[3]) || !IsDigit(p[4]) ||
        !IsDigit(p[5]) || IsDigit(p[6]) || !IsDigit(p[7]) || !IsDigit(p[8]))
        return nullptr;
    const char* end = p + 9;
    if (end < lineEnd && *end == ':') {
        if (lineEnd - end < 4 || !IsDigit(end[1]) || !IsDigit(end[2]) || !IsDigit(end[3]) ||
            (lineEnd - end > 4 && IsDigit(end[4])))
            return nullptr;
        return end + 4;
    }
    if (end < lineEnd && (*end == '.' || IsDigit(*end)))
        return nullptr;
    return end;
}

// The digits at text when there are one to fifteen of them, read as
// FieldCursor::ReadSignedInteger reads them: the byte after them, or nullptr
// with nothing read for any other start.
const char* ReadPlainDigits(const char* text, const char* limit, std::uint64_t& value)
{
    const char* p = text;
    if (p == limit || !IsDigit(*p))
        return nullptr;
    std::uint64_t high = 0;
    if (limit - p < 16) {
        // Near the line's end, where fewer than sixteen bytes are left.
        while (p < limit && IsDigit(*p))
            high = high * 10 + static_cast<std::uint64_t>(*p++ - '0');
        value = high;
        return p;
    }
    std::uint64_t low = 0;
    const int highCount = ReadEightDigits(p, high);
    const int lowCount = highCount == 8 ? ReadEightDigits(p + 8, low) : 0;
    if (lowCount == 8)
        return nullptr;
    value = high * IntegerPowersOfTen[lowCount] + low;
    return p + highCount + lowCount;
}

}  // namespace

bool FieldCursor::FieldIsBlank() const
{
    const char* p = position;
    while (p < lineEnd && IsBlank(*p))
        ++p;
    return p == lineEnd || *p == '\t';
}

// strtol's rules within the current field: blanks, sign, decimal digits,
// clamped to lowest..highest (at most 2^56 apart from 0). No digit makes the
// record bad.
inline std::int64_t FieldCursor::ReadInteger(std::int64_t lowest, std::int64_t highest)
{
    std::uint64_t digits = 0;
    if (const char* end = ReadPlainDigits(position, lineEnd, digits)) {
        position = end;
        return std::clamp(static_cast<std::int64_t>(digits), lowest, highest);
    }
    return ReadSignedInteger(lowest, highest);
}

// ReadInteger where the field does not start with one to fifteen digits.
std::int64_t FieldCursor::ReadSignedInteger(std::int64_t lowest, std::int64_t highest)
{
    const char* p = position;
    while (p < lineEnd && IsBlank(*p))
        ++p;
    bool negative = false;
    if (p < lineEnd && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    std::int64_t value = 0;
    if (lineEnd - p >= 16) {
        // Up to fifteen digits eight bytes at a time; they stay below the cap.
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        const int highCount = ReadEightDigits(p, high);
        if (highCount > 0 && highCount < 8) {
            // The number ends within the first eight bytes.
            position = p + highCount;
            value = static_cast<std::int64_t>(high);
            return std::clamp(negative ? -value : value, lowest, highest);
        }
        const int lowCount = highCount == 8 ? ReadEightDigits(p + 8, low) : 0;
        if (lowCount < 8) {
            value = static_cast<std::int64_t>(high * IntegerPowersOfTen[lowCount] + low);
            p += highCount + lowCount;
        }
    }
    const std::int64_t cap = std::int64_t(1) << 56;
    while (p < lineEnd && *p >= '0' && *p <= '9') {
        if (value < cap)
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (p == digits) {
        ok = false;
        return 0;
    }
    position = p;
    if (negative)
        value = -value;
    return std::clamp(value, lowest, highest);
}

inline std::int32_t FieldCursor::ReadInteger()
{
    return static_cast<std::int32_t>(
        ReadInteger(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

inline std::int32_t FieldCursor::ReadFieldInteger()
{
    StepOverSeparator();
    return ReadInteger();
}

void FieldCursor::StepOverByte()
{
    if (position < lineEnd)
        ++position;
}

void FieldCursor::SkipField()
{
    StepOverSeparator();
    while (position < lineEnd && *position != '\t')
        ++position;
}

void FieldCursor::ParseSeconds()
{
    // Times stay exact as doubles and their years fit a broken-down time.
    const std::int64_t limit = std::int64_t(1) << 52;
    StepOverSeparator();
    record->time.seconds = ReadInteger(-limit, limit);
}

void FieldCursor::ParseNanoseconds()
{
    record->time.nanoseconds = ReadFieldInteger();
}

// "\tYYYY-MM-DD" with any byte between the numbers and no digit after
// them: what ParseDate reads, without its blank and sign handling.
bool FieldCursor::ParsePlainDate()
{
    const char* p = position;
    if (!IsPlainDate(p, lineEnd))
        return false;
    record->year = static_cast<std::uint16_t>(TwoDigits(p + 1) * 100 + TwoDigits(p + 3));
    record->month = static_cast<std::uint8_t>(TwoDigits(p + 6));
    record->day = static_cast<std::uint8_t>(TwoDigits(p + 9));
    record->flags |= DataRecord::DateSet;
    position = p + 11;
    return true;
}

void FieldCursor::ParseDate()
{
    if (ParsePlainDate())
        return;
    record->flags &= ~DataRecord::DateSet;
    record->year = static_cast<std::uint16_t>(ReadFieldInteger());
    if (!ok)
        return;
    StepOverByte();
    record->month = static_cast<std::uint8_t>(ReadInteger());
    if (!ok)
        return;
    StepOverByte();
    record->day = static_cast<std::uint8_t>(ReadInteger());
    if (ok)
        record->flags |= DataRecord::DateSet;
}

// "\tHH:MM:SS" with any byte between the numbers, then either no fraction
// or ":" and three digits of milliseconds, and no digit after them: what
// ParseTime reads, without its blank and sign handling.
bool FieldCursor::ParsePlainTime()
{
    const char* p = position;
    const char* end = PlainTimeEnd(p, lineEnd);
    if (!end)
        return false;
    record->hour = static_cast<std::uint8_t>(TwoDigits(p + 1));
    record->minute = static_cast<std::uint8_t>(TwoDigits(p + 4));
    record->second = static_cast<std::uint8_t>(TwoDigits(p + 7));
    record->flags |= DataRecord::TimeSet;
    if (end - p == 13)
        record->time.nanoseconds = ((p[10] - '0') * 100 + TwoDigits(p + 11)) * 1000000;
    position = end;
    return true;
}

void FieldCursor::ParseTime()
{
    if (ParsePlainTime())
        return;
    record->flags &= ~DataRecord::TimeSet;
    record->hour = static_cast<std::uint8_t>(ReadFieldInteger());
    if (!ok)
        return;
    StepOverByte();
    record->minute = static_cast<std::uint8_t>(ReadInteger());
    if (!ok)
        return;
    StepOverByte();
    record->second = static_cast<std::uint8_t>(ReadInteger());
    if (!ok)
        return;
    record->flags |= DataRecord::TimeSet;
    if (position == lineEnd)
        return;
    if (*position == ':') {
        ++position;
        const std::int64_t milliseconds = ReadInteger();
        if (ok)
            record->time.nanoseconds = static_cast<std::int32_t>(milliseconds * 1000000);
    } else if (*position == '.') {
        const char* end = position;
        const double fraction = ReadFloat(position, lineEnd, &end);
        position = end;
        // Nearest nanosecond: truncating the double would turn .000007 into 6999 ns.
        const double nanoseconds = std::round(fraction * 1e9);
        record->time.nanoseconds =
            nanoseconds >= 0.0 && nanoseconds <= 999999999.0 ? static_cast<std::int32_t>(nanoseconds)
            : nanoseconds > 0.0                              ? 999999999
                                                             : 0;
    }
}

void FieldCursor::ParseDiag()
{
    const std::int32_t v = ReadFieldInteger();
    if (!ok)
        return;
    const auto bits = static_cast<std::uint32_t>(v);
    record->diag = bits;
    record->values[valueIndex] = bits;
    // Bit i reads i + 1 where it is set, else 0: a product rather than a
    // branch, since the bits change too often from record to record to guess.
    double* const bitValues = record->values.data() + valueIndex + 1;
    const std::uint32_t inField = std::min<std::uint32_t>(diagBitCount, 32);
    for (std::uint32_t i = 0; i < inField; ++i)
        bitValues[i] = static_cast<double>((bits >> i) & 1u) * (i + 1.0);
    for (std::uint32_t i = inField; i < diagBitCount; ++i)
        bitValues[i] = 0.0;
    valueIndex += 1 + diagBitCount;
}

void FieldCursor::ParseValue()
{
    const bool separated = position < lineEnd && *position == '\t';
    StepOverSeparator();
    const char first = position < lineEnd ? *position : '\t';
    const bool numberStart = (first >= '0' && first <= '9') || first == '-';
    if (!numberStart && FieldIsBlank()) {
        // An empty field reads NaN; a field missing at the line's end is bad.
        if (!separated && position == lineEnd) {
            ok = false;
            return;
        }
        while (position < lineEnd && *position != '\t')
            ++position;
        record->values[valueIndex++] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const char* end = position;
    const double value = ReadFloat(position, lineEnd, &end);
    if (end == position) {
        ok = false;
        return;
    }
    record->values[valueIndex++] = value;
    position = end;
}

void FieldCursor::ParseChecksum()
{
    StepOverSeparator();
    const char* s = position;
    const std::int32_t n = ReadInteger();
    if (!ok)
        return;
    const auto sum = static_cast<unsigned>(checksumInit + SumBytes(checksumStart, s));
    const unsigned expected = static_cast<unsigned>(n) & 0xFFu;
    if ((sum & 0xFFu) == expected)
        return;
    if (s > checksumStart && ((sum - static_cast<unsigned char>(s[-1])) & 0xFFu) == expected)
        return;
    ok = false;
    checksumError = true;
}

void FieldCursor::ReadFields(const std::vector<ColumnKind>& kinds)
{
    double* const values = record->values.data();
    for (const ColumnKind kind : kinds) {
        if (kind == ColumnKind::Value) {
            const char* p = position;
            if (lineEnd - p > 1 && p[0] == '\t' && (IsDigit(p[1]) || p[1] == '-')) {
                // The usual case, as ParseValue reads it: a number right after the TAB.
                const char* end = p + 1;
                values[valueIndex++] = ReadFloat(p + 1, lineEnd, &end);
                if (end == p + 1) {
                    ok = false;
                    return;
                }
                position = end;
                continue;
            }
        }
        switch (kind) {
        case ColumnKind::Skip:
            SkipField();
            break;
        case ColumnKind::Seconds:
            ParseSeconds();
            break;
        case ColumnKind::Nanoseconds:
            ParseNanoseconds();
            break;
        case ColumnKind::Date:
            ParseDate();
            break;
        case ColumnKind::Time:
            ParseTime();
            break;
        case ColumnKind::Diag:
            ParseDiag();
            break;
        case ColumnKind::Checksum:
            ParseChecksum();
            break;
        case ColumnKind::Value:
            ParseValue();
            break;
        }
        if (!ok)
            return;
    }
}
