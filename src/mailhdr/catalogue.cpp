// The field catalogue: the 53 header fields the store knows by name, their
// field numbers and types, and the process-wide tables filled from it.
#include <cstring>
#include <strings.h>

#include "mailhdr/header_store.h"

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
    {"Return-Path", FLD_RETURN_PATH, FLDTYPE_TEXT, sizeof "Return-Path" - 1},
    {"Received", FLD_RECEIVED, FLDTYPE_MULTITEXT, sizeof "Received" - 1},
    {"Date", FLD_DATE, FLDTYPE_TEXT, sizeof "Date" - 1},
    {"From", FLD_FROM, FLDTYPE_ADDR, sizeof "From" - 1},
    {"Subject", FLD_SUBJECT, FLDTYPE_TEXT, sizeof "Subject" - 1},
    {"Sender", FLD_SENDER, FLDTYPE_ADDR, sizeof "Sender" - 1},
    {"To", FLD_TO, FLDTYPE_ADDRLIST, sizeof "To" - 1},
    {"Cc", FLD_CC, FLDTYPE_ADDRLIST, sizeof "Cc" - 1},
    {"Reply-To", FLD_REPLY_TO, FLDTYPE_ADDRLIST, sizeof "Reply-To" - 1},
    {"Resent-Reply-To", FLD_RESENT_REPLY_TO, FLDTYPE_ADDRLIST, sizeof "Resent-Reply-To" - 1},
    {"Resent-Sender", FLD_RESENT_SENDER, FLDTYPE_ADDR, sizeof "Resent-Sender" - 1},
    {"Resent-From", FLD_RESENT_FROM, FLDTYPE_ADDR, sizeof "Resent-From" - 1},
    {"Resent-Date", FLD_RESENT_DATE, FLDTYPE_TEXT, sizeof "Resent-Date" - 1},
    {"Resent-To", FLD_RESENT_TO, FLDTYPE_ADDRLIST, sizeof "Resent-To" - 1},
    {"Resent-Cc", FLD_RESENT_CC, FLDTYPE_ADDRLIST, sizeof "Resent-Cc" - 1},
    {"Bcc", FLD_BCC, FLDTYPE_ADDRLIST, sizeof "Bcc" - 1},
    {"Resent-Bcc", FLD_RESENT_BCC, FLDTYPE_ADDRLIST, sizeof "Resent-Bcc" - 1},
    {"Message-Id", FLD_MESSAGE_ID, FLDTYPE_TEXT, sizeof "Message-Id" - 1},
    {"Resent-Message-Id", FLD_RESENT_MESSAGE_ID, FLDTYPE_TEXT, sizeof "Resent-Message-Id" - 1},
    {"In-Reply-To", FLD_IN_REPLY_TO, FLDTYPE_TEXT, sizeof "In-Reply-To" - 1},
    {"References", FLD_REFERENCES, FLDTYPE_TEXT, sizeof "References" - 1},
    {"Keywords", FLD_KEYWORDS, FLDTYPE_TEXT, sizeof "Keywords" - 1},
    {"Comment", FLD_COMMENT, FLDTYPE_TEXT, sizeof "Comment" - 1},
    {"Encrypted", FLD_ENCRYPTED, FLDTYPE_TEXT, sizeof "Encrypted" - 1},
    {"Apparently-To", FLD_APPARENTLY_TO, FLDTYPE_ADDRLIST, sizeof "Apparently-To" - 1},
    {"Apparently-From", FLD_APPARENTLY_FROM, FLDTYPE_ADDR, sizeof "Apparently-From" - 1},
    {"Expires", FLD_EXPIRES, FLDTYPE_TEXT, sizeof "Expires" - 1},
    {"Mail-Reply-To", FLD_MAIL_REPLY_TO, FLDTYPE_ADDRLIST, sizeof "Mail-Reply-To" - 1},
    {"Mail-Followup-To", FLD_MAIL_FOLLOWUP_TO, FLDTYPE_ADDRLIST, sizeof "Mail-Followup-To" - 1},
    {"Mime-Version", FLD_MIME_VERSION, FLDTYPE_TEXT, sizeof "Mime-Version" - 1},
    {"Content-Type", FLD_CONTENT_TYPE, FLDTYPE_MULTITEXT, sizeof "Content-Type" - 1},
    {"Supersedes", FLD_SUPERSEDES, FLDTYPE_TEXT, sizeof "Supersedes" - 1},
    {"Precedence", FLD_PRECEDENCE, FLDTYPE_TEXT, sizeof "Precedence" - 1},
    {"X-Envelope-From", FLD_X_ENVELOPE_FROM, FLDTYPE_ADDR, sizeof "X-Envelope-From" - 1},
    {"X-Envelope-To", FLD_X_ENVELOPE_TO, FLDTYPE_ADDRLIST, sizeof "X-Envelope-To" - 1},
    {"X-ZOLRecTime", FLD_X_ZOLRECTIME, FLDTYPE_TEXT, sizeof "X-ZOLRecTime" - 1},
    {"X-ZOLCtrl", FLD_X_ZOLCTRL, FLDTYPE_TEXT, sizeof "X-ZOLCtrl" - 1},
    {"X-ZOLId", FLD_X_ZOLID, FLDTYPE_MULTITEXT, sizeof "X-ZOLId" - 1},
    {"X-ZOLOnTour", FLD_X_ZOLONTOUR, FLDTYPE_MULTITEXT, sizeof "X-ZOLOnTour" - 1},
    {"X-ZOLLocalGen", FLD_X_ZOLLOCALGEN, FLDTYPE_TEXT, sizeof "X-ZOLLocalGen" - 1},
    {"X-ZOLRelayed", FLD_X_ZOLRELAYED, FLDTYPE_TEXT, sizeof "X-ZOLRelayed" - 1},
    {"X-ZOLAntiSpam", FLD_X_ZOLANTISPAM, FLDTYPE_TEXT, sizeof "X-ZOLAntiSpam" - 1},
    {"X-ZOLExpurgate", FLD_X_ZOLEXPURGATE, FLDTYPE_TEXT, sizeof "X-ZOLExpurgate" - 1},
    {"X-ZOLLocalAssing", FLD_X_ZOLLOCALASSING, FLDTYPE_TEXT, sizeof "X-ZOLLocalAssing" - 1},
    {"X-ZOLLimit", FLD_X_ZOLLIMIT, FLDTYPE_TEXT, sizeof "X-ZOLLimit" - 1},
    {"X-Priority", FLD_X_PRIORITY, FLDTYPE_TEXT, sizeof "X-Priority" - 1},
    {"X-AntiVir4Zol", FLD_X_ANTIVIR4ZOL, FLDTYPE_MULTITEXT, sizeof "X-AntiVir4Zol" - 1},
    {"Content-Transfer-Encoding", FLD_CONTENT_TRANSFER_ENCODING, FLDTYPE_TEXT,
     sizeof "Content-Transfer-Encoding" - 1},
    {"Content-Disposition", FLD_CONTENT_DISPOSITION, FLDTYPE_TEXT,
     sizeof "Content-Disposition" - 1},
    {"Content-Location", FLD_CONTENT_LOCATION, FLDTYPE_TEXT, sizeof "Content-Location" - 1},
    {"X-MessageClass", FLD_X_MESSAGECLASS, FLDTYPE_TEXT, sizeof "X-MessageClass" - 1},
    {"X-HasMapiAttachments", FLD_X_HASMAPIATTACHMENTS, FLDTYPE_TEXT,
     sizeof "X-HasMapiAttachments" - 1},
    {"X-MessageGuid", FLD_X_MESSAGEGUID, FLDTYPE_TEXT, sizeof "X-MessageGuid" - 1},
    {"Other:", FLD_OTHER, FLDTYPE_MULTITEXT, sizeof "Other:" - 1},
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

// The header line prefix that the in-string lookup considers, and its NUL.
constexpr size_t kLineNameBuffer = MAILHDR_NAME_PREFIX_LIMIT + 1;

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
