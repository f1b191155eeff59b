#pragma once

#include <memory>
#include <string>

// One value of a JSON document. Containers own their values; values handed
// to a container are deep-copied, so the caller keeps its own.
class CJsonValue
{
public:
    enum Type : unsigned
    {
        String = 0,
        Number = 1,
        Object = 2,
        Array = 3,
        Null = 4,
        Bool = 5
    };

    virtual ~CJsonValue() = default;
    virtual std::string ToString() const = 0;
    virtual void Clear() {}

    unsigned GetType() const { return type; }

    // A deep copy of the same class; CJsonError 0 for no value.
    static std::unique_ptr<CJsonValue> Clone(const CJsonValue* value);

protected:
    explicit CJsonValue(unsigned type) : type(type) {}
    CJsonValue(const CJsonValue&) = default;
    CJsonValue& operator=(const CJsonValue&) = delete;

private:
    unsigned type;
};

class CJsonValueString : public CJsonValue
{
public:
    explicit CJsonValueString(std::string text);
    CJsonValueString(const CJsonValueString&) = default;

    // The text in double quotes, nothing escaped.
    std::string ToString() const override;

private:
    std::string text;
};

class CJsonValueNumber : public CJsonValue
{
public:
    // The longest leading decimal number of the text; 0 when there is none.
    explicit CJsonValueNumber(const std::string& text);
    CJsonValueNumber(const CJsonValueNumber&) = default;

    void GetValue(double& out) const { out = value; }
    // General format with 6 significant digits, C locale.
    std::string ToString() const override;

private:
    double value;
};

class CJsonValueBool : public CJsonValue
{
public:
    explicit CJsonValueBool(bool value);
    CJsonValueBool(const CJsonValueBool&) = default;

    void GetValue(bool& out) const { out = value; }
    std::string ToString() const override;

private:
    bool value;
};

class CJsonValueNull : public CJsonValue
{
public:
    CJsonValueNull();
    CJsonValueNull(const CJsonValueNull&) = default;

    std::string ToString() const override;
};
