// The texts of a string list (value lines, for example) as strings.
#ifndef MAILVIEW_TESTS_SUPPORT_LINES_H
#define MAILVIEW_TESTS_SUPPORT_LINES_H

#include <string>
#include <vector>

#include "quorcsock.h"

namespace support {

using Lines = std::vector<std::string>;

inline Lines lines_of(const stringlist *list) {
    Lines out;
    for (; list; list = list->next) out.emplace_back(list->text);
    return out;
}

} // namespace support

#endif
