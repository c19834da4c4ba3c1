/*
 * Hashes a file's bytes with SHA-256 through OpenSSL's EVP interface and keeps stat data beside
 * the digest, so a later call can decide whether to trust the digest without reading the file
 * again. hashFile reads the wall clock first, opens the file without blocking, and stats the open
 * descriptor into a FileStamp. It then streams the file in kHashBlock pieces into the digest.
 * hashText does the same for bytes held in memory. unchangedSince compares a fresh stampOf with
 * the kept stamp and also requires both times to lie kRacyNs before hashing began.
 */
#include "runner/file_hash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace ledgrix {
namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    // Seconds and nanoseconds are folded into one count: 3 s and 250 ns give 3000000250.
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileStamp stampFromStat(const struct stat& info) {
    return {info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim)};
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string hex(const unsigned char* bytes, unsigned length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        // The high nibble comes first, so byte 0xa7 becomes "a" then "7".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 15]);
    }
    return text;
}

}  // namespace

std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return stampFromStat(info);
}

FileDigest hashFile(const std::string& path) {
    FileDigest digest;
    // Read before the file is opened, so unchangedSince measures the racy window against the
    // moment reading began.
    digest.hashedAtNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // Non-blocking: opening a FIFO for reading would wait for a writer.
    const FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        // Only ENOENT means missing, with exists false and no error; any other failure, such as
        // EACCES, marks the file present but unreadable.
        if (errno != ENOENT) {
            digest.exists = true;
            digest.error = std::strerror(errno);
        }
        return digest;
    }
    digest.exists = true;
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) {
        digest.error = std::strerror(errno);
        return digest;
    }
    // The stamp comes from the open descriptor, so it describes the very file whose bytes are
    // read, even if the path is replaced meanwhile.
    digest.stamp = stampFromStat(info);
    if (!S_ISREG(info.st_mode)) {
        // A device or a pipe is no file whose bytes can be kept.
        digest.error = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return digest;
    }
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        digest.error = "the SHA-256 digest is not available";
        return digest;
    }
    std::vector<unsigned char> block(kHashBlock);
    for (;;) {
        const ssize_t got = ::read(file.fd, block.data(), block.size());
        // An empty file reaches this at once and yields the digest of empty input with size 0.
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            digest.error = std::strerror(errno);
            return digest;
        }
        EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(got));
        digest.size += static_cast<std::uint64_t>(got);
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context.get(), value, &length) != 1) {
        digest.error = "the SHA-256 digest failed";
        return digest;
    }
    digest.sha256 = hex(value, length);
    return digest;
}

FileDigest hashText(std::string_view text) {
    FileDigest digest;
    digest.exists = true;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (EVP_Digest(text.data(), text.size(), value, &length, EVP_sha256(), nullptr) != 1) {
        digest.error = "the SHA-256 digest failed";
        return digest;
    }
    digest.size = text.size();
    digest.sha256 = hex(value, length);
    return digest;
}

bool unchangedSince(const FileDigest& digest, const std::string& path) {
    if (!digest.hashed()) return false;
    const auto now = stampOf(path);
    if (!now || !(*now == digest.stamp)) return false;
    // Besides equal stamps, mtime and ctime must both lie at least kRacyNs (2 s) before hashing
    // began, so mtime 10.0 s with hashing at 11.5 s fails and the file is read again. The size
    // must also equal the bytes actually hashed, which differs when the file grew or shrank during
    // the read.
    return digest.stamp.modifiedNs + kRacyNs <= digest.hashedAtNs &&
           digest.stamp.changedNs + kRacyNs <= digest.hashedAtNs && digest.size == digest.stamp.size;
}

}  // namespace ledgrix
