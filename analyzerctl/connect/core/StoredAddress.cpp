/*
 * Builds and splits the connect.ini entries of stored addresses, and reads integers from field
 * text. Entry joins address, port, status port and "MODEM" or "DIRECT" with the separator, and
 * Split reverses that from the left. ReadInteger accepts only a whole decimal number, and
 * ToInteger narrows it to 32 bits or throws the text the error box shows.
 */
#include "StoredAddress.h"

#include "TextFormat.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

std::string StoredAddress::Entry(const std::string& address, const std::string& port, const std::string& statusPort,
                                 bool modem)
{
    return address + Separator + port + Separator + statusPort + Separator + (modem ? "MODEM" : "DIRECT");
}

StoredAddress StoredAddress::Split(const std::string& entry)
{
    StoredAddress split;
    const std::string separator = Separator;
    std::string rest = entry;
    while (split.fields.size() < 3) {
        const std::size_t at = rest.find(separator);
        if (at == std::string::npos)
            return split;
        split.fields.push_back(rest.substr(0, at));
        rest.erase(0, at + separator.size());
    }
    // Everything after the third separator is compared whole, so any text other than exactly
    // "MODEM" sets the flag to false, not empty.
    split.modem = rest == "MODEM";
    return split;
}

std::optional<long long> ReadInteger(const std::string& text)
{
    const std::string trimmed(Trim(text, " \t"));
    const char* first = trimmed.data();
    const char* last = first + trimmed.size();
    // from_chars rejects a leading '+', so it is stepped over by hand.
    if (first != last && *first == '+')
        ++first;
    long long value = 0;
    const auto result = std::from_chars(first, last, value);
    // A ptr short of last rejects trailing text such as "12a". Values beyond long long come back
    // as result_out_of_range.
    if (trimmed.empty() || result.ec != std::errc() || result.ptr != last)
        return std::nullopt;
    return value;
}

int ToInteger(const std::string& text)
{
    const std::optional<long long> value = ReadInteger(text);
    // Example: "3000000000" parses as a long long but exceeds INT32_MAX, so it throws like
    // non-numeric text does.
    if (!value || *value < INT32_MIN || *value > INT32_MAX)
        throw std::runtime_error("'" + text + "' is not a valid integer value");
    return static_cast<int>(*value);
}
