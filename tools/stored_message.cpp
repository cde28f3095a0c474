/*
 * Words the refusal of an oversized message, giving its exact size only when size exceeds limit,
 * not for 0.
 */
#include "stored_message.h"

namespace tool {

std::string size_error(uint64_t size, uint64_t limit) {
    std::string text = "message larger than the size limit: ";
    text += size > limit ? std::to_string(size) + " bytes"
                         : "more than " + std::to_string(limit) + " bytes";
    return text + ", limit " + std::to_string(limit) + " (raise it with --max-size)";
}

} // namespace tool
