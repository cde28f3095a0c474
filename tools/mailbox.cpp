// mbox files are split on their "From " envelope lines and the ">From "
// quoting of body lines is undone (mboxrd: one ">" less in front of any run
// of ">" and "From ").  A file whose first line is no envelope line is one
// message.  A Maildir is the files in its cur/ and new/ folders, in name order.
#include "mailbox.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace tool {
namespace {

constexpr const char *kByteOrderMark = "\xEF\xBB\xBF";

std::string system_error(const char *what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Reads physical lines, line end included, from a stream.  A line is kept
// only up to cap bytes; the rest of a longer line is read and dropped, so
// memory stays bounded by the cap whatever the input.
class LineReader {
  public:
    explicit LineReader(FILE *stream) : stream_(stream) {}
    // False at the end of the stream.  cut tells that bytes were dropped.
    bool next(std::string &line, size_t cap, bool &cut) {
        line.clear();
        cut = false;
        int c;
        while ((c = getc_unlocked(stream_)) != EOF) {
            ++consumed_;
            if (line.size() < cap)
                line.push_back(static_cast<char>(c));
            else
                cut = true;
            if (c == '\n') return true;
        }
        return !line.empty() || cut;
    }
    bool failed() const { return std::ferror(stream_) != 0; }
    uint64_t consumed() const { return consumed_; }

  private:
    FILE *stream_;
    uint64_t consumed_ = 0;
};

bool is_envelope(const std::string &line) {
    return line.compare(0, 5, "From ") == 0;
}

bool is_empty_line(const std::string &line) {
    return line == "\n" || line == "\r\n";
}

// ">From ", ">>From ", ...: the quoted form of a body line.
bool is_quoted_from(const std::string &line) {
    size_t quotes = line.find_first_not_of('>');
    return quotes != std::string::npos && quotes > 0 && line.compare(quotes, 5, "From ") == 0;
}

// Collects the messages of one stream and hands each on when it is complete.
class MboxSplitter {
  public:
    MboxSplitter(const std::string &source, bool split, uint64_t max_size,
                 const MessageVisitor &visit)
        : source_(source), split_(split), max_size_(max_size), visit_(visit) {}

    void add(std::string &line, bool cut, uint64_t offset) {
        if (first_line_) {
            first_line_ = false;
            // A byte order mark that an editor put in front is no part of the mail.
            if (line.compare(0, 3, kByteOrderMark) == 0) line.erase(0, 3);
            is_mbox_ = split_ && is_envelope(line);
        } else if (is_mbox_ && is_envelope(line)) {
            finish(offset);
        }
        if (cut) too_large_ = true;
        if (in_body_ && is_mbox_ && is_quoted_from(line))
            append(line.substr(1));
        else
            append(line);
        if (!in_body_ && is_empty_line(line)) in_body_ = true;
    }

    void finish(uint64_t offset) {
        if (first_line_ && offset == 0) return; // nothing was read
        StoredMessage message;
        message.source = source_;
        message.number = ++count_;
        message.in_mailbox = is_mbox_;
        message.bytes = offset - start_;
        if (too_large_)
            message.error = "message larger than the size limit";
        else
            message.text.swap(text_);
        // The empty line before the next envelope line separates, it is no body.
        if (is_mbox_ && message.text.size() >= 2 && message.text.back() == '\n') {
            size_t end = message.text.size() - 1;
            if (end > 0 && message.text[end - 1] == '\r') --end;
            if (end > 0 && message.text[end - 1] == '\n') message.text.resize(end);
        }
        visit_(message);
        text_.clear();
        too_large_ = in_body_ = false;
        start_ = offset;
    }

    // Longest line worth keeping: one more byte than a message may have.
    size_t line_cap() const {
        return static_cast<size_t>(std::min<uint64_t>(max_size_ + 1, SIZE_MAX));
    }

  private:
    void append(const std::string &line) {
        if (too_large_) return;
        if (text_.size() + line.size() > max_size_) {
            too_large_ = true;
            std::string().swap(text_);
            return;
        }
        text_ += line;
    }

    const std::string &source_;
    bool split_;
    uint64_t max_size_;
    const MessageVisitor &visit_;
    std::string text_;
    long count_ = 0;
    uint64_t start_ = 0;
    bool first_line_ = true, is_mbox_ = false, in_body_ = false, too_large_ = false;
};

// split: an envelope line on the first line makes the stream an mbox file.
std::string read_stream(FILE *stream, const std::string &source, bool split, uint64_t max_size,
                        const MessageVisitor &visit) {
    LineReader reader(stream);
    MboxSplitter splitter(source, split, max_size, visit);
    std::string line;
    bool cut = false;
    uint64_t offset = 0;
    while (reader.next(line, splitter.line_cap(), cut)) {
        splitter.add(line, cut, offset);
        offset = reader.consumed();
    }
    if (reader.failed()) return system_error("read error");
    if (offset == 0) return "empty file";
    splitter.finish(offset);
    return std::string();
}

std::string read_file(const std::string &path, bool split, uint64_t max_size,
                      const MessageVisitor &visit) {
    FILE *stream = std::fopen(path.c_str(), "rb");
    if (!stream) return system_error("cannot open");
    std::string error = read_stream(stream, path, split, max_size, visit);
    std::fclose(stream);
    return error;
}

// The message files of a Maildir folder in name order; false when the folder
// has no cur/ and no new/.
bool maildir_files(const std::string &path, std::vector<std::string> &files) {
    bool any = false;
    for (const char *sub : {"cur", "new"}) {
        std::string folder = path + "/" + sub;
        DIR *dir = opendir(folder.c_str());
        if (!dir) continue;
        any = true;
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::string file = folder + "/" + entry->d_name;
            struct stat info;
            if (stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) files.push_back(file);
        }
        closedir(dir);
    }
    auto by_name = [](const std::string &a, const std::string &b) {
        return a.substr(a.rfind('/') + 1) < b.substr(b.rfind('/') + 1);
    };
    std::sort(files.begin(), files.end(), by_name);
    return any;
}

std::string read_maildir(const std::string &path, uint64_t max_size, const MessageVisitor &visit) {
    std::vector<std::string> files;
    if (!maildir_files(path, files)) return "a folder that is no Maildir (no cur/ or new/)";
    long number = 0;
    for (const std::string &file : files) {
        ++number;
        // Each file is one message, whatever its first line.
        MessageVisitor renumber = [&](StoredMessage &message) {
            message.number = number;
            message.in_mailbox = true;
            visit(message);
        };
        std::string error = read_file(file, false, max_size, renumber);
        if (error.empty()) continue;
        StoredMessage failed;
        failed.source = file;
        failed.number = number;
        failed.in_mailbox = true;
        failed.error = error;
        visit(failed);
    }
    return std::string();
}

} // namespace

void mailbox_size(const std::string &path, uint64_t &bytes, long &messages) {
    bytes = 0;
    messages = -1;
    struct stat info;
    if (path == "-" || stat(path.c_str(), &info) != 0) return;
    if (S_ISREG(info.st_mode)) {
        bytes = static_cast<uint64_t>(info.st_size);
        return;
    }
    std::vector<std::string> files;
    if (!S_ISDIR(info.st_mode) || !maildir_files(path, files)) return;
    messages = static_cast<long>(files.size());
    for (const std::string &file : files)
        if (stat(file.c_str(), &info) == 0) bytes += static_cast<uint64_t>(info.st_size);
}

std::string read_mailbox(const std::string &path, uint64_t max_size, const MessageVisitor &visit) {
    if (path == "-") return read_stream(stdin, "-", true, max_size, visit);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return system_error("cannot open");
    if (S_ISDIR(info.st_mode)) return read_maildir(path, max_size, visit);
    return read_file(path, true, max_size, visit);
}

} // namespace tool
