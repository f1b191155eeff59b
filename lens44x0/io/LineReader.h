#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>
#include <string>

class QIODevice;
class QuaZip;
struct ZipEntry;

// Reads a plain file, or one entry of a zip archive, line by line through one
// large buffer. Lines are handed out as pointers into the buffer (valid until
// the next ReadLine) together with their exact byte offset in the file or
// entry, so that a later reader can start at that line. LF ends a line; one
// CR right before it is dropped. A last line without LF is not delivered.
class LineReader {
public:
    // Why reading ended, beyond the plain end of the data.
    enum class Status {
        Ok,           // still reading, or the data ended normally
        OpenFailed,   // the file or zip entry could not be opened
        ReadError,    // the device failed, or ended before its size
        LineTooLong,  // a line did not fit the buffer: the rest is not read
        CrcError,     // a zip entry read whole does not match its CRC or size
        SizeError,    // a zip entry declares no bytes but holds some
    };

    static constexpr qint64 kBlockSize = 256 * 1024;
    static constexpr qint64 kLookBack = 1024 * 1024;
    static constexpr qint64 kBufferSize = kLookBack + kBlockSize;

    // An empty entryName reads fileName as a plain file; otherwise the entry of
    // that name in the zip archive fileName. A negative startOffset reads from 0.
    LineReader(const QString& fileName, const QString& entryName, qint64 startOffset);
    // A reader without data whose buffer serves one device after another.
    LineReader();
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Reads source, not yet opened, from startOffset (its start when
    // negative) in place of the data before; name is for messages.
    void Read(std::unique_ptr<QIODevice> source, const std::string& name, qint64 startOffset = 0);
    // Reads entry of archive, opened, from startOffset, going straight to its
    // record in the directory; name is for messages.
    void ReadEntry(QuaZip& archive, const ZipEntry& entry, const std::string& name, qint64 startOffset = 0);
    // Closes the device (an archive goes on to its next entry only then).
    void Release();

    // Makes the next line current; false at the end or after a failure, and
    // from then on.
    bool ReadLine();

    const char* LineBegin() const { return lineBegin; }
    const char* LineEnd() const { return lineEnd; }
    qint64 LineOffset() const;

    // Size of the file or of the entry (uncompressed) when it was opened; 0 when
    // opening failed.
    qint64 DeviceSize() const { return deviceSize; }

    Status GetStatus() const { return status; }
    // Describes a status other than Ok, naming the file, entry and offset.
    const std::string& GetErrorText() const { return errorText; }
    // Where reading failed; -1 when not known (opening failed).
    qint64 GetErrorOffset() const { return errorOffset; }

private:
    void Start(std::unique_ptr<QIODevice> source, const std::string& sourceName);
    void Open(qint64 startOffset);
    void CheckEnd();
    void SkipTo(qint64 offset);
    bool Refill(qint64 offset);
    bool ScanLine();
    void Clear();
    void Fail(Status why, const std::string& what, qint64 offset);

    std::unique_ptr<QuaZip> archive;  // opened for an entry of a named archive
    std::unique_ptr<QIODevice> device;
    qint64 deviceSize = 0;
    std::unique_ptr<char[]> buffer;  // kBufferSize bytes, not zero-filled
    qint64 base = 0;
    const char* dataEnd = nullptr;
    const char* lineBegin = nullptr;
    const char* lineEnd = nullptr;
    const char* next = nullptr;
    std::string name;  // file, and entry, for messages
    Status status = Status::Ok;
    std::string errorText;
    qint64 errorOffset = -1;
};
