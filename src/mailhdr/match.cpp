// Field values and matching: parsed values made on demand from the value
// lines, shell-pattern matching of text fields, address matching of address
// fields.  A value that cannot be joined or parsed simply does not match.
#define MV_MODULE "mailhdr"

#include <strings.h>

#include "common/slab.h"
#include "mailhdr/header_store.h"

namespace {

constexpr int kSameAddress = 2; // mailaddr_match's result for equal addresses

bool is_address_type(int type) {
    return type == FLDTYPE_ADDR || type == FLDTYPE_ADDRLIST;
}

int parse_address_value(mailhdr_fld *entry) {
    auto joined = MV_HOLD(char, stringlist_join(entry->lines, ","));
    if (!joined || joined.get()[0] == '\0') return -1;
    entry->parsed = mailaddr_parse(joined.get());
    return entry->parsed ? 0 : -1;
}

bool text_matches(mailhdr_fld *entry, const char *pattern) {
    mailhdr_parse_fld(entry);
    return entry->parsed && shcasematch(static_cast<const char *>(entry->parsed), pattern);
}

// Multi-occurrence text fields: any later entry of the chain may match;
// outside the catalogue only the entries bearing the first one's name.
int multitext_match(mailhdr_fld *first, const char *pattern) {
    bool other = first->number == MAILHDR_FLD_OTHER;
    for (mailhdr_fld *entry = first; entry; entry = entry->next) {
        if (other && strcasecmp(entry->name, first->name) != 0) continue;
        if (text_matches(entry, pattern)) return 1;
    }
    return 0;
}

bool entry_holds_address(mailhdr_fld *entry, mailaddr *wanted) {
    mailhdr_parse_fld(entry);
    for (auto *address = static_cast<mailaddr *>(entry->parsed); address; address = address->next)
        if (mailaddr_match(address, wanted) == kSameAddress) return true;
    return false;
}

int address_match(mailhdr_fld *first, const char *pattern, bool whole_chain) {
    mailaddr *wanted = mailaddr_parse(pattern);
    if (!wanted) return 0;
    int result = 0;
    for (mailhdr_fld *entry = first; entry && !result; entry = whole_chain ? entry->next : nullptr)
        result = entry_holds_address(entry, wanted) ? 1 : 0;
    mailaddr_free(&wanted);
    return result;
}

} // namespace

int mailhdr_fld_match(mailhdr_fld *entry, const char *pattern) {
    if (entry->number < 0 || entry->number >= MAILHDR_NFIELDS) return 0;
    switch (mailhdr_fld_type(entry->number)) {
    case FLDTYPE_TEXT:
        if (mailhdr_parse_fld(entry) < 0) return 0;
        return shcasematch(static_cast<const char *>(entry->parsed), pattern);
    case FLDTYPE_MULTITEXT:
        return multitext_match(entry, pattern);
    case FLDTYPE_ADDR:
        return address_match(entry, pattern, false);
    case FLDTYPE_ADDRLIST:
        return address_match(entry, pattern, true);
    default:
        return 0;
    }
}

extern "C" {

int mailhdr_parse_fld(mailhdr_fld *entry) noexcept {
    if (entry->number < 0 || entry->number >= MAILHDR_NFIELDS) return -1;
    if (entry->parsed) return 0;
    int type = mailhdr_fld_type(entry->number);
    if (is_address_type(type)) return parse_address_value(entry);
    if (type != FLDTYPE_TEXT && type != FLDTYPE_MULTITEXT) return -1;
    entry->parsed = stringlist_join(entry->lines, "");
    return entry->parsed ? 0 : -1;
}

int mailhdr_fldnumber_match(mailhdr *header, unsigned number, const char *pattern) noexcept {
    if (number >= MAILHDR_FLD_OTHER || !header->chains[number]) return 0;
    return mailhdr_fld_match(header->chains[number], pattern);
}

int mailhdr_fldname_match(mailhdr *header, const char *name, const char *pattern) noexcept {
    mailhdr_fld *entry = mailhdr_nameget(header, name);
    return entry ? mailhdr_fld_match(entry, pattern) : 0;
}

} // extern "C"
