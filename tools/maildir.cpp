#include "maildir.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "buffer.h"

namespace tool {
namespace {

// Adds the entry of the folder open as dir when it is a file.  The folder
// tells the kind of most entries: only a size, a link or an unknown kind
// needs a look at the file itself.
void add_file(DIR *dir, const std::string &folder, const dirent &entry, bool sizes,
              std::vector<MaildirFile> &files) {
    uint64_t size = 0;
    if (sizes || entry.d_type == DT_UNKNOWN || entry.d_type == DT_LNK) {
        struct stat info;
        if (fstatat(dirfd(dir), entry.d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return;
        size = static_cast<uint64_t>(info.st_size);
    } else if (entry.d_type != DT_REG) {
        return;
    }
    files.push_back({folder + "/" + entry.d_name, folder.size() + 1, size, dirfd(dir)});
}

} // namespace

MaildirListing::~MaildirListing() {
    for (DIR *dir : folders_)
        if (dir) closedir(dir);
}

std::string MaildirListing::list(const std::string &path, bool sizes) {
    bool any = false;
    std::string error;
    const char *const subfolders[kFolders] = {"cur", "new"};
    for (size_t i = 0; i < kFolders; ++i) {
        const char *sub = subfolders[i];
        std::string folder = path + "/" + sub;
        DIR *dir = opendir(folder.c_str());
        if (!dir) {
            if (errno != ENOENT && error.empty())
                error = system_reason(("cannot read " + std::string(sub) + "/").c_str(), errno);
            continue;
        }
        folders_[i] = dir;
        any = true;
        errno = 0;
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] != '.') add_file(dir, folder, *entry, sizes, files_);
            errno = 0;
        }
        if (errno != 0 && error.empty())
            error = system_reason(("cannot read " + std::string(sub) + "/").c_str(), errno);
    }
    auto by_name = [](const MaildirFile &a, const MaildirFile &b) {
        return a.path.compare(a.name, std::string::npos, b.path, b.name, std::string::npos) < 0;
    };
    std::sort(files_.begin(), files_.end(), by_name);
    if (!error.empty()) return error;
    return any ? std::string() : "a folder that is no Maildir (no cur/ or new/)";
}

} // namespace tool
