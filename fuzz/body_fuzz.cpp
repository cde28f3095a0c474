// Fuzz target: body decoding.  The input's first line is the Content-Type
// value, its second the Content-Transfer-Encoding value (none when empty),
// the rest the body; it is decoded with and without HTML allowed.  Checked:
// the body becomes the notice, null, or a text of at most 4087 bytes (4089
// when it may be HTML), the header and the caller's slots are untouched,
// the attachment state is one of the three, and no block is left behind.
#include "fuzz_support.h"
#include "mailhdr/header_store.h"
#include "mailview/mime.h"

namespace {

const char notice[] = "Diese E-Mail ist nicht anzeigbar.";

void decode(mailhdr *h, const std::string &body, int allow_html) {
    mime_message record{};
    record.header = h;
    record.body = slab_dstrdup(body.c_str(), "fuzz", __LINE__);
    FUZZ_CHECK(record.body != nullptr, "slab_dstrdup");
    int slot_marks[MIME_MESSAGE_USER_SLOTS];
    for (int i = 0; i < MIME_MESSAGE_USER_SLOTS; ++i) record.user[i] = &slot_marks[i];
    std::vector<fuzz::Entry> before = fuzz::entries_of(h);
    char *old_body = record.body;

    mime_decode_body(&record, allow_html, "");
    FUZZ_CHECK(record.header == h, "record's header replaced");
    FUZZ_CHECK(fuzz::entries_of(h) == before, "mime_decode_body changed the header");
    for (int i = 0; i < MIME_MESSAGE_USER_SLOTS; ++i)
        FUZZ_CHECK(record.user[i] == &slot_marks[i], "caller's slot touched");
    FUZZ_CHECK(record.attachment >= MIME_ATTACH_NONE && record.attachment <= MIME_ATTACH_FOUND,
               "attachment state out of range");
    if (record.body == old_body) {
        FUZZ_CHECK(body == record.body, "a body left in place was changed");
    } else if (record.body) {
        size_t length = std::strlen(record.body);
        bool is_notice = std::strcmp(record.body, notice) == 0;
        FUZZ_CHECK(is_notice || length <= (allow_html ? 4089u : 4087u), "decoded body too long");
    }
    mime_free_buffer(&record.body);
    FUZZ_CHECK(record.body == nullptr, "mime_free_buffer left the pointer");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::init_once();
    fuzz::LiveBlocks live;
    std::vector<std::string> fields = fuzz::split_fields(data, size, 2);
    mailhdr *h = mailhdr_alloc();
    FUZZ_CHECK(h != nullptr, "mailhdr_alloc");
    FUZZ_CHECK(mailhdr_set_string(h, FLD_CONTENT_TYPE, fields[0].c_str()) == 0,
               "Content-Type not stored");
    if (!fields[1].empty())
        FUZZ_CHECK(mailhdr_set_string(h, FLD_CONTENT_TRANSFER_ENCODING, fields[1].c_str()) == 0,
                   "encoding not stored");
    decode(h, fields[2], 1);
    decode(h, fields[2], 0);
    mailhdr_free(h);
    return 0;
}
