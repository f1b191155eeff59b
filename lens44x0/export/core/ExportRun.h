#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "ExportFile.h"
#include "ExportProgress.h"
#include "ExportSource.h"
#include "RecordWalk.h"
#include "SplitNames.h"

// The walk of a TOB1 or text export: every record of the source, in one file
// or split into files of split seconds, each file through a writer of its
// own. A file that cannot be created or written stops the run and leaves the
// older file of its name; the files put in place before it stay, and the
// files of the split after it are named as not written. A file whose folder
// alone could not be synced is in place: the run goes on.
class ExportRun {
public:
    ExportRun(const ExportSource& source, ExportProgress& progress) : source(source), progress(progress) {}

    void Tob1(const std::string& fileName, std::int32_t split);
    void Text(const std::string& fileName, std::int32_t split, std::uint32_t mask);

private:
    // The writer is made by make(std::ostream&) and offers WriteRecord(const DataRecord&).
    template <class Make>
    void Run(const std::string& fileName, std::int32_t split, Make make)
    {
        // An entry that names no loaded section has nothing to write.
        if (source.sections.empty())
            return;
        RecordWalk walk(source);
        if (split <= 0) {
            WriteFile(fileName, walk, make, std::numeric_limits<std::int64_t>::max());
            return;
        }
        SplitNames names(fileName, split);
        while (!walk.AtEnd() && !progress.Cancelled()) {
            const DataRecord& first = walk.Current();
            const std::string name = names.Name(first);
            const std::int64_t boundary = names.Boundary(first.time.seconds);
            if (progress.Stopped())
                progress.NotWritten(name);
            else
                WriteFile(name, walk, make, boundary);
            // After a failure the walk goes on without writing, to name the
            // files as the export would have.
            for (; !walk.AtEnd() && walk.Current().time.seconds < boundary && !progress.Cancelled(); walk.Next())
                progress.Pass(walk.Current());
        }
    }

    template <class Make>
    void WriteFile(const std::string& path, RecordWalk& walk, Make& make, std::int64_t boundary)
    {
        progress.Start(path);
        ExportFile file;
        if (!file.Open(path)) {
            progress.Fail(file.Error());
            return;
        }
        auto writer = make(file.Stream());
        while (!walk.AtEnd() && walk.Current().time.seconds < boundary) {
            writer.WriteRecord(walk.Current());
            if (!progress.Count(walk.Current(), file))
                break;
            walk.Next();
        }
        progress.Close(file);
    }

    const ExportSource& source;
    ExportProgress& progress;
};
