#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>

// A file written whole or not at all. The bytes go to a temporary file beside
// the target; Commit fsyncs it, renames it over the target and fsyncs the
// folder, so a power cut leaves the old file or the new one, never part of
// one. Any failure leaves the old file and removes the temporary one, and
// Error gives the system's cause. One thread at a time may use the object;
// Commit may run on another thread than the writes.
class WholeFile {
public:
    explicit WholeFile(std::string path);
    // Removes the temporary file unless it was committed.
    ~WholeFile();
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;

    // Creates the temporary file; false when it cannot be created.
    bool Open();
    // Buffered writes onto the temporary file, in the classic locale.
    std::ostream& Stream();
    // False once a write has failed, with Error set.
    bool Good();
    // Writes out what is buffered; false when that fails.
    bool Flush();
    // Flush, fsync, rename over the target, fsync its folder. False when any
    // step fails; the temporary file is gone then and the old file stays.
    bool Commit();
    // Gives the file up: the temporary file is removed, the old file stays.
    void Discard();

    const std::string& Path() const { return path; }
    // The system's text for the first failure ("No space left on device");
    // empty while all went well.
    const std::string& Error() const { return error; }

    // Writes bytes as the whole file path; on failure error holds the cause.
    static bool Save(const std::string& path, std::string_view bytes, std::string& error);
    // Makes the folder and those above it that are missing, each synced
    // into its parent so that a power cut keeps it; on failure error holds
    // the cause.
    static bool MakeFolders(const std::string& folder, std::string& error);
    // Whether a name in a folder is one of the temporary files, left there
    // while a save runs or after a crash.
    static bool IsTemporary(std::string_view name);

private:
    class Buffer;

    bool Fail(int number);

    std::string path;
    std::string temporary;
    std::string error;
    std::unique_ptr<Buffer> buffer;
    std::unique_ptr<std::ostream> stream;
};
