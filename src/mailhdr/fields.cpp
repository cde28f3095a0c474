// Header objects and field entries: creating, releasing, copying, reading,
// setting, deleting and visiting fields.
//
// Neither the exported header object nor the entry has a tail reference, so
// appending would walk a chain or a line list every time, which makes a
// hostile header of many lines cost quadratic time.  Both records are
// therefore allocated inside larger private records that keep the last known
// tail after the exported members.  A cached tail is only a starting point:
// appending walks on from it to the real end, and every operation that
// removes entries or replaces value lines forgets it.
#define MV_MODULE "mailhdr"

#include <cstring>
#include <strings.h>

#include "common/slab.h"
#include "mailhdr/header_store.h"

namespace {

struct Entry {
    mailhdr_fld pub;        // must stay first: entries are handed out as mailhdr_fld
    stringlist *lines_tail; // last known node of pub.lines, or null
};

struct Header {
    mailhdr pub; // must stay first: header objects are handed out as mailhdr
    mailhdr_fld *chain_tails[MAILHDR_NFIELDS]; // last known entry of each chain
    // A bit for every chain an entry was ever linked into (bit n for chain
    // n): a chain without its bit is empty, so a visit skips it without
    // looking.  Bits stay when chains empty, since callers may unlink
    // entries themselves.
    uint64_t linked_chains;
};
static_assert(MAILHDR_NFIELDS <= 64);

Entry *entry_of(mailhdr_fld *entry) {
    return reinterpret_cast<Entry *>(entry);
}
Header *header_of(mailhdr *header) {
    return reinterpret_cast<Header *>(header);
}

void forget_chain_tails(mailhdr *header) {
    std::memset(header_of(header)->chain_tails, 0, sizeof header_of(header)->chain_tails);
}

} // namespace

void mailhdr_fld_discard_parsed(mailhdr_fld *entry) {
    if (!entry->parsed) return;
    int type = mailhdr_fld_type(entry->number);
    if (type == FLDTYPE_ADDR || type == FLDTYPE_ADDRLIST) {
        auto *list = static_cast<mailaddr *>(entry->parsed);
        mailaddr_free(&list);
    } else {
        MV_FREE(entry->parsed);
    }
    entry->parsed = nullptr;
}

namespace {

// Unlinks and releases every entry of a chain that the predicate selects;
// the current field is cleared when it goes.
template <class Select> void remove_entries(mailhdr *header, int number, Select select) {
    mailhdr_fld **link = &header->chains[number];
    while (mailhdr_fld *entry = *link) {
        if (!select(entry)) {
            link = &entry->next;
            continue;
        }
        *link = entry->next;
        if (header->current == entry) header->current = nullptr;
        mailhdr_fld_destroy(entry);
    }
    header_of(header)->chain_tails[number] = nullptr;
}

mailhdr_fld *find_other_by_name(mailhdr *header, const char *name) {
    for (mailhdr_fld *entry = header->chains[MAILHDR_FLD_OTHER]; entry; entry = entry->next)
        if (strcasecmp(entry->name, name) == 0) return entry;
    return nullptr;
}

// Copies one entry of the source; null when memory runs out.
mailhdr_fld *copy_entry(const mailhdr_fld *source) {
    mailhdr_fld *copy = mailhdr_fld_create(source->name, source->number);
    if (!copy) return nullptr;
    if (source->lines) {
        copy->lines = stringlist_copy(source->lines);
        if (!copy->lines) {
            mailhdr_fld_destroy(copy);
            return nullptr;
        }
    }
    return copy;
}

// Shared tail of set_value and set_string: the entry that receives the new
// value, or null (number outside the catalogue or exhausted memory).
mailhdr_fld *entry_to_set(mailhdr *header, unsigned number) {
    if (number >= MAILHDR_FLD_OTHER) return nullptr;
    return mailhdr_fld_obtain(header, static_cast<int>(number));
}

} // namespace

mailhdr_fld *mailhdr_fld_create(const char *name, int number) {
    auto *entry = static_cast<Entry *>(MV_CALLOC(1, sizeof(Entry)));
    if (!entry) return nullptr;
    entry->pub.number = number;
    entry->pub.name = MV_STRDUP(name ? name : mailhdr_tables::field_names[number]);
    if (!entry->pub.name) {
        MV_FREE(entry);
        return nullptr;
    }
    return &entry->pub;
}

void mailhdr_fld_destroy(mailhdr_fld *entry) {
    MV_FREE(entry->name);
    stringlist_free(&entry->lines);
    mailhdr_fld_discard_parsed(entry);
    MV_FREE(entry_of(entry));
}

void mailhdr_fld_link(mailhdr *header, mailhdr_fld *entry) {
    mailhdr_fld **tail_cache = &header_of(header)->chain_tails[entry->number];
    mailhdr_fld *tail = *tail_cache ? *tail_cache : header->chains[entry->number];
    if (!tail) {
        header->chains[entry->number] = entry;
        header_of(header)->linked_chains |= uint64_t{1} << entry->number;
    } else {
        while (tail->next) tail = tail->next;
        tail->next = entry;
    }
    *tail_cache = entry;
}

mailhdr_fld *mailhdr_fld_obtain(mailhdr *header, int number) {
    mailhdr_fld *first = header->chains[number];
    int type = mailhdr_fld_type(number);
    bool single = type == FLDTYPE_TEXT || type == FLDTYPE_ADDR;
    if (single && first) {
        if (type == FLDTYPE_ADDR) mailhdr_fld_replace_lines(first, nullptr);
        return first;
    }
    mailhdr_fld *entry = mailhdr_fld_create(nullptr, number);
    if (entry) mailhdr_fld_link(header, entry);
    return entry;
}

