#include "mime_params.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "header_words.h"
#include "mime_chars.h"

namespace tool {
namespace {

struct Parameter {
    std::string name, value; // name in lower case, value trimmed and still quoted
};

// The parameters after the first ";" of a value, split at the semicolons
// outside quoted strings; a parameter without "=" has an empty value.
std::vector<Parameter> split_parameters(const std::string &value) {
    std::vector<Parameter> list;
    size_t start = value.find(';');
    if (start == std::string::npos) return list;
    bool quoted = false;
    for (size_t i = ++start; i <= value.size(); ++i) {
        if (i < value.size()) {
            if (value[i] == '"' && value[i - 1] != '\\') quoted = !quoted;
            if (quoted || value[i] != ';') continue;
        }
        std::string_view item(value.data() + start, i - start);
        size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            list.push_back({trimmed(item), std::string()});
        else
            list.push_back({lower_text(trimmed(item.substr(0, equals))),
                            trimmed(item.substr(equals + 1))});
        start = i + 1;
    }
    return list;
}

// A quoted string without its quotes and backslashes, or a value in angle
// brackets without them; anything else as it is.
std::string unquoted(const std::string &value) {
    if (value.size() < 2) return value;
    if (value.front() == '<' && value.back() == '>') return value.substr(1, value.size() - 2);
    if (value.front() != '"' || value.back() != '"') return value;
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size() &&
            (value[i + 1] == '\\' || value[i + 1] == '"'))
            ++i;
        out += value[i];
    }
    return out;
}

// %XX sequences as bytes; a "%" without two hex digits stays.
std::string percent_decoded(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_byte(text[i + 1], text[i + 2]) >= 0) {
            out += static_cast<char>(hex_byte(text[i + 1], text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// One section of an RFC 2231 parameter: "name*", "name*N" or "name*N*".
struct Section {
    long number = 0;
    bool encoded = false;
    std::string text;
};

// Whether a parameter name is a section of wanted, and which.
bool read_section_name(const std::string &name, const char *wanted, Section &section) {
    size_t size = std::strlen(wanted);
    if (name.compare(0, size, wanted) != 0 || name.size() <= size || name[size] != '*')
        return false;
    std::string_view rest(name.c_str() + size + 1, name.size() - size - 1);
    section.encoded = !rest.empty() && rest.back() == '*';
    if (rest.empty()) {
        section.encoded = true;
        return true;
    }
    if (section.encoded) rest.remove_suffix(1);
    if (rest.empty() || rest.size() > 6) return false;
    section.number = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return false;
        section.number = section.number * 10 + (c - '0');
    }
    return true;
}

// The sections joined in their order; when any is encoded, the text begins
// with "charset'language'", and its bytes are converted from that charset.
std::string joined_sections(std::vector<Section> &sections) {
    std::stable_sort(sections.begin(), sections.end(),
                     [](const Section &a, const Section &b) { return a.number < b.number; });
    std::string text;
    bool encoded = false;
    for (const Section &section : sections) {
        text += section.encoded ? percent_decoded(section.text) : section.text;
        encoded = encoded || section.encoded;
    }
    if (!encoded) return text;
    size_t charset_end = text.find('\'');
    size_t language_end =
        charset_end == std::string::npos ? charset_end : text.find('\'', charset_end + 1);
    if (language_end == std::string::npos) return charset_text(text, "us-ascii");
    return charset_text(text.substr(language_end + 1), text.substr(0, charset_end));
}

} // namespace

bool header_parameter(const std::string &value, const char *name, std::string &out) {
    std::vector<Parameter> list = split_parameters(value);
    std::vector<Section> sections;
    const Parameter *plain = nullptr;
    for (const Parameter &parameter : list) {
        Section section;
        if (read_section_name(parameter.name, name, section)) {
            section.text = unquoted(parameter.value);
            sections.push_back(std::move(section));
        } else if (!plain && parameter.name == name) {
            plain = &parameter;
        }
    }
    // A section form stands for the plain one when both are given: it is
    // the one that can say what the other cannot.
    if (!sections.empty()) {
        out = joined_sections(sections);
        return true;
    }
    if (!plain) return false;
    out = unquoted(plain->value);
    return true;
}

} // namespace tool
