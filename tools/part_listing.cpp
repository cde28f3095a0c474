/*
 * Sets a standard MIME reading of a message beside the choice a device made for the same message,
 * and writes both out as text or as JSON members. view_parts gathers everything first: the tree, a
 * size or an error for each part with content, then the part shown and the words for any
 * difference. The append functions only read that view and add to the caller's string. Throughout,
 * a part's number counts from 1, so number - 1 is its index in the tree, the sizes and the errors,
 * while 0 stands for no part.
 */
#include "part_listing.h"

#include "json_text.h"
#include "part_content.h"
#include "safe_text.h"

namespace tool {
namespace {

const char *result_name(DeviceChoice::Result result) {
    switch (result) {
    case DeviceChoice::Result::Decoded:
        return "decoded";
    case DeviceChoice::Result::Unchanged:
        return "unchanged";
    case DeviceChoice::Result::Notice:
        break;
    }
    return "notice";
}

// The part whose content begins where the device's chosen text does, 0 for
// none.  A body that is not multipart is the message's own content.
size_t find_shown(const PartsView &view, const DeviceChoice &choice) {
    const std::vector<MimePart> &parts = view.tree.parts;
    // Needs a tree of at least one part, since the first is read unchecked. A single body can only
    // be matched with a first part that is not a multipart.
    if (choice.walk_part == 0) return parts[0].kind == PartKind::Multipart ? 0 : 1;
    // Parts are matched by the byte where their content begins, not by ordinal, so the two
    // readings need not number parts alike.
    for (const MimePart &part : parts)
        if (part.kind != PartKind::Multipart && part.body_start == choice.content_start)
            return part.number;
    return 0;
}

// A part's transfer encoding in the words of DeviceChoice::encoding.
std::string encoding_class(const std::string &encoding) {
    // Names are compared exactly, in lower case: "BASE64" would come out as "unknown".
    if (encoding == "base64" || encoding == "quoted-printable") return encoding;
    if (encoding.empty() || encoding == "7bit" || encoding == "8bit" || encoding == "binary")
        return "none";
    return "unknown";
}

// Where the device read the part it shows otherwise than this reading.
std::string part_disagreement(const MimePart &part, const DeviceChoice &choice) {
    std::string number = std::to_string(part.number);
    // An empty choice.type or choice.encoding means there is nothing to compare. A difference in
    // type is returned first and hides one in encoding.
    if (!choice.type.empty() && part.type != choice.type)
        return "the device reads part " + number + " as " + choice.type + ", this reading as " +
               shown_name(part.type);
    // Classes are compared, not names: a part marked "8bit" becomes "none" and so agrees with a
    // device that undid nothing.
    std::string encoding = encoding_class(part.encoding);
    if (!choice.encoding.empty() && encoding != choice.encoding)
        return "the device takes the transfer encoding of part " + number + " as " +
               choice.encoding + ", this reading as " + encoding;
    return std::string();
}

// Reads view.shown, which must be set before the call.
std::string disagreement(const PartsView &view, const DeviceChoice &choice) {
    if (view.shown != 0) return part_disagreement(view.tree.parts[view.shown - 1], choice);
    if (choice.walk_part == 0)
        return "the device reads the body as one text, this reading as a multipart";
    return "the device shows the text at byte " + std::to_string(choice.content_start) +
           " of the message as its part " + std::to_string(choice.walk_part) +
           ", where no part of this reading begins";
}

void append_details(std::string &out, const PartsView &view, const MimePart &part) {
    size_t index = part.number - 1;
    if (!part.charset.empty()) out += "  charset=" + shown_name(part.charset);
    if (!part.encoding.empty()) out += "  " + shown_name(part.encoding);
    if (part.kind != PartKind::Multipart) {
        if (view.errors[index].empty())
            out += "  " + std::to_string(view.sizes[index]) + " bytes";
        else
            out += "  (cannot be decoded: " + shown_name(view.errors[index]) + ")";
    }
    if (!part.disposition.empty()) out += "  " + shown_name(part.disposition);
    // The flag is tested, not the text, so a file name that is present but empty still shows as
    // "".
    if (part.has_file_name) out += "  \"" + shown_name(part.file_name) + "\"";
}

// The key is written unescaped, so it must be plain text. The leading comma means another member
// must stand before this one.
void append_optional(std::string &out, const char *key, const std::string &value, bool present) {
    out += ",\"";
    out += key;
    out += "\":";
    if (present)
        append_json_string(out, value);
    else
        out += "null";
}

void append_part_json(std::string &out, const PartsView &view, const MimePart &part) {
    size_t index = part.number - 1;
    out += "{\"number\":" + std::to_string(part.number) + ",\"depth\":" + std::to_string(part.depth);
    out += ",\"type\":";
    append_json_string(out, part.type);
    append_optional(out, "charset", part.charset, !part.charset.empty());
    append_optional(out, "encoding", part.encoding, !part.encoding.empty());
    append_optional(out, "disposition", part.disposition, !part.disposition.empty());
    append_optional(out, "file_name", part.file_name, part.has_file_name);
    // The size is null for a multipart and for a failed decoding alike; only the latter also has
    // an error.
    bool decoded = part.kind != PartKind::Multipart && view.errors[index].empty();
    out += ",\"size\":" + (decoded ? std::to_string(view.sizes[index]) : std::string("null"));
    append_optional(out, "error", view.errors[index], !view.errors[index].empty());
    out += '}';
}

} // namespace

PartsView view_parts(const char *text, size_t size, const DeviceChoice &choice) {
    PartsView view;
    view.tree = read_mime_tree(text, size);
    size_t count = view.tree.parts.size();
    // A multipart is skipped below and keeps size 0 and an empty error.
    view.sizes.assign(count, 0);
    view.errors.resize(count);
    std::string content;
    for (size_t i = 0; i < count; ++i) {
        if (view.tree.parts[i].kind == PartKind::Multipart) continue;
        view.errors[i] = decode_part(text, view.tree.parts[i], content);
        // Stored even when decoding failed, so readers of the view must look at the error before
        // they use the size.
        view.sizes[i] = content.size();
    }
    // A body shown, decoded or as it is, is a part of the message.
    if (choice.result != DeviceChoice::Result::Notice) {
        // The order matters: disagreement starts from the part found here. For a notice both
        // fields keep their defaults, so no difference is reported.
        view.shown = find_shown(view, choice);
        view.disagreement = disagreement(view, choice);
    }
    return view;
}

void append_parts_text(std::string &out, const PartsView &view, const DeviceChoice &choice) {
    for (const MimePart &part : view.tree.parts) {
        std::string number = std::to_string(part.number);
        // Aligns numbers right in four columns: 12 gets two blanks, 12345 none. The test keeps the
        // unsigned subtraction from wrapping round.
        out.append(number.size() < 4 ? 4 - number.size() : 0, ' ');
        out += number;
        out += part.number == view.shown ? " * " : "   ";
        out.append(2 * part.depth, ' ');
        out += shown_name(part.type);
        append_details(out, view, part);
        out += '\n';
    }
    if (view.tree.cut)
        out += "only the first " + std::to_string(kMaxParts) + " parts are read\n";
    if (view.tree.too_deep)
        out += "parts nested deeper than " + std::to_string(kMaxNesting) +
               " levels are read as one part\n";
    if (choice.result == DeviceChoice::Result::Notice) out += "notice: " + choice.why + "\n";
    if (choice.result == DeviceChoice::Result::Unchanged)
        out += "shown as it is: " + choice.why + "\n";
    if (view.shown != 0) out += "shown: part " + std::to_string(view.shown) + "\n";
    if (!view.disagreement.empty()) out += "the readings differ: " + view.disagreement + "\n";
}

void append_parts_json(std::string &out, const PartsView &view) {
    out += ",\"parts\":[";
    for (const MimePart &part : view.tree.parts) {
        // Part 1 comes first and takes no comma.
        if (part.number > 1) out += ',';
        append_part_json(out, view, part);
    }
    out += "],\"shown_part\":" + (view.shown ? std::to_string(view.shown) : std::string("null"));
}

void append_outcome_json(std::string &out, const DeviceChoice &choice, const PartsView *view) {
    out += ",\"outcome\":{\"result\":";
    append_json_string(out, result_name(choice.result));
    append_optional(out, "reason", choice.why, !choice.why.empty());
    // The pointer is tested first, so a null view is never read and gives a null disagreement.
    bool differ = view && !view->disagreement.empty();
    append_optional(out, "disagreement", differ ? view->disagreement : std::string(), differ);
    out += '}';
}

} // namespace tool
