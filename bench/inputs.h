// The varied inputs of the benchmarks, written by bench/make_inputs.py into
// the folder MAILVIEW_BENCH_INPUTS names (default: inputs/ in the build
// tree), which is made on first use when it is missing.
#ifndef MAILVIEW_BENCH_INPUTS_H
#define MAILVIEW_BENCH_INPUTS_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline std::string input_path(const char *name) {
    const char *env = std::getenv("MAILVIEW_BENCH_INPUTS");
    std::string dir = env ? env : MAILVIEW_BENCH_INPUT_DIR;
    std::string path = dir + "/" + name;
    if (!std::ifstream(path)) {
        std::string command = "python3 '" MAILVIEW_SOURCE_DIR "/bench/make_inputs.py' '" + dir + "'";
        std::fflush(stdout);
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "make_inputs.py failed\n");
    }
    return path;
}

// The whole input file; empty when it cannot be had.
inline std::string input_text(const char *name) {
    std::ifstream in(input_path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of an input file in one block, one after the other, each ended
// by a NUL instead of its line end: values read in turn lie side by side, as
// the values of a message do, not scattered over the heap.
struct Lines {
    std::string text;
    std::vector<size_t> starts; // where each line begins in text
    size_t size() const { return starts.size(); }
    bool empty() const { return starts.empty(); }
    const char *at(size_t i) const { return text.data() + starts[i]; }
    // The line's length, without its NUL.
    size_t length(size_t i) const {
        return (i + 1 < starts.size() ? starts[i + 1] : text.size()) - starts[i] - 1;
    }
};

inline Lines input_lines(const char *name) {
    Lines lines;
    lines.text = input_text(name);
    if (!lines.text.empty() && lines.text.back() != '\n') lines.text += '\n';
    for (size_t start = 0; start < lines.text.size();) {
        size_t end = lines.text.find('\n', start);
        lines.text[end] = '\0';
        lines.starts.push_back(start);
        start = end + 1;
    }
    return lines;
}

} // namespace bench

#endif
