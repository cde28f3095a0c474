/*
 * Carries out an extraction request on one message. extract_parts() reads the tree of parts, then
 * takes either one part, to a file or to the output text, or the parts of kind Single, each to its
 * own file in one folder. Both ways decode into a buffer first and write only when that worked,
 * and both report failures as lines of errors.
 */
#include "part_extract.h"

#include "mime_tree.h"
#include "part_content.h"
#include "part_files.h"

namespace tool {
namespace {

void extract_one(const char *text, const MimeTree &tree, const ExtractRequest &request,
                 bool terminal, std::string &out, std::vector<std::string> &errors) {
    if (request.number > tree.parts.size()) {
        errors.push_back("no part " + std::to_string(request.number) + " (the message has " +
                         std::to_string(tree.parts.size()) + ")");
        return;
    }
    // Part numbers start at 1, so part 1 is parts[0].
    const MimePart &part = tree.parts[request.number - 1];
    std::string bytes;
    std::string error = part.kind == PartKind::Multipart
                            ? "part " + std::to_string(part.number) + " is a multipart: it has " +
                                  "parts, not content of its own"
                            : decode_part(text, part, bytes);
    if (error.empty() && !request.output.empty()) {
        error = save_file(request.output, bytes);
        if (!error.empty()) error = request.output + ": " + error;
    }
    if (!error.empty()) {
        errors.push_back(error);
        return;
    }
    if (!request.output.empty()) return;
    // A file takes any bytes; only output bound for a terminal is checked, unless --binary was
    // given.
    if (terminal && !request.binary && !is_terminal_text(bytes)) {
        errors.push_back("part " + std::to_string(part.number) + " (" + part.type +
                         ") is no text for a terminal: give --output FILE, or --binary");
        return;
    }
    out += bytes;
}

void extract_all(const char *text, const MimeTree &tree, const ExtractRequest &request,
                 std::string &out, std::vector<std::string> &errors) {
    PartFolder folder;
    std::string error = folder.open(request.output);
    // Without the folder one error stands for the whole request, and no part is decoded.
    if (!error.empty()) {
        errors.push_back(request.output + ": " + error);
        return;
    }
    std::string bytes, name;
    for (const MimePart &part : tree.parts) {
        if (part.kind != PartKind::Single) continue;
        error = decode_part(text, part, bytes);
        if (error.empty()) error = folder.save(safe_file_name(part), bytes, &name);
        // A part that fails costs only itself: the loop goes on with the next.
        if (!error.empty()) {
            errors.push_back("part " + std::to_string(part.number) + ": " + error);
            continue;
        }
        // save() may have added a number to avoid a clash, so the name it reports is listed, not
        // the one asked for.
        out += std::to_string(part.number) + " " + name + "\n";
    }
}

} // namespace

void extract_parts(const char *text, size_t size, const ExtractRequest &request, bool terminal,
                   std::string &out, std::vector<std::string> &errors) {
    MimeTree tree = read_mime_tree(text, size);
    if (request.all)
        extract_all(text, tree, request, out, errors);
    else
        extract_one(text, tree, request, terminal, out, errors);
}

} // namespace tool
