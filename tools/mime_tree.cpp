#include "mime_tree.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "header_words.h"
#include "mime_chars.h"
#include "mime_params.h"

namespace tool {
namespace {

// ---- Lines and header fields -------------------------------------------

struct Line {
    size_t start, end, next; // end: before the LF (a CR stays); next: after it
};

// The unfolded values of the first occurrences of the fields the reading
// needs; a flag tells an empty field from a missing one.
struct PartHeader {
    bool has_type = false, has_disposition = false, has_encoding = false;
    std::string type, disposition, encoding;
};

// The name of a header field line: printable bytes other than the colon,
// up to the first colon (RFC 5322 allows no blank before the colon).
// npos when the line is no field line.
size_t field_colon(const char *text, const Line &line) {
    for (size_t i = line.start; i < line.end; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ':') return i;
        if (c <= 0x20 || c >= 0x7F) return std::string::npos;
    }
    return std::string::npos;
}

class TreeReader {
  public:
    TreeReader(const char *text, size_t size) : text_(text), size_(size) {}

    MimeTree read() {
        entity(0, false);
        return std::move(tree_);
    }

  private:
    const char *text_;
    size_t size_;
    size_t at_ = 0;
    // The delimiters ("--" and the boundary) of the multiparts around the
    // part being read, innermost last.
    std::vector<std::string> delimiters_;
    MimeTree tree_;

    Line line_at(size_t at) const {
        const void *lf = std::memchr(text_ + at, '\n', size_ - at);
        size_t end = lf ? static_cast<size_t>(static_cast<const char *>(lf) - text_) : size_;
        return {at, end, lf ? end + 1 : size_};
    }

    // Whether the line is "delimiter", optionally "--" (closing, told in
    // *closing), blanks and TABs, and a CR.
    bool is_delimiter(const Line &line, const std::string &delimiter, bool *closing) const {
        size_t size = line.end - line.start;
        if (size < delimiter.size() ||
            std::memcmp(text_ + line.start, delimiter.data(), delimiter.size()) != 0)
            return false;
        size_t i = line.start + delimiter.size();
        bool close = line.end - i >= 2 && text_[i] == '-' && text_[i + 1] == '-';
        if (close) i += 2;
        while (i < line.end && (text_[i] == ' ' || text_[i] == '\t')) ++i;
        if (i < line.end && text_[i] == '\r') ++i;
        if (i != line.end) return false;
        if (closing) *closing = close;
        return true;
    }

    // Whether the line is a delimiter of any enclosing multipart: the end of
    // the part being read.
    bool ends_part(const Line &line) const {
        if (line.end - line.start < 2 || text_[line.start] != '-' || text_[line.start + 1] != '-')
            return false;
        for (auto it = delimiters_.rbegin(); it != delimiters_.rend(); ++it)
            if (is_delimiter(line, *it, nullptr)) return true;
        return false;
    }

    bool at_end() const { return at_ >= size_ || ends_part(line_at(at_)); }

    // The part's content ends here: before the line end that belongs to the
    // delimiter that follows.  A part of a multipart that runs to the end
    // of the text without one loses that line end too.
    size_t content_end() const {
        size_t end = at_;
        if (!delimiters_.empty() && end > 0 && text_[end - 1] == '\n') {
            --end;
            if (end > 0 && text_[end - 1] == '\r') --end;
        }
        return end;
    }

    size_t value_end(const Line &line) const {
        return line.end > line.start && text_[line.end - 1] == '\r' ? line.end - 1 : line.end;
    }

    std::string field_value(const Line &line, size_t colon) const {
        size_t start = colon + 1;
        while (start < line.end && (text_[start] == ' ' || text_[start] == '\t')) ++start;
        return std::string(text_ + start, std::max(value_end(line), start) - start);
    }

    // Reads the header lines at at_ and moves past its empty line; a line
    // that belongs to no header stays as the first line of the body.
    PartHeader read_header() {
        PartHeader header;
        std::string *current = nullptr; // the wanted field being continued
        bool first = true;
        while (at_ < size_) {
            Line line = line_at(at_);
            if (ends_part(line)) break;
            char c = text_[line.start];
            if (line.start == line.end || (c == '\r' && line.end == line.start + 1)) {
                at_ = line.next; // the empty line that ends the header
                break;
            }
            if (c == ' ' || c == '\t') {
                // A continuation: unfolded, its white space kept.
                if (current) current->append(text_ + line.start, value_end(line) - line.start);
                at_ = line.next;
                continue;
            }
            bool envelope = line.end - line.start >= 5 && std::memcmp(text_ + line.start, "From ", 5) == 0;
            size_t colon = envelope ? std::string::npos : field_colon(text_, line);
            if (!envelope && colon == std::string::npos) break; // the body's first line
            if (envelope && !first) {
                // An envelope line that ends the header begins the body.
                Line next = line_at(line.next);
                if (line.next >= size_ || next.start == next.end) break;
            }
            first = false;
            // An envelope line and a line without a name are passed over.
            current = !envelope && colon > line.start ? wanted_field(header, line, colon) : nullptr;
            at_ = line.next;
        }
        return header;
    }

