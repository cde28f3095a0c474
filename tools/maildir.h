// The listing of a Maildir folder: the message files of its cur/ and new/
// folders, in name order.
#ifndef MAILVIEW_TOOL_MAILDIR_H
#define MAILVIEW_TOOL_MAILDIR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct MaildirFile {
    std::string path;
    size_t name;   // where its name begins in path
    uint64_t size; // when it was listed with sizes, else 0
};

// Appends the message files of the Maildir at path to files, in name order
// (the names compared, not the folders); sizes: whether each file's size is
// wanted.  Returns the empty text, or why a folder could not be read or
// that there is none.
std::string maildir_files(const std::string &path, std::vector<MaildirFile> &files, bool sizes);

} // namespace tool

#endif
