/*
 * Converts each finished line from UTF-8 and emits it as LineWritten.
 */
#include "messagebuf.h"

void messagebuf::Message(const char* line)
{
    emit LineWritten(QString::fromUtf8(line));
}
