#include "debugbuf.h"

#include <QDebug>

void debugbuf::Message(const char* line)
{
    qDebug().noquote() << line;
}

debugbuf::int_type debugbuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return c;
    std::string finished;
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (traits_type::to_char_type(c) != '\n') {
            line += traits_type::to_char_type(c);
            return c;
        }
        finished.swap(line);
    }
    // Outside the lock: a receiver may write to the stream itself.
    Message(finished.c_str());
    return c;
}
