#include "ExportFile.h"

#include <locale>

namespace {

constexpr std::size_t BufferSize = 1 << 20;

}  // namespace

ExportFile::ExportFile() : buffer(BufferSize)
{
    stream.imbue(std::locale::classic());
    stream.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
}

bool ExportFile::Open(const std::string& name)
{
    path = name;
    stream.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (stream.is_open())
        return true;
    error = "Unable to open file: " + path;
    return false;
}

bool ExportFile::Good()
{
    if (stream.good())
        return true;
    if (error.empty())
        error = "Unable to write file: " + path;
    return false;
}

bool ExportFile::Close()
{
    if (!stream.is_open())
        return error.empty();
    stream.close();
    return Good();
}
