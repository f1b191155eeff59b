/*
 * Holds one node: a text value, owned children in insertion order with an index of the first child
 * of each name, and two listener lists. Setters store text and raise a changed flag that
 * TakeChanged reads and clears. Value listeners are told by the setters, and completion listeners
 * only through NotifyCompletionListeners. Write prints the subtree in parentheses.
 */
#include "xnode.h"

#include "NumberFormat.h"
#include "nodelistener.h"
#include "xmlError.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

xnode::xnode(std::string nodeName, xnode* parentNode)
    : name(std::move(nodeName)), parent(parentNode)
{
}

xnode::~xnode() = default;

xnode* xnode::AddChild(std::unique_ptr<xnode> child)
{
    // The map key views the child's own name, and the node sits behind a unique_ptr, so growing
    // the vector moves only the pointer and the key stays valid. emplace keeps an existing entry,
    // so a later child with a repeated name gets firstOfName false and is reached only through
    // GetChildren.
    children.push_back(std::move(child));
    xnode* added = children.back().get();
    added->number = children.size() - 1;
    added->firstOfName = childrenByName.emplace(added->name, added).second;
    return added;
}

xnode* xnode::FindChild(std::string_view childName) const
{
    const auto found = childrenByName.find(childName);
    return found == childrenByName.end() ? nullptr : found->second;
}

// On a hit, next becomes the child's index plus one, so the inline FindChild tries the following
// child first next time; on a miss, next is left unchanged.
xnode* xnode::FindChildFrom(std::string_view childName, std::size_t& next) const
{
    xnode* found = FindChild(childName);
    if (found)
        next = found->number + 1;
    return found;
}

std::vector<xnode*> xnode::GetChildren() const
{
    std::vector<xnode*> result;
    result.reserve(children.size());
    for (const auto& child : children)
        result.push_back(child.get());
    return result;
}

void xnode::SetValue(std::string_view text, bool force)
{
    if (locked && !force)
        throw xmlError("The value of " + name + " is is read-only (locked) and can not be updated.");
    if (text != value) {
        StoreText(text);
        changed = true;
    }
    // Listeners are told even when the text was unchanged, unlike StoreIfDifferent.
    NotifyListeners();
}

// For example, 0.1234567 is stored as 0.123457; a later 0.1234568 gives the same text, so nothing
// is stored or told.
void xnode::SetNumber(double number, bool notify)
{
    // As a stream in the C locale writes it: "%g" with six digits.
    char buffer[GeneralNumberChars];
    const char* end = WriteGeneralNumber(buffer, number);
    StoreIfDifferent(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), notify);
}

void xnode::SetNumber(float number, bool notify)
{
    SetNumber(static_cast<double>(number), notify);
}

void xnode::SetNumber(std::int16_t number, bool notify)
{
    SetIntValue(number, notify);
}

void xnode::SetIntValue(int number, bool notify)
{
    char buffer[16];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
    (void)ec;
    StoreIfDifferent(std::string_view(buffer, static_cast<std::size_t>(end - buffer)), notify);
}

// changed is raised even when the text equals the old value.
void xnode::SetValueSilently(const std::string& text)
{
    value = text;
    changed = true;
}

void xnode::StoreIfDifferent(std::string_view text, bool notify)
{
    if (text == value)
        return;
    StoreText(text);
    changed = true;
    if (notify)
        NotifyListeners();
}

void xnode::StoreText(std::string_view text)
{
    // A live value mostly keeps its length: overwrite it in place.
    if (text.size() == value.size())
        std::copy(text.begin(), text.end(), value.begin());
    else
        value.assign(text.data(), text.size());
}

double xnode::GetDouble() const
{
    double number = 0;
    if (!value.empty() && !ReadLeadingNumber(value, number))
        throw xmlError("Float conversion error in " + name);
    return number;
}

int xnode::GetInt() const
{
    double number = 0;
    if (!value.empty() && !ReadLeadingNumber(value, number))
        throw xmlError("Integer conversion error. " + name);
    // Truncated, then clamped before the cast, since casting an out-of-range double to int is
    // undefined: 3.9 gives 3, -3.9 gives -3, and 1e10 gives the int maximum.
    number = std::trunc(number);
    if (number >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (number <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(number);
}

bool xnode::GetBool() const
{
    // Only these two spellings are true; "1" and "True" read as false.
    return value == "TRUE" || value == "true";
}

bool xnode::TakeChanged()
{
    bool was = changed;
    changed = false;
    return was;
}

void xnode::SetPermission(int newPermission)
{
    // Checked before anything changes. Nothing clears locked, so a node set to 0 stays locked
    // after permission 2.
    if (newPermission < 0 || newPermission > 2)
        throw xmlError("Invalid permission.");
    if (newPermission == 0)
        locked = true;
    permission = newPermission;
}

void xnode::AddListener(nodelistener* listener)
{
    valueListeners.push_back(listener);
}

void xnode::AddCompletionListener(nodelistener* listener)
{
    completionListeners.push_back(listener);
}

void xnode::AddListenerToChildren(nodelistener* listener)
{
    for (const auto& child : children)
        child->AddListener(listener);
}

void xnode::RemoveListener(nodelistener* listener)
{
    // list::remove drops every copy; AddListener allows duplicates, and a listener added twice is
    // told twice.
    valueListeners.remove(listener);
}

void xnode::RemoveCompletionListener(nodelistener* listener)
{
    completionListeners.remove(listener);
}

void xnode::NotifyListeners()
{
    Notify(valueListeners);
}

void xnode::NotifyCompletionListeners()
{
    Notify(completionListeners);
}

void xnode::Notify(const std::list<nodelistener*>& list)
{
    if (list.empty())
        return;
    if (list.size() == 1) {
        if (nodelistener* only = list.front())
            only->NodeChanged(this);
        return;
    }
    // Listeners may add or remove listeners while being told, so walk a copy
    // and skip any that is no longer on the list.
    const std::vector<nodelistener*> snapshot(list.begin(), list.end());
    // A listener added during the walk is not in the snapshot and is first told next time.
    for (nodelistener* listener : snapshot) {
        if (listener && std::find(list.begin(), list.end(), listener) != list.end())
            listener->NodeChanged(this);
    }
}

void xnode::Write(std::ostream& out) const
{
    // The whole subtree is left out: a node A valued 5 with a child B otherwise gives (A 5(B)).
    if (permission == 1)
        return;
    out << '(' << name;
    if (!value.empty())
        out << ' ' << value;
    for (const auto& child : children)
        child->Write(out);
    out << ')';
}

std::ostream& operator<<(std::ostream& out, const xnode* node)
{
    if (node)
        node->Write(out);
    return out;
}