int mailhdr_fld_append_line(mailhdr_fld *entry, const char *text) {
    stringlist *node = nullptr;
    if (stringlist_append_string(&node, text) < 0) return -1;
    Entry *e = entry_of(entry);
    if (!entry->lines) {
        entry->lines = node;
    } else {
        stringlist *tail = e->lines_tail ? e->lines_tail : entry->lines;
        while (tail->next) tail = tail->next;
        tail->next = node;
    }
    e->lines_tail = node;
    mailhdr_fld_discard_parsed(entry);
    return 0;
}

void mailhdr_fld_replace_lines(mailhdr_fld *entry, stringlist *lines) {
    stringlist_free(&entry->lines);
    entry->lines = lines;
    entry_of(entry)->lines_tail = nullptr;
    mailhdr_fld_discard_parsed(entry);
}

int mailhdr_fld_visit(mailhdr *header, void *context,
                      int (*callback)(void *context, mailhdr_fld *entry)) {
    int sum = 0;
    for (uint64_t chains = header_of(header)->linked_chains; chains; chains &= chains - 1) {
        int number = __builtin_ctzll(chains);
        for (mailhdr_fld *entry = header->chains[number], *next; entry; entry = next) {
            next = entry->next;
            if (!callback) continue;
            int result = callback(context, entry);
            if (result < 0) return result;
            sum += result;
        }
    }
    return sum;
}

extern "C" {

mailhdr *mailhdr_alloc(void) noexcept {
    auto *header = static_cast<Header *>(MV_CALLOC(1, sizeof(Header)));
    return header ? &header->pub : nullptr;
}

void mailhdr_free(mailhdr *header) noexcept {
    for (mailhdr_fld *&chain : header->chains) {
        while (mailhdr_fld *entry = chain) {
            chain = entry->next;
            mailhdr_fld_destroy(entry);
        }
    }
    MV_FREE(header_of(header));
}

mailhdr *mailhdr_copy(mailhdr *header) noexcept {
    mailhdr *copy = mailhdr_alloc();
    if (!copy) return nullptr;
    for (const mailhdr_fld *chain : header->chains) {
        for (const mailhdr_fld *source = chain; source; source = source->next) {
            mailhdr_fld *entry = copy_entry(source);
            if (!entry) {
                mailhdr_free(copy);
                return nullptr;
            }
            mailhdr_fld_link(copy, entry);
        }
    }
    return copy;
}

mailhdr_fld *mailhdr_get(mailhdr *header, int number) noexcept {
    return header->chains[number];
}

mailhdr_fld *mailhdr_nameget(mailhdr *header, const char *name) noexcept {
    int number = mailhdr_getfldnumber(name);
    if (number != MAILHDR_FLD_OTHER) return header->chains[number];
    return find_other_by_name(header, name);
}

stringlist *mailhdr_get_value(mailhdr *header, unsigned number) noexcept {
    if (number >= MAILHDR_FLD_OTHER || !header->chains[number]) return nullptr;
    return header->chains[number]->lines;
}

stringlist *mailhdr_nameget_value(mailhdr *header, const char *name) noexcept {
    mailhdr_fld *entry = mailhdr_nameget(header, name);
    return entry ? entry->lines : nullptr;
}

int mailhdr_set_value(mailhdr *header, unsigned number, stringlist *lines) noexcept {
    mailhdr_fld *entry = entry_to_set(header, number);
    if (!entry) return -1;
    stringlist *copy = stringlist_copy(lines);
    if (lines && !copy) return -1;
    mailhdr_fld_replace_lines(entry, copy);
    return 0;
}

int mailhdr_set_string(mailhdr *header, unsigned number, const char *text) noexcept {
    mailhdr_fld *entry = entry_to_set(header, number);
    if (!entry) return -1;
    stringlist *line = nullptr;
    if (stringlist_append_string(&line, text) < 0) return -1;
    mailhdr_fld_replace_lines(entry, line);
    return 0;
}

int mailhdr_delete(mailhdr *header, int number) noexcept {
    remove_entries(header, number, [](mailhdr_fld *) { return true; });
    return 0;
}

int mailhdr_namedelete(mailhdr *header, const char *name) noexcept {
    int number = mailhdr_getfldnumber(name);
    if (number != MAILHDR_FLD_OTHER) return mailhdr_delete(header, number);
    remove_entries(header, MAILHDR_FLD_OTHER,
                   [name](mailhdr_fld *entry) { return strcasecmp(entry->name, name) == 0; });
    return 0;
}

int mailhdr_mapflds(mailhdr *header, void *context,
                    int (*callback)(void *context, mailhdr_fld *entry)) noexcept {
    // The callback may unlink and release the entry it is given: no cached
    // tail survives, and the link that led to the entry tells whether it is
    // still there.  An entry that is gone is never looked at again.
    forget_chain_tails(header);
    if (!callback) return 0;
    int sum = 0;
    for (mailhdr_fld *&chain : header->chains) {
        mailhdr_fld **link = &chain;
        while (mailhdr_fld *entry = *link) {
            int result = callback(context, entry);
            if (*link == entry) {
                entry_of(entry)->lines_tail = nullptr;
                link = &entry->next;
            } else if (header->current == entry) {
                header->current = nullptr;
            }
            if (result < 0) return result;
            sum += result;
        }
    }
    return sum;
}

} // extern "C"
