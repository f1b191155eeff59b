#pragma once

#include <string>

namespace siphon {

// The temporary files a download writes beside its copy: hidden names of a
// form that no remote entry is ever copied under. A download under way is a
// "part"; once complete, synced and stamped it is "finished" until it is
// renamed over its copy. The copy's name is kept in the temporary name when
// it fits; a longer one is replaced by its hash.
namespace TemporaryNames {

std::string PartOf(const std::string& local);
std::string FinishedOf(const std::string& local);
// Whether a file name (no folder) has the form of a temporary file.
bool IsTemporary(const std::string& name);
bool IsFinished(const std::string& name);
// The name of the copy a temporary file belongs to; empty when the
// temporary name holds a hash instead.
std::string CopyOf(const std::string& name);

} // namespace TemporaryNames

} // namespace siphon
