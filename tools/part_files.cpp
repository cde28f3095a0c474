/*
 * Turns the name a part carries into a plain file name and writes decoded bytes to disk. A
 * PartFolder must be opened before it saves: open() keeps a descriptor of the folder, save()
 * creates files relative to it, and the destructor closes it. save() picks a numbered name rather
 * than touch an existing file, while save_file() replaces what its path holds. Both end in
 * finish_file(), which removes a file it could not write whole.
 */
#include "part_files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "safe_text.h"

namespace tool {
namespace {

// Counted with the dot, so ".jpeg" uses 5 of the 16.
constexpr size_t kMaxExtension = 16;

bool is_control(uint32_t code) {
    return code < 0x20 || (code >= 0x7F && code <= 0x9F);
}

// The name with every character that may not stand in a file name made "_".
std::string replaced_characters(const std::string &name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        uint32_t code = 0;
        size_t invalid = 1;
        size_t length = utf8_sequence(name.data() + i, name.size() - i, code, &invalid);
        if (length == 0 || is_control(code) || code == '/' || code == '\\') {
            out += '_';
            i += length == 0 ? invalid : length;
        } else {
            out.append(name, i, length);
            i += length;
        }
    }
    return out;
}

// The name cut to limit bytes on a character boundary, its extension (a
// last "." and up to kMaxExtension bytes after it) kept.
std::string cut_name(const std::string &name, size_t limit) {
    if (name.size() <= limit) return name;
    size_t dot = name.rfind('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxExtension)
        extension = name.substr(dot);
    // limit must be at least kMaxExtension, or the subtraction could wrap round. With a limit of
    // 20, a 30-byte ASCII name ending in ".jpeg" keeps its first 15 bytes and the extension.
    size_t keep = whole_characters(name.data(), name.size() - extension.size(),
                                   limit - extension.size());
    return name.substr(0, keep) + extension;
}

// name with "-number" before its extension.
std::string numbered_name(const std::string &name, unsigned long number) {
    // "photo.jpg" with 2 becomes "photo-2.jpg", and "README" becomes "README-2".
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) dot = name.size();
    return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

// Writes all of bytes to descriptor; false with errno set when it fails.
bool write_all(int descriptor, const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t wrote = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        // write() may take fewer bytes than asked, so the next round goes on from here.
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Writes and closes a new file; removes it (name in folder) when that fails.
std::string finish_file(int folder, const std::string &name, int descriptor,
                        const std::string &bytes) {
    bool written = write_all(descriptor, bytes);
    // Kept now, because close() and unlinkat() can change errno.
    int error = errno;
    // close() stands first in the condition so that it runs after a failed write too; a delayed
    // write error may show only here.
    if (::close(descriptor) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written) return std::string();
    ::unlinkat(folder, name.c_str(), 0);
    return std::strerror(error);
}

} // namespace

std::string safe_file_name(const MimePart &part) {
    std::string name = replaced_characters(part.file_name);
    // Leading dots go so that no name is ".." or hidden: "../a.txt" is by now ".._a.txt" and
    // becomes "_a.txt", while ".." leaves nothing and ends as "part-" and the number.
    size_t start = name.find_first_not_of(". ");
    name.erase(0, start == std::string::npos ? name.size() : start);
    size_t end = name.find_last_not_of(' ');
    name.erase(end == std::string::npos ? 0 : end + 1);
    name = cut_name(name, kMaxSafeName);
    return name.empty() ? "part-" + std::to_string(part.number) : name;
}

PartFolder::~PartFolder() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::string PartFolder::open(const std::string &path) {
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return std::strerror(errno);
    // mkdir() lets an existing path through, so O_DIRECTORY is what refuses one that is a plain
    // file.
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return descriptor_ < 0 ? std::strerror(errno) : std::string();
}

std::string PartFolder::save(const std::string &name, const std::string &bytes,
                             std::string *written) {
    // Remembers for each wanted name where to go on: "a.txt" is tried as it is, then "a-2.txt",
    // then "a-3.txt", and a later part of that name does not start over.
    unsigned long &number = next_number_[name];
    for (;;) {
        std::string candidate = number < 2 ? name : numbered_name(name, number);
        number = number < 2 ? 2 : number + 1;
        // O_EXCL makes the test for an existing file and the creation one step, so a name taken in
        // between gives EEXIST and the next number.
        int descriptor = ::openat(descriptor_, candidate.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno == EEXIST) continue;
        if (descriptor < 0) return std::strerror(errno);
        if (written) *written = candidate;
        return finish_file(descriptor_, candidate, descriptor, bytes);
    }
}

std::string save_file(const std::string &path, const std::string &bytes) {
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) return std::strerror(errno);
    return finish_file(AT_FDCWD, path, descriptor, bytes);
}

bool is_terminal_text(const std::string &bytes) {
    for (size_t i = 0; i < bytes.size();) {
        uint32_t code = 0;
        size_t length = utf8_sequence(bytes.data() + i, bytes.size() - i, code);
        if (length == 0) return false;
        // Escape (0x1B) is among the controls refused, so bytes that would start a terminal
        // control sequence do not pass.
        if (is_control(code) && code != '\t' && code != '\n' && code != '\r' && code != '\f')
            return false;
        i += length;
    }
    return true;
}

} // namespace tool
