// Fuzz target: the header store as a state machine.  The input is a program
// of operations (parse a line, set a value or a string, get, nameget,
// delete, namedelete, copy, visit with a callback that unlinks some of its
// entries and may end the visit, match, parse a field, stamp the receive
// time, decode the header, write and measure it, look names up), run against
// the library and against a plain model of chains, entries and the current
// field written here.  After every step the header equals the model, the
// current field is the model's, every parsed text is its entry's lines
// joined, and after the run no allocator block is left behind.
#include <strings.h>

#include "fuzz_support.h"
#include "mailhdr/header_store.h"
#include "mime/decoders.h"
#include "support/utf8_check.h"

namespace {

using fuzz::Entry;

// ---- the program ------------------------------------------------------------

struct Program {
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    // Reading past the end gives 0, so an operation that begins on the last byte still runs to its
    // end with zeros for its missing choices; done() is only asked between steps.
    uint8_t byte() { return at < size ? data[at++] : 0; }
    // Up to `longest` bytes of input as a text (NUL bytes left out).
    std::string text(size_t longest) {
        // The length byte gives 0 to `longest`: with longest 60, a byte of 62 gives 62 % 61 = 1.
        size_t n = byte() % (longest + 1);
        std::string out;
        // A NUL is skipped but still counted against n, so the text can be shorter than its length
        // byte says; it must hold no NUL because it is handed to the library as a C string.
        for (; n > 0 && at < size; --n, ++at)
            if (data[at] != '\0') out.push_back(static_cast<char>(data[at]));
        return out;
    }
    // A field name: mostly one of a few that exercise the rules, in both
    // cases, sometimes made of input bytes.
    std::string name() {
        // The pairs that differ only in case test lookups without regard to case, and the empty
        // name gives lines that begin with a colon. "Other:" brings its own colon: in a field line
        // the name then ends at the first colon, as "Other", and the second one begins the value.
        static const char *const names[] = {
            "Subject",      "SUBJECT",      "From",   "To",         "Cc",     "Received",
            "Date",         "X-A",          "x-a",    "X-B",        "Other:", "Reply-To",
            "Content-Type", "X-ZOLRecTime", "Sender", "Message-Id", ""};
        uint8_t choice = byte();
        // Of the 256 choice bytes the top 16 lead to a free name. The rest wrap around the 17
        // entries: 18 gives 18 % 17 = 1, "SUBJECT".
        if (choice < 0xF0) return names[choice % (sizeof names / sizeof names[0])];
        return text(24);
    }
    std::string line() {
        // Remainders 3 and 4 both reach the default, so two in five choices give a well-formed
        // field line. Case 0 is raw text that may lack a colon, and cases 1 and 2 are continuation
        // lines, which need a current field.
        switch (byte() % 5) {
        case 0:
            return text(60);
        case 1:
            return " " + text(40);
        case 2:
            return "\t" + text(40);
        default:
            return name() + ":" + (byte() % 2 ? " " : "") + text(60);
        }
    }
    // Field numbers up to 55: 53 and above are refused by the setters.
    unsigned number() { return byte() % 56; }
};

// ---- the model ----------------------------------------------------------------

struct ModelEntry {
    // Stays the same while entries before it are erased or its vector moves, which an index or a
    // pointer would not; the current field is therefore remembered by id.
    long id;
    Entry entry;
};

bool is_space(char c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// The type comes from the library's own table, so the model checks what is done with a type, not
// whether a field has the right one.
int type_of(int number) {
    return mailhdr_getfldtype(static_cast<unsigned>(number));
}

// Field number of a name: the catalogue name equal to it without regard to
// ASCII case, else 53.
int number_of(const std::string &name) {
    // Stops before 53: that number's own name is not compared, since 53 is the answer for a name
    // that the catalogue lacks.
    for (int n = 0; n < MAILHDR_FLD_OTHER; ++n)
        if (strcasecmp(mailhdr_getfldname(n), name.c_str()) == 0) return n;
    return MAILHDR_FLD_OTHER;
}

// The vectors stand for the library's linked chains, with the same numbers and the same order
// within a chain. Each operation that changes the header must be applied here too, or the
// comparison after the step fails.
struct Model {
    std::vector<ModelEntry> chains[MAILHDR_NFIELDS];
    long current = -1; // id of the current field, -1 for none
    long next_id = 0;

    // The reference points into the chain's vector and holds only until that chain grows or
    // shrinks, so callers use it at once.
    ModelEntry &add(int number, const std::string &name) {
        chains[number].push_back({next_id++, {number, name, {}}});
        return chains[number].back();
    }

    // The entry that a new occurrence of a catalogue field goes to.
    ModelEntry &obtain(int number) {
        // Text and address fields have at most one entry, which is reused with its old lines still
        // in it; the caller decides whether they go. Every other type gets a new entry at the end
        // of its chain.
        int type = type_of(number);
        bool single = type == FLDTYPE_TEXT || type == FLDTYPE_ADDR;
        if (single && !chains[number].empty()) return chains[number].front();
        return add(number, mailhdr_getfldname(number));
    }

    // Gives the result expected of mailhdr_parseline and makes the same change to the model. Both
    // refusals return before anything is altered, so a refused line leaves entries and current
    // field as they were.
    int parse(const std::string &line) {
        // An empty line is no continuation; it falls through to the colon search and gives -2. A
        // continuation is stored with its leading blanks.
        if (!line.empty() && is_space(line[0])) {
            ModelEntry *entry = find(current);
            // Ids start at 0, so a current of -1 finds nothing and the line is refused.
            if (!entry) return -1;
            entry->entry.lines.push_back(line);
            return 0;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) return -2;
        std::string name = line.substr(0, colon);
        int number = number_of(name);
        ModelEntry &entry = number == MAILHDR_FLD_OTHER ? add(number, name) : obtain(number);
        // A repeated address field replaces the earlier value, while a repeated text field adds to
        // it: "a" and then "b" leave only "b" for an address field, but the two lines "a" and "b"
        // for a text field.
        if (type_of(number) == FLDTYPE_ADDR && number != MAILHDR_FLD_OTHER)
            entry.entry.lines.clear();
        // For "To:  a" the colon is at 2, and value moves from 3 over two blanks to 5, leaving
        // "a". For "To:" it stays at the line's end, where substr gives an empty text, so the
        // entry still gets one, empty, line.
        size_t value = colon + 1;
        while (value < line.size() && is_space(line[value])) ++value;
        entry.entry.lines.push_back(line.substr(value));
        current = entry.id;
        return 0;
    }

    // Replaces the lines of a single-entry field but appends an entry for other types. The current
    // field does not move, so later continuation lines still go to the last parsed field. An empty
    // list leaves an entry without lines.
    int set(unsigned number, const std::vector<std::string> &lines) {
        if (number >= MAILHDR_FLD_OTHER) return -1;
        obtain(static_cast<int>(number)).entry.lines = lines;
        return 0;
    }

    template <class Select> void remove(int number, Select select) {
        std::vector<ModelEntry> &chain = chains[number];
        for (auto it = chain.begin(); it != chain.end();) {
            if (!select(it->entry)) {
                ++it;
                continue;
            }
            // Once the current entry is gone there is no current field, and a continuation line
            // that follows must be refused with -1.
            if (it->id == current) current = -1;
            it = chain.erase(it);
        }
    }
    void remove_chain(int number) {
        remove(number, [](const Entry &) { return true; });
    }
    void remove_name(const std::string &name) {
        int number = number_of(name);
        // A catalogue name empties its whole chain. Names outside the catalogue share chain 53, so
        // there only entries of that name go: deleting "X-A" also removes "x-a" but keeps "X-B".
        if (number != MAILHDR_FLD_OTHER) return remove_chain(number);
        remove(number,
               [&](const Entry &e) { return strcasecmp(e.name.c_str(), name.c_str()) == 0; });
    }

    // The first entry for a name, as (chain, index), or chain -1.
    std::pair<int, size_t> first_of_name(const std::string &name) const {
        int number = number_of(name);
        const std::vector<ModelEntry> &chain = chains[number];
        // For a catalogue field the first entry of the chain is the answer whatever its name; only
        // in chain 53 are names compared.
        for (size_t i = 0; i < chain.size(); ++i)
            if (number != MAILHDR_FLD_OTHER ||
                strcasecmp(chain[i].entry.name.c_str(), name.c_str()) == 0)
                return {number, i};
        return {-1, 0};
    }

    ModelEntry *find(long id) {
        for (auto &chain : chains)
            for (ModelEntry &e : chain)
                if (e.id == id) return &e;
        return nullptr;
    }

    std::vector<Entry> entries() const {
        std::vector<Entry> out;
        // Runs through the chains by ascending number, as fuzz::entries_of does, so the two lists
        // can be compared directly.
        for (const auto &chain : chains)
            for (const ModelEntry &e : chain) out.push_back(e.entry);
        return out;
    }
    size_t count() const {
        size_t n = 0;
        for (const auto &chain : chains) n += chain.size();
        return n;
    }
};

// ---- comparing header and model ---------------------------------------------

mailhdr_fld *entry_at(mailhdr *h, int number, size_t index) {
    mailhdr_fld *e = h->chains[number];
    for (; e && index > 0; --index) e = e->next;
    return e;
}

// The library's entry that stands where the model's entry of this id does.
mailhdr_fld *entry_of_id(mailhdr *h, const Model &model, long id) {
    // Translates an id into a position in the model and takes the library's entry at that
    // position. This is only meaningful when both hold the same entries in the same order.
    for (int n = 0; n < MAILHDR_NFIELDS; ++n)
        for (size_t i = 0; i < model.chains[n].size(); ++i)
            if (model.chains[n][i].id == id) return entry_at(h, n, i);
    return nullptr;
}

void check_parsed(mailhdr *h) {
    for (mailhdr_fld *chain : h->chains)
        for (mailhdr_fld *e = chain; e; e = e->next) {
            int type = type_of(e->number);
            // Only for the two text types is the parsed value a C string; address fields hold a
            // mailaddr there and must not be read as text.
            if (!e->parsed || (type != FLDTYPE_TEXT && type != FLDTYPE_MULTITEXT)) continue;
            // Catches a parsed value that was kept after its entry's lines had changed.
            FUZZ_CHECK(fuzz::joined(fuzz::lines_of(e->lines)) == static_cast<char *>(e->parsed),
                       "a parsed text is not its entry's lines joined");
        }
}

void check_equal(mailhdr *h, const Model &model) {
    // Must come before the check of the current field, which finds its entry by position and
    // relies on the chains being equal.
    FUZZ_CHECK(fuzz::entries_of(h) == model.entries(), "header differs from the model");
    if (model.current < 0)
        FUZZ_CHECK(h->current == nullptr, "current field where the model has none");
    else
        FUZZ_CHECK(h->current == entry_of_id(h, model, model.current),
                   "current field is not the model's");
    check_parsed(h);
}

// ---- operations ---------------------------------------------------------------

void parse_line(mailhdr *h, Model &model, Program &program) {
    std::string line = program.line();
    std::string copy = line;
    int result = mailhdr_parseline(h, copy.data());
    FUZZ_CHECK(copy == line, "mailhdr_parseline changed the caller's line");
    // The condition also advances the model: model.parse applies the line, and the macro evaluates
    // its condition exactly once. Removing the check would leave the model behind the header.
    FUZZ_CHECK(result == model.parse(line), "mailhdr_parseline result");
    if (result == -1)
        FUZZ_CHECK(std::strcmp(mailhdr_parse_errorstr(), "first line is a concatination line") == 0,
                   "parse error text of a continuation line");
    if (result == -2)
        FUZZ_CHECK(std::strcmp(mailhdr_parse_errorstr(), "no hdr fld found") == 0,
                   "parse error text of a line without a colon");
}

void set_value(mailhdr *h, Model &model, Program &program) {
    unsigned number = program.number();
    // Between 0 and 3 lines; with 0 the list stays null, which tests setting a field to no value.
    std::vector<std::string> lines(program.byte() % 4);
    stringlist *list = nullptr;
    for (std::string &line : lines) {
        line = program.text(40);
        FUZZ_CHECK(stringlist_append_string(&list, line.c_str()) >= 0, "stringlist_append_string");
    }
    FUZZ_CHECK(mailhdr_set_value(h, number, list) == model.set(number, lines),
               "mailhdr_set_value result");
    // The list still belongs to this function after the call: it is compared and then freed here,
    // so the header's lines must not depend on it.
    FUZZ_CHECK(fuzz::lines_of(list) == lines, "mailhdr_set_value changed the caller's lines");
    stringlist_free(&list);
}

void set_string(mailhdr *h, Model &model, Program &program) {
    unsigned number = program.number();
    std::string text = program.text(60);
    FUZZ_CHECK(mailhdr_set_string(h, number, text.c_str()) == model.set(number, {text}),
               "mailhdr_set_string result");
}

void get(mailhdr *h, const Model &model, Program &program) {
    unsigned number = program.number();
    // The upper numbers reach past the chains array, so mailhdr_get is only called for those that
    // have a chain.
    if (number < MAILHDR_NFIELDS)
        FUZZ_CHECK(mailhdr_get(h, static_cast<int>(number)) == h->chains[number], "mailhdr_get");
    stringlist *lines = mailhdr_get_value(h, number);
    // The range test comes first and keeps the model's array from being indexed out of bounds.
    // Number 53 must give null even when its chain has entries.
    if (number >= MAILHDR_FLD_OTHER || model.chains[number].empty())
        FUZZ_CHECK(lines == nullptr, "mailhdr_get_value of an absent field");
    else
        FUZZ_CHECK(lines == h->chains[number]->lines, "mailhdr_get_value is not the first entry's");
}

void nameget(mailhdr *h, const Model &model, Program &program) {
    std::string name = program.name();
    auto [number, index] = model.first_of_name(name);
    // Compares the entry's address, not just its content, so a second entry with equal name and
    // lines would not pass for the first.
    mailhdr_fld *expected = number < 0 ? nullptr : entry_at(h, number, index);
    FUZZ_CHECK(mailhdr_nameget(h, name.c_str()) == expected, "mailhdr_nameget");
    FUZZ_CHECK(mailhdr_nameget_value(h, name.c_str()) == (expected ? expected->lines : nullptr),
               "mailhdr_nameget_value");
}

void delete_chain(mailhdr *h, Model &model, Program &program) {
    // Includes 53, which removes all fields outside the catalogue at once. The result must be 0
    // for an empty chain too.
    int number = program.byte() % MAILHDR_NFIELDS;
    FUZZ_CHECK(mailhdr_delete(h, number) == 0, "mailhdr_delete result");
    model.remove_chain(number);
}

void delete_name(mailhdr *h, Model &model, Program &program) {
    std::string name = program.name();
    FUZZ_CHECK(mailhdr_namedelete(h, name.c_str()) == 0, "mailhdr_namedelete result");
    model.remove_name(name);
}

// A copy equals the model without parser state or parsed values; it may
// take the original's place.
void copy(mailhdr *&h, Model &model, Program &program) {
    mailhdr *copy = mailhdr_copy(h);
    FUZZ_CHECK(copy != nullptr, "mailhdr_copy failed without a memory limit");
    FUZZ_CHECK(copy->message_time == 0 && copy->current == nullptr, "copy keeps parser state");
    FUZZ_CHECK(fuzz::entries_of(copy) == model.entries(), "copy differs from the model");
    for (mailhdr_fld *chain : copy->chains)
        for (mailhdr_fld *e = chain; e; e = e->next)
            FUZZ_CHECK(e->parsed == nullptr, "copy keeps a parsed value");
    if (program.byte() % 2) {
        mailhdr_free(copy);
        return;
    }
    // The copy has the same entries in the same order, so the model's ids go on matching by
    // position; only the current field is lost. The steps that follow then test the copy as a full
    // header.
    mailhdr_free(h);
    h = copy;
    model.current = -1;
}

// The visit: the callback unlinks and releases, the way a caller may, the
// entries whose visit index has its bit set in the mask, and ends the visit
// at stop_at with a negative result.
struct Visit {
    mailhdr *h;
    uint32_t unlink_mask;
    int stop_at;
    int visits = 0;

    // Normal visits return 0 to 3 and the stopping one -1 to -3: index 7 returns 3, or -1 - 1 = -2
    // when it is the stop. A stop_at of -1 matches no index.
    static int result_of(int index, int stop_at) {
        return index == stop_at ? -1 - index % 3 : index % 4;
    }
    // The mask repeats after 32 visits, so entry 33 shares bit 1 with entry 1.
    static bool unlinks(uint32_t mask, int index) { return (mask >> (index % 32)) & 1; }

    // Frees the parts of an entry before the entry itself, as they are reached through it. The
    // parsed value needs the release that fits its type: an address list or a single block.
    static void release(mailhdr_fld *e) {
        slab_cbcontext_free(e->name, "fuzz", __LINE__);
        stringlist_free(&e->lines);
        int type = type_of(e->number);
        if (type == FLDTYPE_ADDR || type == FLDTYPE_ADDRLIST) {
            auto *list = static_cast<mailaddr *>(e->parsed);
            mailaddr_free(&list);
        } else {
            slab_cbcontext_free(e->parsed, "fuzz", __LINE__);
        }
        slab_cbcontext_free(e, "fuzz", __LINE__);
    }

    static int callback(void *context, mailhdr_fld *e) {
        auto *visit = static_cast<Visit *>(context);
        int index = visit->visits++;
        if (unlinks(visit->unlink_mask, index)) {
            // Walks the links rather than the entries, so the chain's head needs no case of its
            // own. The entry's next is read before release frees it. h->current is not touched
            // here, yet the model drops an unlinked current field, so the visit itself has to
            // clear it.
            mailhdr_fld **link = &visit->h->chains[e->number];
            while (*link != e) link = &(*link)->next;
            *link = e->next;
            release(e);
        }
        // Uses the saved index, as the entry may already be freed.
        return result_of(index, visit->stop_at);
    }
};

void map_fields(mailhdr *h, Model &model, Program &program) {
    Visit visit{h, 0, -1};
    for (int i = 0; i < 4; ++i) visit.unlink_mask = visit.unlink_mask << 8 | program.byte();
    uint8_t stop = program.byte();
    // Half of the stop bytes end the visit at index 0 to 15; the others let it run through.
    visit.stop_at = stop < 0x80 ? stop % 16 : -1;
    int result = mailhdr_mapflds(h, &visit, Visit::callback);

    int expected = 0, index = 0;
    for (auto &chain : model.chains) {
        // Replays the visit on the model with the same mask and stop. The index also advances
        // after the stopping visit, so it ends as the number of visits.
        for (auto it = chain.begin(); it != chain.end() && expected >= 0; ++index) {
            if (Visit::unlinks(visit.unlink_mask, index)) {
                if (it->id == model.current) model.current = -1;
                it = chain.erase(it);
            } else {
                ++it;
            }
            int r = Visit::result_of(index, visit.stop_at);
            // Results add up until a negative one replaces the sum. Five entries without a stop
            // give 0 + 1 + 2 + 3 + 0 = 6; with a stop at 2 the result is -1 - 2 = -3 after three
            // visits. An entry unlinked by the stopping visit is still gone.
            expected = r < 0 ? r : expected + r;
        }
        if (expected < 0) break;
    }
    FUZZ_CHECK(result == expected, "mailhdr_mapflds result");
    FUZZ_CHECK(visit.visits == index, "mailhdr_mapflds visit count");
    FUZZ_CHECK(mailhdr_mapflds(h, nullptr, nullptr) == 0, "a visit without a callback");
}

// Matching by number and by the catalogue name agree; a text field with
// lines matches "*".
void match(mailhdr *h, const Model &model, Program &program) {
    unsigned number = program.number();
    std::string pattern = program.text(8);
    int by_number = mailhdr_fldnumber_match(h, number, pattern.c_str());
    if (number >= MAILHDR_FLD_OTHER || model.chains[number].empty()) {
        FUZZ_CHECK(by_number == 0, "an absent field matches");
    } else {
        const char *name = mailhdr_getfldname(static_cast<int>(number));
        // Asked again by name, the same pattern must give the same answer, although the first call
        // may already have stored a parsed value.
        FUZZ_CHECK(mailhdr_fldname_match(h, name, pattern.c_str()) == by_number,
                   "matching by name and by number differ");
        int type = type_of(static_cast<int>(number));
        if ((type == FLDTYPE_TEXT || type == FLDTYPE_MULTITEXT) &&
            !model.chains[number].front().entry.lines.empty())
            FUZZ_CHECK(mailhdr_fldnumber_match(h, number, "*") == 1, "a text field misses *");
    }
    std::string name = program.name();
    // The answer is not judged here; the header is still compared with the model after the step.
    mailhdr_fldname_match(h, name.c_str(), pattern.c_str());
}

void parse_field(mailhdr *h, const Model &model, Program &program) {
    size_t count = model.count();
    // Without entries there is nothing to pick, and the remainder below would divide by zero.
    if (count == 0) return;
    size_t pick = program.byte() % count;
    // pick counts down across all chains, so it is an index into the whole header; the function
    // returns at 0, before the count could wrap.
    for (mailhdr_fld *chain : h->chains)
        for (mailhdr_fld *e = chain; e; e = e->next, --pick) {
            if (pick != 0) continue;
            int result = mailhdr_parse_fld(e);
            FUZZ_CHECK(result == (e->parsed ? 0 : -1), "mailhdr_parse_fld result");
            int type = type_of(e->number);
            if (type == FLDTYPE_TEXT || type == FLDTYPE_MULTITEXT)
                FUZZ_CHECK(result == 0, "a text field has no parsed value");
            return;
        }
}

void stamp(mailhdr *h, Model &model, Program &program) {
    int32_t time = 0;
    // A quarter of the choice bytes keep the time at 0, the one value that must be refused. The
    // header must then stay as it was, with any earlier stamp in place.
    if (program.byte() % 4)
        for (int i = 0; i < 4; ++i)
            time = static_cast<int32_t>(static_cast<uint32_t>(time) << 8 | program.byte());
    int result = mailhdr_add_rectime(h, time);
    if (time == 0) {
        FUZZ_CHECK(result == -1, "mailhdr_add_rectime of time 0");
        return;
    }
    FUZZ_CHECK(result == 0, "mailhdr_add_rectime failed without a memory limit");
    // A stamp replaces all earlier ones. If one of them was the current field, there is none
    // afterwards.
    model.remove_chain(FLD_X_ZOLRECTIME);
    model.add(FLD_X_ZOLRECTIME, mailhdr_getfldname(FLD_X_ZOLRECTIME)).entry.lines = {
        std::to_string(time)};
}

// What header-wide decoding stores for a value: the decoder's text with
// every CR and LF a blank, or the value unchanged when it gives none.
void decode_header(mailhdr *h, Model &model) {
    // Worked out before the header is decoded, while the model still has the old lines. The list
    // is flat, in chain order, and i walks it in the same order below.
    std::vector<std::vector<std::string>> expected;
    for (const auto &chain : model.chains)
        for (const ModelEntry &e : chain) {
            const std::vector<std::string> &lines = e.entry.lines;
            std::string value = fuzz::joined(lines);
            char *decoded = lines.empty() ? nullptr : mime_decode_words(value.data());
            if (!decoded) {
                expected.push_back(lines);
                continue;
            }
            std::string text = decoded;
            slab_cbcontext_free(decoded, "fuzz", __LINE__);
            for (char &c : text)
                if (c == '\r' || c == '\n') c = ' ';
            expected.push_back({text});
        }
    mailhdr_mimedecode(h);
    size_t i = 0;
    for (auto &chain : model.chains)
        for (size_t k = 0; k < chain.size(); ++k, ++i) {
            std::vector<std::string> after =
                fuzz::lines_of(entry_at(h, chain[k].entry.number, k)->lines);
            const std::vector<std::string> &before = chain[k].entry.lines;
            // Also covers entries without lines and values the decoder gave nothing for. Past this
            // point expected[i] is therefore one decoded text, and front() is valid.
            if (expected[i] == before) {
                FUZZ_CHECK(after == before, "a value that decodes to itself was changed");
                continue;
            }
            // Only the joined text is compared, since a value of several lines may stay split: if
            // "a" and " b" decode to "a b", both the old two lines and the single line "a b" are
            // accepted.
            std::string stored = fuzz::joined(after);
            FUZZ_CHECK(stored == expected[i].front(), "stored value is not the decoded text");
            FUZZ_CHECK(before.size() > 1 || after.size() == 1, "a single line was split");
            FUZZ_CHECK(reference::is_utf8(stored), "decoded value is not UTF-8");
            FUZZ_CHECK(stored.find_first_of("\r\n") == std::string::npos,
                       "decoded value holds CR or LF");
            // The model cannot foretell how a value is split, so it takes over the library's lines
            // once their content has been checked.
            chain[k].entry.lines = after;
        }
}

void write(mailhdr *h, const Model &model) {
    int total = 0;
    std::string text = support::header_text(h, &total);
    FUZZ_CHECK(text == fuzz::text_of(model.entries()), "written header text");
    FUZZ_CHECK(total == static_cast<int>(text.size()), "mailhdr_cbuf_write total");
    // The size is computed without writing and must agree with the total the writer reported.
    FUZZ_CHECK(mailhdr_get_headersize(h, nullptr) == total, "mailhdr_get_headersize");
    FUZZ_CHECK(mailhdr_get_headersize(nullptr, nullptr) == -1, "size of no header");
}

// The catalogue lookups agree with each other.
void look_up(Program &program) {
    std::string text = program.line();
    // Without a colon find gives npos, the largest value, so the limit of 2047 applies and the
    // whole line becomes the name; line() gives at most 86 bytes.
    std::string name = text.substr(0, std::min(text.find(':'), size_t{2047}));
    FUZZ_CHECK(mailhdr_getfldnumber_in_string(text.c_str()) == number_of(name),
               "mailhdr_getfldnumber_in_string");
    FUZZ_CHECK(mailhdr_getfldnumber(name.c_str()) == number_of(name), "mailhdr_getfldnumber");
    FUZZ_CHECK(mailhdr_getfldnumber_in_string(nullptr) == MAILHDR_FLD_OTHER, "null line");
    // Covers -2 to 55, so both sides of the valid range 0 to 53 are tried.
    int number = static_cast<int>(program.byte() % 58) - 2;
    const char *catalogue = mailhdr_getfldname(number);
    FUZZ_CHECK((catalogue != nullptr) == (number >= 0 && number <= MAILHDR_FLD_OTHER),
               "mailhdr_getfldname");
    // Number 53 is left out because it has a name of its own but stands for all names outside the
    // catalogue.
    if (number >= 0 && number < MAILHDR_FLD_OTHER)
        FUZZ_CHECK(mailhdr_getfldnumber(catalogue) == number, "catalogue name and number");
}

void step(mailhdr *&h, Model &model, Program &program) {
    // Parsing takes three of the 18 choices and visiting two, so headers fill up faster than
    // single deletions empty them. The header is passed by reference because a copy may replace
    // it.
    switch (program.byte() % 18) {
    case 0:
    case 1:
    case 2:
        parse_line(h, model, program);
        break;
    case 3:
        set_value(h, model, program);
        break;
    case 4:
        set_string(h, model, program);
        break;
    case 5:
        get(h, model, program);
        break;
    case 6:
        nameget(h, model, program);
        break;
    case 7:
        delete_chain(h, model, program);
        break;
    case 8:
        delete_name(h, model, program);
        break;
    case 9:
        copy(h, model, program);
        break;
    case 10:
    case 11:
        map_fields(h, model, program);
        break;
    case 12:
        match(h, model, program);
        break;
    case 13:
        parse_field(h, model, program);
        break;
    case 14:
        stamp(h, model, program);
        break;
    case 15:
        decode_header(h, model);
        break;
    case 16:
        write(h, model);
        break;
    default:
        look_up(program);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FUZZ_CHECK(mailhdr_init() == 0, "mailhdr_init");
    // Counts blocks from here to the return, when its destructor runs; the header is allocated
    // after it and must be freed before the end.
    fuzz::LiveBlocks live;
    Program program{data, size};
    Model model;
    mailhdr *h = mailhdr_alloc();
    FUZZ_CHECK(h != nullptr, "mailhdr_alloc failed without a memory limit");
    // A bound on the steps keeps every input fast.
    for (int steps = 0; !program.done() && steps < 256; ++steps) {
        step(h, model, program);
        // Comparing after each step ties a difference to the operation that caused it, before
        // later ones can hide it.
        check_equal(h, model);
    }
    // Makes sure that each run ends with a written and measured header, even one whose program
    // chose no write; an empty input checks the header without entries, with empty text and size
    // 0.
    write(h, model);
    mailhdr_free(h);
    mailhdr_exit();
    return 0;
}
