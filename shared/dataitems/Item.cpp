#include "Item.h"

namespace {

// Characters outside ASCII have no single-byte form in the UTF-8 locales of
// this platform; each becomes "-".
std::string NarrowLabel(const wchar_t* wide)
{
    std::string narrow;
    for (const wchar_t* c = wide; c && *c; ++c)
        narrow += (*c >= 0 && *c < 0x80) ? static_cast<char>(*c) : '-';
    return narrow;
}

} // namespace

Item::Item(const wchar_t* wideLabel, std::string label, std::string key, std::string path, int decimals,
           xnode* node, int flags)
    : wideLabel(wideLabel),
      label(label.empty() ? NarrowLabel(wideLabel) : std::move(label)),
      key(std::move(key)),
      path(std::move(path)),
      decimals(decimals),
      node(node),
      flags(flags)
{
}
