// A text file the runner writes, which remembers whether every write (and
// the final flush and close) went through, so that a disk-full or I/O error
// can end the run as a failure instead of "OK".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace ledgrix {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens for writing, creating the file if need be but not truncating
    // it: the caller checks the file actually opened (descriptor()) and then
    // empties it (truncate). A path that is no symbolic link when it is
    // opened is not followed should one be put in its place meanwhile.
    // False on failure, with the system's reason in failure().
    bool open(const std::string& path);

    // For a file that one run at a time may own (the log and error files):
    // opens it as open does and takes an exclusive advisory lock on it
    // (flock), held until close. Locked when another open file description
    // holds the lock: nothing was changed and the file is closed again.
    // Truncate once every lock of the run is held. Only regular files are
    // locked: a character device such as /dev/null is shared by nature.
    enum class LockedOpen { Opened, Failed, Locked };
    LockedOpen openLocked(const std::string& path);
    // Empties a regular file opened by open or openLocked before anything is
    // written; other files (devices, pipes) are left as they are.
    bool truncate();
    bool isOpen() const { return file_ != nullptr; }
    // The open file's descriptor, -1 when closed.
    int descriptor() const;
    // Closes the file without writing anything (a file that failed its
    // check after opening).
    void abandon();

    void write(std::string_view text);
    // Pushes buffered bytes to the system; false once anything failed.
    bool flush();
    // Closes the file (if open); false if anything written was lost.
    bool close();

    bool failed() const { return failed_; }
    // The system's reason for the first failure, "" if none.
    const std::string& failure() const { return failure_; }

private:
    // The descriptor of path opened for writing without truncation; -1 on
    // failure (noted).
    int openDescriptor(const std::string& path);
    bool adopt(int fd);
    void noteFailure();
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace ledgrix