    // The value of a field the reading needs, when it is its first
    // occurrence, with its first line read; null for any other field.
    std::string *wanted_field(PartHeader &header, const Line &line, size_t colon) {
        std::string_view name(text_ + line.start, colon - line.start);
        struct Wanted {
            const char *name;
            bool PartHeader::*seen;
            std::string PartHeader::*value;
        };
        static constexpr Wanted kWanted[] = {
            {"content-type", &PartHeader::has_type, &PartHeader::type},
            {"content-disposition", &PartHeader::has_disposition, &PartHeader::disposition},
            {"content-transfer-encoding", &PartHeader::has_encoding, &PartHeader::encoding},
        };
        for (const Wanted &wanted : kWanted) {
            if (!same_name(name, wanted.name) || header.*wanted.seen) continue;
            header.*wanted.seen = true;
            header.*wanted.value = field_value(line, colon);
            return &(header.*wanted.value);
        }
        return nullptr;
    }

    // Skips to the end of the part: a delimiter line or the end of the text.
    void skip_content() {
        while (at_ < size_) {
            Line line = line_at(at_);
            if (ends_part(line)) return;
            at_ = line.next;
        }
    }

    void entity(unsigned depth, bool in_digest);
    // Reads the parts of the multipart tree_.parts[index]; returns where its
    // content ends.
    size_t read_multipart(size_t index, const std::string &delimiter, bool digest, unsigned depth);
    void describe(MimePart &part, const PartHeader &header, bool in_digest) const;
};

std::string file_name_of(const PartHeader &header, bool &found) {
    std::string name;
    found = header_parameter(header.disposition, "filename", name) ||
            header_parameter(header.type, "name", name);
    return found ? decode_header_words(trimmed(name)) : std::string();
}

// The type or disposition at the start of a field value: up to the first
// ";" or white space (a value that lacks its ";" is read as far as it holds).
std::string first_word(const std::string &value) {
    size_t start = 0;
    while (start < value.size() && is_space(value[start])) ++start;
    size_t end = start;
    while (end < value.size() && value[end] != ';' && !is_space(value[end])) ++end;
    return value.substr(start, end - start);
}

void TreeReader::describe(MimePart &part, const PartHeader &header, bool in_digest) const {
    if (!header.has_type) {
        part.type = in_digest ? "message/rfc822" : "text/plain";
    } else {
        part.type = lower_text(first_word(header.type));
        if (std::count(part.type.begin(), part.type.end(), '/') != 1) part.type = "text/plain";
    }
    std::string charset;
    if (header_parameter(header.type, "charset", charset)) part.charset = lower_text(charset);
    part.encoding = lower_text(trimmed(header.encoding));
    if (header.has_disposition) part.disposition = lower_text(first_word(header.disposition));
    part.file_name = file_name_of(header, part.has_file_name);
}

void TreeReader::entity(unsigned depth, bool in_digest) {
    size_t index = tree_.parts.size();
    tree_.parts.emplace_back();
    tree_.parts[index].number = index + 1;
    tree_.parts[index].depth = depth;
    tree_.parts[index].header_start = at_;
    PartHeader header = read_header();
    tree_.parts[index].body_start = at_;
    describe(tree_.parts[index], header, in_digest);
    const std::string type = tree_.parts[index].type; // a copy: the parts grow below
    std::string boundary;
    bool multipart = type.compare(0, 10, "multipart/") == 0 &&
                     header_parameter(header.type, "boundary", boundary);
    bool message = type.compare(0, 8, "message/") == 0 && type != "message/delivery-status";
    if ((multipart || message) && depth + 1 >= kMaxNesting) {
        tree_.too_deep = true;
        multipart = message = false;
    }
    if (tree_.parts.size() >= kMaxParts) {
        tree_.cut = true;
        multipart = message = false;
    }
    size_t end;
    if (multipart) {
        while (!boundary.empty() && is_space(boundary.back())) boundary.pop_back();
        end = read_multipart(index, "--" + boundary, type == "multipart/digest", depth);
    } else {
        if (message) {
            tree_.parts[index].kind = PartKind::Message;
            entity(depth + 1, false);
        }
        skip_content();
        end = content_end();
    }
    tree_.parts[index].body_end = std::max(end, tree_.parts[index].body_start);
}

size_t TreeReader::read_multipart(size_t index, const std::string &delimiter, bool digest,
                                  unsigned depth) {
    bool closing = false;
    // The preamble, up to the first delimiter.
    while (!at_end()) {
        Line line = line_at(at_);
        if (is_delimiter(line, delimiter, &closing)) break;
        at_ = line.next;
    }
    if (at_end() || closing) {
        // No delimiter opens a part: the multipart is one part, of the lines
        // before its end or its closing delimiter, all their line ends kept.
        size_t end = at_;
        skip_content();
        return end;
    }
    tree_.parts[index].kind = PartKind::Multipart;
    while (true) {
        // Delimiter lines that follow each other open one part.
        while (!at_end() && is_delimiter(line_at(at_), delimiter, nullptr)) at_ = line_at(at_).next;
        if (tree_.parts.size() >= kMaxParts) {
            tree_.cut = true;
            skip_content();
            return content_end();
        }
        delimiters_.push_back(delimiter);
        entity(depth + 1, digest);
        delimiters_.pop_back();
        if (at_ >= size_) return content_end(); // no closing delimiter
        Line line = line_at(at_);
        // An enclosing delimiter ends this multipart too, even one that is
        // also this multipart's own.
        if (ends_part(line) || !is_delimiter(line, delimiter, &closing)) return content_end();
        if (closing) break;
    }
    at_ = line_at(at_).next;
    skip_content(); // the epilogue
    return content_end();
}

} // namespace

MimeTree read_mime_tree(const char *text, size_t size) {
    return TreeReader(text, size).read();
}

} // namespace tool
