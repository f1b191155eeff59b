/*
 * Sets a spin box from the leading 16-bit integer of a node's value. The set runs under
 * ControlEvents::Quiet, and OnChange is called afterwards only when fire is set.
 */
#include "lmdSpinEditItem.h"

#include "ControlEvents.h"
#include "TextFormat.h"
#include "xnode.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace {

// As a stream reads a short: blanks skipped, an optional sign, the digits that follow.
std::optional<std::int16_t> LeadingShort(std::string_view text)
{
    // Trim strips the blanks, because from_chars accepts no leading whitespace.
    text = Trim(text);
    // from_chars takes a '-' but not a '+', so a plus is removed first; "+12" reads as 12.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    long value = 0;
    // Parsing stops at the first non-digit, so "12.7" gives 12; end equal to the start means no
    // digit was read.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsed into a long first, so a value such as 40000 is rejected instead of being wrapped into
    // a short.
    if (ec != std::errc() || end == text.data() || value < std::numeric_limits<std::int16_t>::min()
        || value > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

} // namespace

lmdSpinEditItem::lmdSpinEditItem(QSpinBox* edit, bool fire) : edit(edit), fire(fire) {}

void lmdSpinEditItem::NodeChanged(xnode* node)
{
    if (!edit || muted)
        return;
    const auto value = LeadingShort(node->GetValue());
    if (!value)
        return;
    {
        // Quiet covers only the setValue; the fire call comes after its scope ends.
        ControlEvents::Quiet quiet(edit);
        edit->setValue(*value);
    }
    if (fire && edit)
        ControlEvents::CallOnChange(edit, edit);
}
