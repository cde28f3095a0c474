// Fuzz target: the multipart walk.  The first byte chooses the mixed flag
// (bit 0) and the attachment state the walk begins with (the rest modulo
// 3); the first line after it is the delimiter, the rest the body text.
// Checked against the plain walk of the unit tests, which searches the
// rest of the text afresh every time: the same part reported (start,
// length, encoding, kind, charset, and through mime_walk_parts_report its
// ordinal), the same attachment state, the same
// place to go on from, the text unchanged, and nothing allocated.  Bodies
// that take the plain walk more than 4096 passes (beyond its bound the walk
// stops early by design) are only checked for the unchanged text.

#include "fuzz_support.h"
#include "support/plain_walk.h"

namespace {

struct Walked {
    char *start = nullptr;
    int length = 0, encoding = 0, kind = 0, charset = 0, state = 0;
    long resume = -1; // offset of the result, -1 for null
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::LiveBlocks live;
    if (size < 1) return 0;
    const int mixed = data[0] & 1;
    const int initial = (data[0] >> 1) % 3;
    std::vector<std::string> fields = fuzz::split_fields(data + 1, size - 1, 1);
    const std::string delimiter = fields[0].substr(0, MIME_DELIMITER_SIZE - 1);
    const std::string body = fields[1];

    std::string text = body;
    Walked got;
    got.state = initial;
    char *resume = mime_walk_parts(&got.start, text.data(), delimiter.c_str(), &got.length,
                                   &got.encoding, mixed, &got.kind, &got.charset, &got.state);
    FUZZ_CHECK(text == body, "the walk changed the text");
    got.resume = resume ? resume - text.data() : -1;
    mime_part_report report;
    int report_state = initial;
    char *report_resume =
        mime_walk_parts_report(text.data(), delimiter.c_str(), mixed, &report, &report_state);
    FUZZ_CHECK(report_resume == resume && report_state == got.state && report.start == got.start,
               "the walk with one report record walks otherwise");

    std::string plain_text = body;
    Walked expected;
    expected.state = initial;
    // The walk's own bound is max(4096, 4 * (size + 1)) passes; the plain walk
    // stops at 4096, which keeps a hostile body's cost here in bounds.
    const long bound = 4096;
    reference::PlainWalk plain{&expected.start, &expected.length,  &expected.encoding,
                               &expected.kind,  &expected.charset, bound};
    char *plain_resume = plain.run(plain_text.data(), delimiter.c_str(), mixed, &expected.state);
    if (plain.passes > bound) return 0;
    expected.resume = plain_resume ? plain_resume - plain_text.data() : -1;

    FUZZ_CHECK(got.resume == expected.resume, "the walk goes on from another place");
    FUZZ_CHECK(got.state == expected.state, "attachment state");
    FUZZ_CHECK((got.start != nullptr) == (expected.start != nullptr), "part reported or not");
    if (!got.start) return 0;
    FUZZ_CHECK(got.start - text.data() == expected.start - plain_text.data(), "part start");
    FUZZ_CHECK(got.length == expected.length, "part length");
    FUZZ_CHECK(got.encoding == expected.encoding, "part encoding");
    FUZZ_CHECK(got.kind == expected.kind, "part kind");
    FUZZ_CHECK(got.charset == expected.charset, "part charset");
    FUZZ_CHECK(static_cast<long>(report.ordinal) == plain.ordinal, "part ordinal");
    return 0;
}
