/*
 * Judges key presses for numeric fields: empty or non-printing text passes, and printable text
 * passes only as one allowed character.
 */
#include "FloatKeys.h"

#include <QKeyEvent>

bool IsFloatKey(const QKeyEvent* key)
{
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return true;
    return text.size() == 1 && QStringLiteral("0123456789.eE-").contains(text.at(0));
}
