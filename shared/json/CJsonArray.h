#pragma once

#include "CJsonValue.h"

#include <memory>
#include <vector>

class CJsonParser;

// Elements in document order; the array owns them.
class CJsonArray : public CJsonValue
{
public:
    using Elements = std::vector<std::unique_ptr<CJsonValue>>;

    CJsonArray();
    // Deep copy of another array; CJsonError 0 when source is null or no array.
    explicit CJsonArray(const CJsonValue* source);
    CJsonArray(const CJsonArray& source);

    // Appends a deep copy.
    void Add(const CJsonValue* value);
    // The element, still owned by the array; null when index >= Count().
    CJsonValue* GetAt(unsigned index) const;
    int Count() const;
    // Appends deep copies of every element to out.
    void CopyTo(Elements& out) const;

    std::string ToString() const override;

private:
    friend class CJsonParser;
    void Adopt(std::unique_ptr<CJsonValue> value);

    Elements elements;
};
