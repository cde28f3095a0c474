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
};

// Lookups by name walk the rows in this order.  Field numbers are not row
// positions everywhere (rows 29-32, 38-39 and 42-44 differ).
constexpr CatalogueRow catalogue[] = {
    {"Return-Path", 0, FLDTYPE_TEXT},
    {"Received", 1, FLDTYPE_MULTITEXT},
    {"Date", 2, FLDTYPE_TEXT},
    {"From", 3, FLDTYPE_ADDR},
    {"Subject", 4, FLDTYPE_TEXT},
    {"Sender", 5, FLDTYPE_ADDR},
    {"To", 6, FLDTYPE_ADDRLIST},
    {"Cc", 7, FLDTYPE_ADDRLIST},
    {"Reply-To", 8, FLDTYPE_ADDRLIST},
    {"Resent-Reply-To", 9, FLDTYPE_ADDRLIST},
    {"Resent-Sender", 10, FLDTYPE_ADDR},
    {"Resent-From", 11, FLDTYPE_ADDR},
    {"Resent-Date", 12, FLDTYPE_TEXT},
    {"Resent-To", 13, FLDTYPE_ADDRLIST},
    {"Resent-Cc", 14, FLDTYPE_ADDRLIST},
    {"Bcc", 15, FLDTYPE_ADDRLIST},
    {"Resent-Bcc", 16, FLDTYPE_ADDRLIST},
    {"Message-Id", 17, FLDTYPE_TEXT},
    {"Resent-Message-Id", 18, FLDTYPE_TEXT},
    {"In-Reply-To", 19, FLDTYPE_TEXT},
    {"References", 20, FLDTYPE_TEXT},
    {"Keywords", 21, FLDTYPE_TEXT},
    {"Comment", 22, FLDTYPE_TEXT},
    {"Encrypted", 23, FLDTYPE_TEXT},
    {"Apparently-To", 24, FLDTYPE_ADDRLIST},
    {"Apparently-From", 25, FLDTYPE_ADDR},
    {"Expires", 26, FLDTYPE_TEXT},
    {"Mail-Reply-To", 27, FLDTYPE_ADDRLIST},
    {"Mail-Followup-To", 28, FLDTYPE_ADDRLIST},
    {"Mime-Version", 31, FLDTYPE_TEXT},
    {"Content-Type", 32, FLDTYPE_MULTITEXT},
    {"Supersedes", 29, FLDTYPE_TEXT},
    {"Precedence", 30, FLDTYPE_TEXT},
    {"X-Envelope-From", 33, FLDTYPE_ADDR},
    {"X-Envelope-To", 34, FLDTYPE_ADDRLIST},
    {"X-ZOLRecTime", 35, FLDTYPE_TEXT},
    {"X-ZOLCtrl", 36, FLDTYPE_TEXT},
    {"X-ZOLId", 37, FLDTYPE_MULTITEXT},
    {"X-ZOLOnTour", 39, FLDTYPE_MULTITEXT},
    {"X-ZOLLocalGen", 38, FLDTYPE_TEXT},
    {"X-ZOLRelayed", 40, FLDTYPE_TEXT},
    {"X-ZOLAntiSpam", 41, FLDTYPE_TEXT},
    {"X-ZOLExpurgate", 44, FLDTYPE_TEXT},
    {"X-ZOLLocalAssing", 42, FLDTYPE_TEXT},
    {"X-ZOLLimit", 43, FLDTYPE_TEXT},
    {"X-Priority", 45, FLDTYPE_TEXT},
    {"X-AntiVir4Zol", 46, FLDTYPE_MULTITEXT},
    {"Content-Transfer-Encoding", 47, FLDTYPE_TEXT},
    {"Content-Disposition", 48, FLDTYPE_TEXT},
    {"Content-Location", 49, FLDTYPE_TEXT},
    {"X-MessageClass", 50, FLDTYPE_TEXT},
    {"X-HasMapiAttachments", 51, FLDTYPE_TEXT},
    {"X-MessageGuid", 52, FLDTYPE_TEXT},
    {"Other:", 53, FLDTYPE_MULTITEXT},
    {nullptr, 54, 0},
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
    const CatalogueRow *row = catalogue;
    for (; row->name; ++row)
        if (strcasecmp(row->name, name) == 0) return row->number;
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
