#include "maildir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

// Whether the folder at path holds a cur/ or new/ folder.
bool is_maildir(const std::string &path) {
    struct stat info;
    for (const char *sub : {"/cur", "/new"})
        if (stat((path + sub).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
    return false;
}

// Whether path/name is a Maildir++ subfolder: a Maildir whose name begins
// with "." (other than "." and "..").
bool is_subfolder(const std::string &path, const char *name) {
    if (name[0] != '.' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return is_maildir(path + "/" + name);
}

// The Maildir++ subfolders of path, by name.
std::vector<std::string> subfolders(const std::string &path) {
    std::vector<std::string> names;
    DIR *dir = opendir(path.c_str());
    if (!dir) return names;
    while (dirent *entry = readdir(dir))
        if (is_subfolder(path, entry->d_name)) names.push_back(entry->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

void maildir_tree(const std::string &path, std::vector<std::string> &folders) {
    std::string root = path;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::vector<std::string> names = subfolders(root);
    // A root that only holds the folders is no mailbox of its own.
    if (names.empty() || is_maildir(root)) folders.push_back(path);
    for (const std::string &name : names) folders.push_back(root + "/" + name);
}

MaildirListing::~MaildirListing() {
    for (DIR *dir : folders_)
        if (dir) closedir(dir);
}

std::string MaildirListing::list(const std::string &path, bool sizes) {
    bool any = false;
    std::string error;
    const char *const names[kFolders] = {"cur", "new"};
    for (size_t i = 0; i < kFolders; ++i) {
        const char *sub = names[i];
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
    if (any) return std::string();
    if (!subfolders(path).empty())
        return "a folder that is no Maildir (no cur/ or new/), with Maildir++ folders in it: "
               "give --recursive";
    return "a folder that is no Maildir (no cur/ or new/)";
}

} // namespace tool
