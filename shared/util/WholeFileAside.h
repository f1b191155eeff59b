#pragma once

#include "ProgramEnd.h"
#include "WholeFile.h"

#include <functional>
#include <string>
#include <utility>

// Saves bytes as the whole file path on a thread of its own, so that a slow
// disk's syncs hold up no window. done(outcome) runs afterwards on the
// interface thread: back in the event loop, or at the program's end when the
// loop has ended. It runs also when the window that asked has gone
// meanwhile, so it must not rely on it.
inline void SaveWholeFileAside(std::string path, std::string bytes,
                               std::function<void(const WholeFile::Outcome& outcome)> done)
{
    ProgramEnd::RunAside(path, [path, bytes = std::move(bytes), done = std::move(done)] {
        const WholeFile::Outcome outcome = WholeFile::Save(path, bytes);
        return std::function<void()>([done, outcome] { done(outcome); });
    });
}
