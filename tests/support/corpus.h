// The mail corpus of real messages, and how a test reads a message from it:
// the folder, a file's bytes, the messages of an mbox, and one message split
// into header lines and body.
#ifndef MAILVIEW_TESTS_SUPPORT_CORPUS_H
#define MAILVIEW_TESTS_SUPPORT_CORPUS_H

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace support {

// The corpus folder: $MAILVIEW_CORPUS, or else the shared folder beside the
// source tree that the build names.
inline std::string corpus_dir() {
    if (const char *env = std::getenv("MAILVIEW_CORPUS")) return env;
    return MAILVIEW_CORPUS_DIR;
}

// True when the corpus is there (its index file is read).
inline bool have_corpus() {
    return static_cast<bool>(std::ifstream(corpus_dir() + "/INDEX.tsv"));
}

// The skip message of a test that needs the corpus.
inline std::string no_corpus() {
    return "no mail corpus at " + corpus_dir() + " (set MAILVIEW_CORPUS to its folder)";
}

// The message files of the corpus (its index, notes and licences left out),
// as paths relative to its folder, sorted.
inline std::vector<std::string> corpus_files() {
    namespace fs = std::filesystem;
    const fs::path dir = corpus_dir();
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(dir)) {
        std::string name = fs::relative(entry.path(), dir).string();
        if (!entry.is_regular_file() || name.rfind("LICENSES", 0) == 0 || name == "README.md" ||
            name == "INDEX.tsv" || name == "index.py")
            continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The messages of a file: the file itself, or those of an mbox (a file that
// begins with a "From " line), each without its "From " line.
inline std::vector<std::string> messages_of(const std::string &file) {
    if (file.rfind("From ", 0) != 0) return {file};
    std::vector<std::string> messages;
    size_t start = 0;
    while (start < file.size()) {
        size_t next = file.find("\nFrom ", start);
        size_t end = next == std::string::npos ? file.size() : next + 1;
        std::string message = file.substr(start, end - start);
        messages.push_back(message.substr(message.find('\n') + 1)); // drop the From line
        start = end;
    }
    return messages;
}

// A message as the device's mail programs hand it over: its header lines
// without line ends, and its body with CR LF line ends.
struct Message {
    std::vector<std::string> header_lines;
    std::string body;
};

// Header lines up to the first empty line (LF or CR LF line ends); the body
// after it, with every bare LF made CR LF.
inline Message split_message(const std::string &raw) {
    Message m;
    size_t at = 0;
    while (at < raw.size()) {
        size_t end = raw.find('\n', at);
        if (end == std::string::npos) end = raw.size();
        std::string line = raw.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        m.header_lines.push_back(line);
    }
    for (size_t i = at; i < raw.size(); ++i) {
        if (raw[i] == '\n' && (i == at || raw[i - 1] != '\r')) m.body += '\r';
        m.body += raw[i];
    }
    return m;
}

} // namespace support

#endif
