#include "runner/output_file.h"

#include <cerrno>
#include <cstring>

namespace ledgrix {

bool OutputFile::open(const std::string& path) {
    close();
    failed_ = false;
    failure_.clear();
    file_ = std::fopen(path.c_str(), "w");
    return file_ != nullptr;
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
