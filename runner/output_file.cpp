#include "runner/output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ledgrix {

int OutputFile::openDescriptor(const std::string& path) {
    close();
    failed_ = false;
    failure_.clear();
    struct stat info {};
    const bool link = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (link ? 0 : O_NOFOLLOW), 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) noteFailure();
    return fd;
}

bool OutputFile::adopt(int fd) {
    file_ = ::fdopen(fd, "w");
    if (file_ == nullptr) {
        noteFailure();
        ::close(fd);
    }
    return file_ != nullptr;
}

bool OutputFile::open(const std::string& path) {
    const int fd = openDescriptor(path);
    return fd >= 0 && adopt(fd);
}

OutputFile::LockedOpen OutputFile::openLocked(const std::string& path) {
    const int fd = openDescriptor(path);
    if (fd < 0) return LockedOpen::Failed;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool locked = errno == EWOULDBLOCK;
        noteFailure();
        ::close(fd);
        return locked ? LockedOpen::Locked : LockedOpen::Failed;
    }
    return adopt(fd) ? LockedOpen::Opened : LockedOpen::Failed;
}

int OutputFile::descriptor() const { return file_ != nullptr ? ::fileno(file_) : -1; }

void OutputFile::abandon() {
    if (file_ != nullptr) std::fclose(file_);  // nothing was written: nothing to lose
    file_ = nullptr;
}

bool OutputFile::truncate() {
    if (file_ == nullptr) return false;
    struct stat info {};
    errno = 0;
    if (::fstat(::fileno(file_), &info) != 0) {
        noteFailure();
    } else if (S_ISREG(info.st_mode) && ::ftruncate(::fileno(file_), 0) != 0) {
        noteFailure();
    }
    return !failed_;
}

void OutputFile::noteFailure() {
    if (!failed_) failure_ = std::strerror(errno != 0 ? errno : EIO);
    failed_ = true;
}

void OutputFile::write(std::string_view text) {
    if (file_ == nullptr || text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) noteFailure();
}

bool OutputFile::flush() {
    if (file_ != nullptr) {
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_)) noteFailure();
    }
    return !failed_;
}

bool OutputFile::close() {
    if (file_ != nullptr) {
        flush();
        errno = 0;
        if (std::fclose(file_) != 0) noteFailure();
        file_ = nullptr;
    }
    return !failed_;
}

}  // namespace ledgrix
