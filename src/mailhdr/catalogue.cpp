// The field catalogue: the 53 header fields the store knows by name, their
// field numbers and types, and the process-wide tables filled from it.
#include <cstring>
#include <strings.h>

#include "common/ctype.h"
#include "mailhdr/header_store.h"

namespace {

struct CatalogueRow {
    const char *name;
    int number;
    int type;
    size_t length; // of name
};

template <size_t N> constexpr CatalogueRow row(const char (&name)[N], int number, int type) {
    return {name, number, type, mv::literal_length(name)};
}

// Lookups by name walk the rows in this order (names differ even without
// regard to case, so the first equal row is the only one).  Field numbers are not row
// positions everywhere (rows 29-32, 38-39 and 42-44 differ).
constexpr CatalogueRow catalogue[] = {
    row("Return-Path", FLD_RETURN_PATH, FLDTYPE_TEXT),
    row("Received", FLD_RECEIVED, FLDTYPE_MULTITEXT),
    row("Date", FLD_DATE, FLDTYPE_TEXT),
    row("From", FLD_FROM, FLDTYPE_ADDR),
    row("Subject", FLD_SUBJECT, FLDTYPE_TEXT),
    row("Sender", FLD_SENDER, FLDTYPE_ADDR),
    row("To", FLD_TO, FLDTYPE_ADDRLIST),
    row("Cc", FLD_CC, FLDTYPE_ADDRLIST),
    row("Reply-To", FLD_REPLY_TO, FLDTYPE_ADDRLIST),
    row("Resent-Reply-To", FLD_RESENT_REPLY_TO, FLDTYPE_ADDRLIST),
    row("Resent-Sender", FLD_RESENT_SENDER, FLDTYPE_ADDR),
    row("Resent-From", FLD_RESENT_FROM, FLDTYPE_ADDR),
    row("Resent-Date", FLD_RESENT_DATE, FLDTYPE_TEXT),
    row("Resent-To", FLD_RESENT_TO, FLDTYPE_ADDRLIST),
    row("Resent-Cc", FLD_RESENT_CC, FLDTYPE_ADDRLIST),
    row("Bcc", FLD_BCC, FLDTYPE_ADDRLIST),
    row("Resent-Bcc", FLD_RESENT_BCC, FLDTYPE_ADDRLIST),
    row("Message-Id", FLD_MESSAGE_ID, FLDTYPE_TEXT),
    row("Resent-Message-Id", FLD_RESENT_MESSAGE_ID, FLDTYPE_TEXT),
    row("In-Reply-To", FLD_IN_REPLY_TO, FLDTYPE_TEXT),
    row("References", FLD_REFERENCES, FLDTYPE_TEXT),
    row("Keywords", FLD_KEYWORDS, FLDTYPE_TEXT),
    row("Comment", FLD_COMMENT, FLDTYPE_TEXT),
    row("Encrypted", FLD_ENCRYPTED, FLDTYPE_TEXT),
    row("Apparently-To", FLD_APPARENTLY_TO, FLDTYPE_ADDRLIST),
    row("Apparently-From", FLD_APPARENTLY_FROM, FLDTYPE_ADDR),
    row("Expires", FLD_EXPIRES, FLDTYPE_TEXT),
    row("Mail-Reply-To", FLD_MAIL_REPLY_TO, FLDTYPE_ADDRLIST),
    row("Mail-Followup-To", FLD_MAIL_FOLLOWUP_TO, FLDTYPE_ADDRLIST),
    row("Mime-Version", FLD_MIME_VERSION, FLDTYPE_TEXT),
    row("Content-Type", FLD_CONTENT_TYPE, FLDTYPE_MULTITEXT),
    row("Supersedes", FLD_SUPERSEDES, FLDTYPE_TEXT),
    row("Precedence", FLD_PRECEDENCE, FLDTYPE_TEXT),
    row("X-Envelope-From", FLD_X_ENVELOPE_FROM, FLDTYPE_ADDR),
    row("X-Envelope-To", FLD_X_ENVELOPE_TO, FLDTYPE_ADDRLIST),
    row("X-ZOLRecTime", FLD_X_ZOLRECTIME, FLDTYPE_TEXT),
    row("X-ZOLCtrl", FLD_X_ZOLCTRL, FLDTYPE_TEXT),
    row("X-ZOLId", FLD_X_ZOLID, FLDTYPE_MULTITEXT),
    row("X-ZOLOnTour", FLD_X_ZOLONTOUR, FLDTYPE_MULTITEXT),
    row("X-ZOLLocalGen", FLD_X_ZOLLOCALGEN, FLDTYPE_TEXT),
    row("X-ZOLRelayed", FLD_X_ZOLRELAYED, FLDTYPE_TEXT),
    row("X-ZOLAntiSpam", FLD_X_ZOLANTISPAM, FLDTYPE_TEXT),
    row("X-ZOLExpurgate", FLD_X_ZOLEXPURGATE, FLDTYPE_TEXT),
    row("X-ZOLLocalAssing", FLD_X_ZOLLOCALASSING, FLDTYPE_TEXT),
    row("X-ZOLLimit", FLD_X_ZOLLIMIT, FLDTYPE_TEXT),
    row("X-Priority", FLD_X_PRIORITY, FLDTYPE_TEXT),
    row("X-AntiVir4Zol", FLD_X_ANTIVIR4ZOL, FLDTYPE_MULTITEXT),
    row("Content-Transfer-Encoding", FLD_CONTENT_TRANSFER_ENCODING, FLDTYPE_TEXT),
    row("Content-Disposition", FLD_CONTENT_DISPOSITION, FLDTYPE_TEXT),
    row("Content-Location", FLD_CONTENT_LOCATION, FLDTYPE_TEXT),
    row("X-MessageClass", FLD_X_MESSAGECLASS, FLDTYPE_TEXT),
    row("X-HasMapiAttachments", FLD_X_HASMAPIATTACHMENTS, FLDTYPE_TEXT),
    row("X-MessageGuid", FLD_X_MESSAGEGUID, FLDTYPE_TEXT),
    row("Other:", FLD_OTHER, FLDTYPE_MULTITEXT),
    {nullptr, 54, 0, 0},
};

// The loops that stop at a null name rely on the closing row, while the number check below walks
// exactly MAILHDR_NFIELDS rows and must not reach it.
static_assert(sizeof catalogue / sizeof catalogue[0] == MAILHDR_NFIELDS + 1,
              "54 named rows and the closing row");
// Pins one exchanged pair: Mime-Version stands in row 29 but has number 31, Supersedes stands in
// row 31 but has number 29. Code that used a row position as a field number would mix them up.
static_assert(catalogue[29].number == 31 && catalogue[31].number == 29);
static_assert(catalogue[53].number == MAILHDR_FLD_OTHER && catalogue[54].name == nullptr);

// The catalogue holds every number 0 to 53 exactly once.
constexpr bool numbers_are_a_permutation() {
    // One flag per field number. A number outside the range is refused before it can index this
    // array.
    bool seen[MAILHDR_NFIELDS] = {};
    for (int row = 0; row < MAILHDR_NFIELDS; ++row) {
        int n = catalogue[row].number;
        if (n < 0 || n >= MAILHDR_NFIELDS || seen[n]) return false;
        seen[n] = true;
    }
    // 54 rows with 54 different numbers, all within 0 to 53, leave no number out, so mailhdr_init
    // fills every slot of both tables.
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
static_assert(kLongestName == mv::literal_length("Content-Transfer-Encoding"));

// The header line prefix that the in-string lookup considers, and its NUL.
constexpr size_t kLineNameBuffer = MAILHDR_NAME_PREFIX_LIMIT + 1;

// Negative until a handle has been obtained, which is how mailhdr_init knows whether to ask for
// one.
int debug_handle = -1;

} // namespace

namespace mailhdr_tables {
// Both tables are indexed by field number, not by catalogue row, and hold null and 0 until
// mailhdr_init has run.
const char *field_names[MAILHDR_NFIELDS];
int field_types[MAILHDR_NFIELDS];
} // namespace mailhdr_tables

extern "C" {

// Fills both tables from the catalogue. A repeated call writes the same values again and asks for
// a debug handle only if none is held yet. The result is 0 in every case.
int mailhdr_init(void) noexcept {
    for (const CatalogueRow *row = catalogue; row->name && row->number <= MAILHDR_FLD_OTHER;
         ++row) {
        // Stores by the row's number, so Mime-Version from row 29 lands in slot 31.
        mailhdr_tables::field_types[row->number] = row->type;
        mailhdr_tables::field_names[row->number] = row->name;
    }
    if (debug_handle < 0) debug_handle = debug_gethandle("mailhdr");
    return 0;
}

// Nothing to release: the tables point to string literals, and the debug handle stays held for a
// later mailhdr_init.
void mailhdr_exit(void) noexcept {}

// The parameter is unsigned, so a negative argument becomes a huge number and one comparison
// rejects both ends of the range. The result is also 0 for every number before mailhdr_init.
int mailhdr_getfldtype(unsigned number) noexcept {
    return number < MAILHDR_NFIELDS ? mailhdr_tables::field_types[number] : 0;
}

// Finds a field number by name, ignoring ASCII case; a name outside the catalogue gives
// MAILHDR_FLD_OTHER. The name must not be null and must be the bare name: "Subject:" has 8 bytes
// and does not equal the 7 of "Subject". The scan stops after 26 bytes, and that length fits no
// row, so an overlong name is rejected without a string comparison.
int mailhdr_getfldnumber(const char *name) noexcept {
    // Names of other lengths cannot be equal: compare lengths first, which
    // spares most string comparisons for fields outside the catalogue.
    size_t length = strnlen(name, kLongestName + 1);
    for (const CatalogueRow *row = catalogue; row->name; ++row)
        if (row->length == length && strcasecmp(row->name, name) == 0) return row->number;
    return MAILHDR_FLD_OTHER;
}

// Takes a whole header line: "Subject: hello" is cut at its first colon and looked up as
// "Subject". Text without a colon is looked up as it stands. A blank before the colon stays part
// of the name, so "Subject : x" gives MAILHDR_FLD_OTHER.
int mailhdr_getfldnumber_in_string(const char *text) noexcept {
    if (!text) return MAILHDR_FLD_OTHER;
    char name[kLineNameBuffer];
    // At most 2047 bytes are taken, which leaves room for the NUL. A line cut here with no colon
    // so far is longer than any catalogue name and ends as MAILHDR_FLD_OTHER.
    size_t length = strnlen(text, sizeof name - 1);
    std::memcpy(name, text, length);
    name[length] = '\0';
    // The cut is made in the local copy, so the caller's text stays unchanged.
    if (char *colon = std::strchr(name, ':')) *colon = '\0';
    return mailhdr_getfldnumber(name);
}

// Searches the catalogue instead of reading field_names, so it also works before mailhdr_init.
// Negative numbers and those from 54 up give null, as the closing row ends the loop before its
// number is compared. The result is a string literal that the caller must not free; for
// MAILHDR_FLD_OTHER it is "Other:", colon included.
const char *mailhdr_getfldname(int number) noexcept {
    for (const CatalogueRow *row = catalogue; row->name; ++row)
        if (row->number == number) return row->name;
    return nullptr;
}

} // extern "C"
