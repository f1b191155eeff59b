#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// A file written whole or not at all. The bytes go to a temporary file beside
// the target; Commit fsyncs it, renames it over the target and fsyncs the
// folder, so a power cut leaves the old file or the new one, never part of
// one. A symbolic link stays a link: the file it leads to is written. The new
// file keeps the permission bits of the old one. A failure before the rename
// leaves the old file and removes the temporary one; when only the folder's
// sync fails, the new file is in place, but a power cut may bring the old one
// back, or lose the file where there was none. Error gives the system's
// cause. Opening removes the temporary files of the target left by processes
// that no longer run. One thread at a time may use the object; Commit may run
// on another thread than the writes.
class WholeFile {
public:
    // How a save ended.
    struct Outcome {
        // The system's text for the first failure; empty once the file is saved.
        std::string error;
        // The failure was the folder's sync alone: the new file is in place.
        bool folderNotSynced = false;
        // A file stood at the path before the save.
        bool existed = false;

        bool Saved() const { return error.empty(); }
    };
    // How the save of the file at path ended.
    struct FileOutcome {
        std::string path;
        Outcome outcome;
    };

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
    // step fails; the temporary file is gone then, and the old file stays
    // unless only the folder's sync failed.
    bool Commit();
    // Gives the file up: the temporary file is removed, the old file stays.
    void Discard();

    const std::string& Path() const { return path; }
    // The system's text for the first failure ("No space left on device");
    // empty while all went well.
    const std::string& Error() const { return outcome.error; }
    const Outcome& Result() const { return outcome; }

    // Writes bytes as the whole file path.
    static Outcome Save(const std::string& path, std::string_view bytes);
    // What the user is told of a file in place whose folder could not be
    // synced: the cause, and what a power cut may do to it.
    static std::string FolderNotSyncedText(const std::string& path, const Outcome& outcome);
    // The same, once, of files of one folder; the cause is the first one's.
    static std::string FolderNotSyncedText(const std::vector<FileOutcome>& files);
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
    // The file that path leads to through symbolic links.
    std::string target;
    std::string temporary;
    Outcome outcome;
    std::unique_ptr<Buffer> buffer;
    std::unique_ptr<std::ostream> stream;
};
