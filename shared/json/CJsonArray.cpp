/*
 * Array node of the JSON model: elements live in a vector of owned pointers, public adds store
 * deep copies made by Clone, and the parser hands in finished values through Adopt without
 * copying. Copying an array clones every element.
 */
#include "CJsonArray.h"

#include "CJsonError.h"

CJsonArray::CJsonArray() : CJsonValue(Array) {}

CJsonArray::CJsonArray(const CJsonValue* source) : CJsonValue(Array)
{
    // The type tag check is what makes the downcast below valid.
    if (!source || source->GetType() != Array)
        throw CJsonError(CJsonError::MissingValue);
    static_cast<const CJsonArray*>(source)->CopyTo(elements);
}

CJsonArray::CJsonArray(const CJsonArray& source) : CJsonValue(source)
{
    source.CopyTo(elements);
}

void CJsonArray::Add(const CJsonValue* value)
{
    Adopt(Clone(value));
}

void CJsonArray::Adopt(std::unique_ptr<CJsonValue> value)
{
    elements.push_back(std::move(value));
}

CJsonValue* CJsonArray::GetAt(unsigned index) const
{
    return index < elements.size() ? elements[index].get() : nullptr;
}

int CJsonArray::Count() const
{
    return static_cast<int>(elements.size());
}

void CJsonArray::CopyTo(Elements& out) const
{
    // Reserving for the combined size means the loop below never reallocates.
    out.reserve(out.size() + elements.size());
    for (const auto& element : elements)
        out.push_back(Clone(element.get()));
}

std::string CJsonArray::ToString() const
{
    std::string text = "[";
    for (const auto& element : elements) {
        // Anything after the "[" means an element was already written, so every element but the
        // first gets a leading comma.
        if (text.size() > 1)
            text += ',';
        text += element->ToString();
    }
    return text + ']';
}
