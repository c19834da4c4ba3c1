/*
 * Reads a tab-separated report by byte offset with pread, without ever holding the whole file.
 * open reads the header in chunks and leaves starts_ with a single entry, the offset of the first
 * row; indexRows extends starts_ by scanning forward for LF; row turns a row number into one read
 * between two recorded offsets, split into fields and cached by block. adoptIndex takes over the
 * offsets of a second reader after checking that its header and first offset match. Every read
 * goes through readAt, which records the system's reason when it fails.
 */
#include "app/report_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

namespace ledgrix {

namespace {

// 65536 bytes per scan read.
constexpr std::size_t kScanChunk = 1 << 16;

std::string systemReason(int error) { return std::generic_category().message(error); }

}  // namespace

// There is always at least one field: an empty line gives one empty field, "a\t\tb" gives "a", ""
// and "b", and a trailing TAB gives a trailing empty field.
std::vector<std::string> splitReportLine(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.emplace_back(line.substr(start));
            return fields;
        }
        fields.emplace_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::unique_ptr<ReportReader> ReportReader::open(const std::string& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = systemReason(errno);
        return nullptr;
    }
    std::unique_ptr<ReportReader> reader(new ReportReader(fd, path));
    // The header: everything up to the first LF.
    std::string line;
    std::uint64_t offset = 0;
    std::string chunk;
    bool found = false;
    // The header line may span several chunks; the loop stops at the first LF or at the end of the
    // file, leaving offset just past that LF, where row 0 starts.
    while (!found) {
        if (!reader->readAt(offset, kScanChunk, chunk)) {
            reason = reader->failure_;  // e.g. the path names a directory
            return nullptr;
        }
        if (chunk.empty()) break;
        const auto lf = chunk.find('\n');
        found = lf != std::string::npos;
        line.append(chunk, 0, found ? lf : chunk.size());
        offset += found ? lf + 1 : chunk.size();
    }
    // offset stays 0 only for an empty file, whose header stays empty. A single line without LF
    // becomes the header, with no rows and atEnd set.
    if (offset > 0) reader->header_ = splitReportLine(line);
    reader->starts_.push_back(offset);
    reader->atEnd_ = !found;
    return reader;
}

ReportReader::~ReportReader() { ::close(fd_); }

// pread may return fewer bytes than asked for, so it is repeated; EINTR is retried, 0 means the
// end of the file, and a short result at the end still counts as success.
bool ReportReader::readAt(std::uint64_t offset, std::size_t size, std::string& out) {
    out.resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd_, out.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            failure_ = systemReason(errno);
            out.clear();
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    out.resize(got);
    return true;
}

long ReportReader::indexRows(long rows, const std::atomic<bool>* stop) {
    std::string chunk;
    // The scan resumes at the sentinel, the end of the last indexed row.
    std::uint64_t at = starts_.back();
    while (!atEnd_ && indexedRows() < rows) {
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) break;
        if (!readAt(at, kScanChunk, chunk)) break;
        if (chunk.empty()) {
            // The end: a last line without LF is a row all the same.
            if (at > starts_.back()) starts_.push_back(at);
            atEnd_ = true;
            break;
        }
        const char* base = chunk.data();
        const char* end = base + chunk.size();
        // Each LF ends one row and starts the next, so its following offset is pushed. Stopping
        // mid-chunk is harmless: the next call resumes at starts_.back(), not at `at`.
        for (const char* p = base; indexedRows() < rows;) {
            const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
            if (lf == nullptr) break;
            p = static_cast<const char*>(lf) + 1;
            starts_.push_back(at + static_cast<std::uint64_t>(p - base));
        }
        at += chunk.size();
    }
    return indexedRows();
}

bool ReportReader::adoptIndex(ReportReader&& other) {
    // A reader fits only with the same first offset and the same header.
    if (other.starts_.empty() || starts_.empty() || other.starts_.front() != starts_.front() ||
        other.header_ != header_)
        return false;
    // Taken only when it reaches further or has reached the end; the other is left holding just
    // the first offset, so it has no rows indexed.
    if (other.indexedRows() > indexedRows() || (other.atEnd_ && !atEnd_)) {
        starts_ = std::move(other.starts_);
        atEnd_ = other.atEnd_;
        other.starts_ = {starts_.front()};
        other.atEnd_ = false;
    }
    return true;
}

const std::vector<std::string>& ReportReader::cachedLine(long index) {
    // The block that holds the row: index 700 gives 512 (700 / 256 = 2, times 256).
    const long first = index / kBlockRows * kBlockRows;
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        // A cached block read while fewer rows were indexed may be short; a row past its end
        // misses and the block is read again.
        if (it->first == first && index - first < static_cast<long>(it->rows.size())) {
            // Moved to the front, so the back is always the least recently used block.
            cache_.splice(cache_.begin(), cache_, it);
            return cache_.front().rows[static_cast<std::size_t>(index - first)];
        }
    }
    Block block;
    block.first = first;
    // starts_[last] exists even when last is the final indexed row, thanks to the sentinel entry.
    const long last = std::min(first + kBlockRows, indexedRows());
    std::string bytes;
    const std::uint64_t begin = starts_[static_cast<std::size_t>(first)];
    const std::uint64_t finish = starts_[static_cast<std::size_t>(last)];
    if (readAt(begin, static_cast<std::size_t>(finish - begin), bytes)) {
        for (long r = first; r < last; ++r) {
            const std::size_t from = starts_[static_cast<std::size_t>(r)] - begin;
            // Bounded by the bytes actually read, then the LF is dropped; a last line without LF
            // has none to drop.
            std::size_t to = std::min<std::size_t>(starts_[static_cast<std::size_t>(r) + 1] - begin, bytes.size());
            if (to > from && bytes[to - 1] == '\n') --to;
            // from beyond to means a short read cut the row off: it comes back empty.
            block.rows.push_back(from <= to ? splitReportLine(std::string_view(bytes).substr(from, to - from))
                                            : std::vector<std::string>{});
        }
    }
    block.rows.resize(static_cast<std::size_t>(last - first));  // rows a failed read left out stay empty
    // A short copy of the same block is dropped before the new one goes in.
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->first == first) {
            cache_.erase(it);
            break;
        }
    }
    cache_.push_front(std::move(block));
    // Beyond kCachedBlocks the least recently used block goes; the front, the one returned, is
    // kept.
    if (cache_.size() > kCachedBlocks) cache_.pop_back();
    return cache_.front().rows[static_cast<std::size_t>(index - first)];
}

const std::vector<std::string>& ReportReader::row(long index) {
    // A row out of range gets a static empty row, whose reference stays valid.
    static const std::vector<std::string> kNoRow;
    if (index < 0 || index >= indexedRows()) return kNoRow;
    return cachedLine(index);
}

}  // namespace ledgrix
