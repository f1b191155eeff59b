/*
 * Object node of the JSON model: members are kept in a map from name to owned value, public
 * setters store deep copies made by Clone, and the parser hands in finished values through Adopt
 * without copying. Copying an object clones every member, and ToString writes members in map
 * order.
 */
#include "CJsonObject.h"

#include "CJsonError.h"

CJsonObject::CJsonObject() : CJsonValue(Object) {}

CJsonObject::CJsonObject(const CJsonValue* source) : CJsonValue(Object)
{
    if (!source || source->GetType() != Object)
        throw CJsonError(CJsonError::MissingValue);
    static_cast<const CJsonObject*>(source)->CopyTo(members);
}

CJsonObject::CJsonObject(const CJsonObject& source) : CJsonValue(source)
{
    source.CopyTo(members);
}

CJsonObject::~CJsonObject()
{
    Clear();
}

void CJsonObject::Set(const std::string& name, const CJsonValue* value)
{
    Adopt(name, Clone(value));
}

void CJsonObject::Adopt(const std::string& name, std::unique_ptr<CJsonValue> value)
{
    // Assigning destroys any value already held under that name, so a name repeated in parsed text
    // keeps its last value.
    members[name] = std::move(value);
}

CJsonValue* CJsonObject::GetValue(const char* name) const
{
    if (!name)
        throw CJsonError(CJsonError::MissingValue);
    // The lookup is exact and case-sensitive.
    const auto found = members.find(name);
    return found == members.end() ? nullptr : found->second.get();
}

void CJsonObject::CopyTo(Members& out) const
{
    // Entries of out whose names are not in this object stay as they were.
    for (const auto& [name, value] : members)
        out[name] = Clone(value.get());
}

void CJsonObject::Clear()
{
    members.clear();
}

std::string CJsonObject::ToString() const
{
    std::string text = "{";
    for (const auto& [name, value] : members) {
        if (text.size() > 1)
            text += ',';
        // Names are written as stored, without any escaping.
        text += '"' + name + "\":" + value->ToString();
    }
    return text + '}';
}
