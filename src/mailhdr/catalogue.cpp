// The field catalogue: the 53 header fields the store knows by name, their
// field numbers and types, and the process-wide tables filled from it.
#include <cstring>
#include <strings.h>

#include "mailhdr/mailhdr.h"

namespace {

struct CatalogueRow {
    const char *name;
    int number;
    int type;
    size_t length; // of name, filled in below
};

// Lookups by name walk the rows in this order (names differ even without
// regard to case, so the first equal row is the only one).  Field numbers are not row
// positions everywhere (rows 29-32, 38-39 and 42-44 differ).
constexpr CatalogueRow catalogue[] = {
    {"Return-Path", 0, FLDTYPE_TEXT, sizeof "Return-Path" - 1},
    {"Received", 1, FLDTYPE_MULTITEXT, sizeof "Received" - 1},
    {"Date", 2, FLDTYPE_TEXT, sizeof "Date" - 1},
    {"From", 3, FLDTYPE_ADDR, sizeof "From" - 1},
    {"Subject", 4, FLDTYPE_TEXT, sizeof "Subject" - 1},
    {"Sender", 5, FLDTYPE_ADDR, sizeof "Sender" - 1},
    {"To", 6, FLDTYPE_ADDRLIST, sizeof "To" - 1},
    {"Cc", 7, FLDTYPE_ADDRLIST, sizeof "Cc" - 1},
    {"Reply-To", 8, FLDTYPE_ADDRLIST, sizeof "Reply-To" - 1},
    {"Resent-Reply-To", 9, FLDTYPE_ADDRLIST, sizeof "Resent-Reply-To" - 1},
    {"Resent-Sender", 10, FLDTYPE_ADDR, sizeof "Resent-Sender" - 1},
    {"Resent-From", 11, FLDTYPE_ADDR, sizeof "Resent-From" - 1},
    {"Resent-Date", 12, FLDTYPE_TEXT, sizeof "Resent-Date" - 1},
    {"Resent-To", 13, FLDTYPE_ADDRLIST, sizeof "Resent-To" - 1},
    {"Resent-Cc", 14, FLDTYPE_ADDRLIST, sizeof "Resent-Cc" - 1},
    {"Bcc", 15, FLDTYPE_ADDRLIST, sizeof "Bcc" - 1},
    {"Resent-Bcc", 16, FLDTYPE_ADDRLIST, sizeof "Resent-Bcc" - 1},
    {"Message-Id", 17, FLDTYPE_TEXT, sizeof "Message-Id" - 1},
    {"Resent-Message-Id", 18, FLDTYPE_TEXT, sizeof "Resent-Message-Id" - 1},
    {"In-Reply-To", 19, FLDTYPE_TEXT, sizeof "In-Reply-To" - 1},
    {"References", 20, FLDTYPE_TEXT, sizeof "References" - 1},
    {"Keywords", 21, FLDTYPE_TEXT, sizeof "Keywords" - 1},
    {"Comment", 22, FLDTYPE_TEXT, sizeof "Comment" - 1},
    {"Encrypted", 23, FLDTYPE_TEXT, sizeof "Encrypted" - 1},
    {"Apparently-To", 24, FLDTYPE_ADDRLIST, sizeof "Apparently-To" - 1},
    {"Apparently-From", 25, FLDTYPE_ADDR, sizeof "Apparently-From" - 1},
    {"Expires", 26, FLDTYPE_TEXT, sizeof "Expires" - 1},
    {"Mail-Reply-To", 27, FLDTYPE_ADDRLIST, sizeof "Mail-Reply-To" - 1},
    {"Mail-Followup-To", 28, FLDTYPE_ADDRLIST, sizeof "Mail-Followup-To" - 1},
    {"Mime-Version", 31, FLDTYPE_TEXT, sizeof "Mime-Version" - 1},
    {"Content-Type", 32, FLDTYPE_MULTITEXT, sizeof "Content-Type" - 1},
    {"Supersedes", 29, FLDTYPE_TEXT, sizeof "Supersedes" - 1},
    {"Precedence", 30, FLDTYPE_TEXT, sizeof "Precedence" - 1},
    {"X-Envelope-From", 33, FLDTYPE_ADDR, sizeof "X-Envelope-From" - 1},
    {"X-Envelope-To", 34, FLDTYPE_ADDRLIST, sizeof "X-Envelope-To" - 1},
    {"X-ZOLRecTime", 35, FLDTYPE_TEXT, sizeof "X-ZOLRecTime" - 1},
    {"X-ZOLCtrl", 36, FLDTYPE_TEXT, sizeof "X-ZOLCtrl" - 1},
    {"X-ZOLId", 37, FLDTYPE_MULTITEXT, sizeof "X-ZOLId" - 1},
    {"X-ZOLOnTour", 39, FLDTYPE_MULTITEXT, sizeof "X-ZOLOnTour" - 1},
    {"X-ZOLLocalGen", 38, FLDTYPE_TEXT, sizeof "X-ZOLLocalGen" - 1},
    {"X-ZOLRelayed", 40, FLDTYPE_TEXT, sizeof "X-ZOLRelayed" - 1},
    {"X-ZOLAntiSpam", 41, FLDTYPE_TEXT, sizeof "X-ZOLAntiSpam" - 1},
    {"X-ZOLExpurgate", 44, FLDTYPE_TEXT, sizeof "X-ZOLExpurgate" - 1},
    {"X-ZOLLocalAssing", 42, FLDTYPE_TEXT, sizeof "X-ZOLLocalAssing" - 1},
    {"X-ZOLLimit", 43, FLDTYPE_TEXT, sizeof "X-ZOLLimit" - 1},
    {"X-Priority", 45, FLDTYPE_TEXT, sizeof "X-Priority" - 1},
    {"X-AntiVir4Zol", 46, FLDTYPE_MULTITEXT, sizeof "X-AntiVir4Zol" - 1},
    {"Content-Transfer-Encoding", 47, FLDTYPE_TEXT, sizeof "Content-Transfer-Encoding" - 1},
    {"Content-Disposition", 48, FLDTYPE_TEXT, sizeof "Content-Disposition" - 1},
    {"Content-Location", 49, FLDTYPE_TEXT, sizeof "Content-Location" - 1},
    {"X-MessageClass", 50, FLDTYPE_TEXT, sizeof "X-MessageClass" - 1},
    {"X-HasMapiAttachments", 51, FLDTYPE_TEXT, sizeof "X-HasMapiAttachments" - 1},
    {"X-MessageGuid", 52, FLDTYPE_TEXT, sizeof "X-MessageGuid" - 1},
    {"Other:", 53, FLDTYPE_MULTITEXT, sizeof "Other:" - 1},
    {nullptr, 54, 0, 0},
};

static_assert(sizeof catalogue / sizeof catalogue[0] == MAILHDR_NFIELDS + 1,
              "54 named rows and the closing row");
static_assert(catalogue[29].number == 31 && catalogue[31].number == 29);
static_assert(catalogue[53].number == MAILHDR_FLD_OTHER && catalogue[54].name == nullptr);

// The catalogue holds every number 0 to 53 exactly once.
constexpr bool numbers_are_a_permutation() {
    bool seen[MAILHDR_NFIELDS] = {};
    for (int row = 0; row < MAILHDR_NFIELDS; ++row) {
        int n = catalogue[row].number;
        if (n < 0 || n >= MAILHDR_NFIELDS || seen[n]) return false;
        seen[n] = true;
    }
    return true;
}
static_assert(numbers_are_a_permutation());

constexpr size_t longest_name() {
    size_t longest = 0;
    for (const CatalogueRow &row : catalogue)
        if (row.length > longest) longest = row.length;
    return longest;
}
constexpr size_t kLongestName = longest_name();
static_assert(kLongestName == sizeof "Content-Transfer-Encoding" - 1);

// Longest header line prefix that the in-string lookup considers, NUL
// included.
constexpr size_t kLineNameBuffer = 2048;

int debug_handle = -1;

} // namespace

