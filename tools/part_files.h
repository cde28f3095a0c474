// Parts written to files: names made safe for a folder, and writes that
// leave no partial file and nothing outside the folder.
#ifndef MAILVIEW_TOOL_PART_FILES_H
#define MAILVIEW_TOOL_PART_FILES_H

#include <cstddef>
#include <string>
#include <unordered_map>

#include "mime_tree.h"

namespace tool {

// Longest file name made, in bytes: below NAME_MAX (255) with room for a
// clash number ("-" and up to ten digits) before the extension.
constexpr size_t kMaxSafeName = 240;

// The name a part is saved under: its file name with every "/" and "\",
// control character (C0, DEL, C1) and byte of invalid UTF-8 made "_", the
// dots and blanks at its start and the blanks at its end dropped, cut to
// kMaxSafeName bytes on a character boundary keeping an extension of up to
// 16 bytes; "part-N" (N its number) when nothing is left.
std::string safe_file_name(const MimePart &part);

// A folder that parts are saved in.  Files are created relative to the
// folder's descriptor, never through a symbolic link, and never over a file
// there: a name taken is numbered ("name-2.pdf", "name-3.pdf", ...).
class PartFolder {
  public:
    PartFolder() = default;
    PartFolder(const PartFolder &) = delete;
    PartFolder &operator=(const PartFolder &) = delete;
    ~PartFolder();

    // Opens the folder, made first when it is missing.  Returns the empty
    // text, or why it cannot be used.
    std::string open(const std::string &path);

    // Writes bytes as a new file named after name; *written gets the name
    // used.  A file that could not be written whole is removed.  Returns the
    // empty text, or why nothing was saved.
    std::string save(const std::string &name, const std::string &bytes, std::string *written);

  private:
    int descriptor_ = -1;
    // The next clash number to try for each name, so that many parts of
    // one name cost one try each.
    std::unordered_map<std::string, unsigned long> next_number_;
};

// Writes bytes to path (created or replaced); a file that could not be
// written whole is removed.  Returns the empty text, or why it failed.
std::string save_file(const std::string &path, const std::string &bytes);

// Whether bytes are text a terminal shows as it is: valid UTF-8 without
// control characters other than TAB, LF, CR and FF.
bool is_terminal_text(const std::string &bytes);

} // namespace tool

#endif
