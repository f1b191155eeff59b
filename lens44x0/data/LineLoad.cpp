/*
 * Pulls each line of the source into the set in order, checking for cancelling before every line
 * and reporting progress every ProgressLines lines; a failed read still returns true, with its
 * text kept as a warning.
 */
#include "LineLoad.h"

#include "DataSet.h"

bool LoadLines(LineSource& source, DataSet& target, const LineLoadCallbacks& callbacks,
               std::int64_t before)
{
    target.SetSubFile(source.Entry());
    int count = 0;
    while (true) {
        if (callbacks.cancelled && callbacks.cancelled())
            return false;
        if (!source.ReadLine())
            break;
        target.ParseLine(source.LineOffset(), source.LineBegin(), source.LineEnd());
        if (++count < LineLoadCallbacks::ProgressLines)
            continue;
        count = 0;
        if (callbacks.progress)
            callbacks.progress(AddSizes(before, source.LineOffset()));
    }
    // A false ReadLine means either the end or a failure; only a non-empty error text tells them
    // apart.
    const std::string error = source.ErrorText();
    if (!error.empty())
        target.AddReadError(error, source.ErrorOffset());
    return true;
}