namespace mailhdr_tables {
const char *field_names[MAILHDR_NFIELDS];
int field_types[MAILHDR_NFIELDS];
} // namespace mailhdr_tables

extern "C" {

int mailhdr_init(void) noexcept {
    for (const CatalogueRow *row = catalogue; row->name && row->number <= MAILHDR_FLD_OTHER;
         ++row) {
        mailhdr_tables::field_types[row->number] = row->type;
        mailhdr_tables::field_names[row->number] = row->name;
    }
    if (debug_handle < 0) debug_handle = debug_gethandle("mailhdr");
    return 0;
}

void mailhdr_exit(void) noexcept {}

int mailhdr_getfldtype(unsigned number) noexcept {
    return number < MAILHDR_NFIELDS ? mailhdr_tables::field_types[number] : 0;
}

int mailhdr_getfldnumber(const char *name) noexcept {
    // Names of other lengths cannot be equal: compare lengths first, which
    // spares most string comparisons for fields outside the catalogue.
    size_t length = strnlen(name, kLongestName + 1);
    for (const CatalogueRow *row = catalogue; row->name; ++row)
        if (row->length == length && strcasecmp(row->name, name) == 0) return row->number;
    return MAILHDR_FLD_OTHER;
}

int mailhdr_getfldnumber_in_string(const char *text) noexcept {
    if (!text) return MAILHDR_FLD_OTHER;
    char name[kLineNameBuffer];
    size_t length = strnlen(text, sizeof name - 1);
    std::memcpy(name, text, length);
    name[length] = '\0';
    if (char *colon = std::strchr(name, ':')) *colon = '\0';
    return mailhdr_getfldnumber(name);
}

const char *mailhdr_getfldname(int number) noexcept {
    for (const CatalogueRow *row = catalogue; row->name; ++row)
        if (row->number == number) return row->name;
    return nullptr;
}

} // extern "C"
