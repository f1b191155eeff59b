/*
 * Gives Run a factory that builds a fresh TOB1 or text writer on each file's stream, set up with
 * the source's columns, so every file of a split gets a writer of its own.
 */
#include "ExportRun.h"

#include "TextWriter.h"
#include "Tob1Writer.h"

void ExportRun::Tob1(const std::string& fileName, std::int32_t split)
{
    const std::vector<std::string> environment = {"KV4470", "KV4470", "",          source.version,
                                                  "KV4470", "KV4470", source.tag};
    Run(fileName, split, [&](std::ostream& out) {
        Tob1Writer writer(out);
        writer.SetEnvironment(environment);
        writer.SetNames(source.names);
        writer.SetUnits(source.units);
        writer.SetProcessing({});
        return writer;
    });
}

void ExportRun::Text(const std::string& fileName, std::int32_t split, std::uint32_t mask)
{
    Run(fileName, split, [&](std::ostream& out) {
        TextWriter writer(out);
        // mask must be set before SetColumns, which reads it.
        writer.mask = mask;
        writer.SetColumns(source.names);
        return writer;
    });
}
