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

// The lines of an input file, without their line ends.
inline std::vector<std::string> input_lines(const char *name) {
    std::vector<std::string> lines;
    std::istringstream in(input_text(name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

} // namespace bench

#endif
