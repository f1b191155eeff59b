#pragma once

#include "CJsonValue.h"

#include <map>
#include <memory>
#include <string>

class CJsonParser;

// Members held in byte-wise name order; the object owns them.
class CJsonObject : public CJsonValue
{
public:
    using Members = std::map<std::string, std::unique_ptr<CJsonValue>>;

    CJsonObject();
    // Deep copy of another object; CJsonError 0 when source is null or no object.
    explicit CJsonObject(const CJsonValue* source);
    CJsonObject(const CJsonObject& source);
    ~CJsonObject() override;

    // Stores a deep copy, replacing a member of the same name.
    void Set(const std::string& name, const CJsonValue* value);
    // The member, still owned by the object; null when absent; CJsonError 0 for a null name.
    CJsonValue* GetValue(const char* name) const;
    // Deep copies of every member, replacing entries of the same name in out.
    void CopyTo(Members& out) const;

    void Clear() override;
    std::string ToString() const override;

private:
    friend class CJsonParser;
    void Adopt(const std::string& name, std::unique_ptr<CJsonValue> value);

    Members members;
};
