#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes all of bytes at fd's offset, through short writes and
// interruptions. 0, or the errno of the write that failed (ENOSPC when the
// disk takes nothing); written tells how many bytes went in either way.
int WriteAll(int fd, std::string_view bytes, std::size_t& written);
// The same where what went in before a failure does not matter.
int WriteAll(int fd, std::string_view bytes);

// The folder of a path: what comes before its last "/", "." without one.
std::string FolderOf(const std::string& path);

// Fsyncs a folder, so that the entries made, renamed or removed in it
// survive a power cut. 0, or the errno of the open, fsync or close that
// failed; a folder that is gone is a failure too.
int SyncFolder(const std::string& folder);
