#pragma once

// The exception of the JSON model: a code and nothing else.
class CJsonError
{
public:
    enum Code : int
    {
        MissingValue = 0,
        SyntaxError = 1
    };

    explicit CJsonError(int code) : code(code) {}

    int GetCode() const { return code; }

private:
    int code;
};
