/*
 * Cuts at the last colon: "12:34:56:789" becomes "12:34:56".
 */
#include "FormatItem.h"

void FormatItem::Format(std::string& text)
{
    const std::string::size_type colon = text.rfind(':');
    if (colon != std::string::npos)
        text.erase(colon);
}
