// The listing of a Maildir folder: the message files of its cur/ and new/
// folders, in name order, with those folders kept open to read the files
// through.
#ifndef MAILVIEW_TOOL_MAILDIR_H
#define MAILVIEW_TOOL_MAILDIR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <dirent.h>

namespace tool {

struct MaildirFile {
    std::string path;
    size_t name;   // where its name begins in path
    uint64_t size; // when it was listed with sizes, else 0
    int folder;    // the descriptor of its folder, valid while the listing is
};

// The message files of one Maildir.  Each file is opened relative to its
// folder's descriptor: the kernel then resolves one name, not every folder
// of the path again.
class MaildirListing {
  public:
    MaildirListing() = default;
    ~MaildirListing();
    MaildirListing(const MaildirListing &) = delete;
    MaildirListing &operator=(const MaildirListing &) = delete;

    // Lists the message files of the Maildir at path, in name order (the
    // names compared, not the folders); sizes: whether each file's size is
    // wanted.  Returns the empty text, or why a folder could not be read or
    // that there is none.  Called once.
    std::string list(const std::string &path, bool sizes);

    const std::vector<MaildirFile> &files() const { return files_; }

  private:
    static constexpr size_t kFolders = 2;
    DIR *folders_[kFolders] = {}; // cur/ and new/, open until the listing goes
    std::vector<MaildirFile> files_;
};

// Appends path to folders, and after it, in name order, each of its
// Maildir++ subfolders: those whose name begins with "." and that hold a
// cur/ or new/ folder.  A path that is no folder is appended alone; a root
// with subfolders but no cur/ or new/ of its own is left out.
void maildir_tree(const std::string &path, std::vector<std::string> &folders);

} // namespace tool

#endif
