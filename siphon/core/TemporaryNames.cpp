/*
 * Builds and recognises the hidden temporary names written beside a local copy. Temporary puts
 * Prefix, the name and a suffix in the copy's folder, or a hash after HashPrefix when that would
 * pass NameMax. IsTemporary, IsFinished and CopyOf read such names back.
 */
#include "TemporaryNames.h"

#include <cstdint>
#include <cstdio>

namespace siphon::TemporaryNames {

namespace {

// The copy's name follows the first prefix, its hash the second.
const std::string Prefix = ".siphon-";
const std::string HashPrefix = ".siphon#";
// Both of one length, so either is taken off alike.
const std::string Part = ".part";
const std::string Finished = ".done";
// The longest file name the file systems take.
constexpr std::size_t NameMax = 255;

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string Temporary(const std::string& local, const std::string& suffix)
{
    const std::size_t slash = local.rfind('/');
    const std::string folder = local.substr(0, slash == std::string::npos ? 0 : slash + 1);
    const std::string name = local.substr(folder.size());
    // Example: a 250-character name gives 8 + 250 + 5 = 263 > 255, so it is hashed.
    if (Prefix.size() + name.size() + suffix.size() <= NameMax)
        return folder + Prefix + name + suffix;
    // The hash is an xor then a multiply per byte, printed as 16 hex digits, so a hashed name is 8
    // + 16 + 5 = 29 characters.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char hashed[24];
    std::snprintf(hashed, sizeof hashed, "%016llx", static_cast<unsigned long long>(hash));
    return folder + HashPrefix + hashed + suffix;
}

} // namespace

std::string PartOf(const std::string& local)
{
    return Temporary(local, Part);
}

std::string FinishedOf(const std::string& local)
{
    return Temporary(local, Finished);
}

bool IsTemporary(const std::string& name)
{
    // The length check rejects a bare ".siphon-.part", whose 13 characters are only prefix and
    // suffix.
    return (name.rfind(Prefix, 0) == 0 || name.rfind(HashPrefix, 0) == 0)
        && name.size() > Prefix.size() + Part.size() && (EndsWith(name, Part) || EndsWith(name, Finished));
}

bool IsFinished(const std::string& name)
{
    return IsTemporary(name) && EndsWith(name, Finished);
}

std::string CopyOf(const std::string& name)
{
    if (!IsTemporary(name) || name.rfind(Prefix, 0) != 0)
        return {};
    // This strips Prefix and five characters, which is right for either suffix because Part and
    // Finished have the same length.
    return name.substr(Prefix.size(), name.size() - Prefix.size() - Part.size());
}

} // namespace siphon::TemporaryNames
