// Host mail address lists: a lenient reader of RFC 5322 address lists.
//
// How it treats what it reads:
//   - members are separated by "," or ";"; a group "name: a, b;" gives its
//     members (a group inside a group is read as more members);
//   - a display name is the words before "<", white space and comments between
//     them taken as one blank; quoted strings lose their quotes and escapes;
//   - comments (nested, with backslash escapes) count as white space; white
//     space and comments inside a local part or domain are dropped, so
//     "a . b@c" is a.b@c, and several words before "@" are joined; a domain
//     ends before a second word with no dot between ("a@b junk" is a@b); a
//     domain literal "[...]" is kept as it stands;
//   - an obsolete route before an address in angle brackets is skipped:
//     <@a,@b:user@host> is user@host;
//   - a local part without "@" ("root", "first.last", "<root>") is an address
//     with an empty domain, as mail programs read local recipients; words with
//     no address ("John Smith") and an empty local part ("<>", "@host") give
//     no address;
//   - whatever follows an address up to the next separator is skipped, and a
//     member that cannot be read is skipped whole;
//   - an unclosed quoted string, comment or domain literal, or a missing ">",
//     ends at the end of the text.
// A text that gives no address gives null.  Every byte is looked at a bounded
// number of times, and nothing is read past the terminating NUL.
#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "host_ctype.h"
#include "quorcsock.h"

namespace {

constexpr const char *kModule = "mailaddr";

// The bytes that end an atom and stand as tokens of their own.
constexpr std::array<bool, 256> make_specials() {
    std::array<bool, 256> t{};
    for (const char *c = "()<>[]:;@\\,.\""; *c; ++c) t[static_cast<unsigned char>(*c)] = true;
    return t;
}
constexpr std::array<bool, 256> kSpecials = make_specials();
static_assert(kSpecials['"'] && kSpecials['\\'] && kSpecials['.'] && !kSpecials['-'] &&
              !kSpecials[0]);

// One address: the public link, then the three texts, which live in the same
// allocator block right after this record.
struct Address {
    mailaddr link;
    const char *local;
    const char *domain;
    const char *name; // display name, "" when there is none
};
static_assert(offsetof(Address, link) == 0, "an address begins with its public record");

Address *as_address(mailaddr *address) {
    return reinterpret_cast<Address *>(address);
}

bool is_special(char c) {
    return kSpecials[static_cast<unsigned char>(c)];
}

// ---- Tokens ----

enum class Kind { End, Word, Literal, Special };

struct Token {
    Kind kind;
    bool quoted;       // a Word from a quoted string
    bool gap;          // white space or a comment stands before it
    const char *begin; // first byte (after the gap)
    const char *end;   // one past the last byte
};

// Skips a comment whose "(" is just before p; returns the byte after it.
const char *skip_comment(const char *p) {
    size_t depth = 1;
    while (*p) {
        char c = *p++;
        if (c == '\\') {
            if (*p) ++p;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            break;
        }
    }
    return p;
}

// Skips a quoted string or domain literal whose opening byte is just before
// p, up to and with the closing byte close.
const char *skip_enclosed(const char *p, char close) {
    while (*p && *p != close) {
        if (*p == '\\' && p[1]) ++p;
        ++p;
    }
    return *p ? p + 1 : p;
}

const char *skip_gap(const char *p, bool *gap) {
    for (;;) {
        while (quorcsock_host::is_white(static_cast<unsigned char>(*p))) {
            ++p;
            *gap = true;
        }
        if (*p != '(') return p;
        p = skip_comment(p + 1);
        *gap = true;
    }
}

Token next_token(const char *p) {
    Token token{Kind::End, false, false, p, p};
    p = skip_gap(p, &token.gap);
    token.begin = p;
    if (*p == '\0') {
        token.end = p;
    } else if (*p == '"') {
        token.kind = Kind::Word;
        token.quoted = true;
        token.end = skip_enclosed(p + 1, '"');
    } else if (*p == '[') {
        token.kind = Kind::Literal;
        token.end = skip_enclosed(p + 1, ']');
    } else if (is_special(*p)) {
        token.kind = Kind::Special;
        token.end = p + 1;
    } else {
        while (*p && !quorcsock_host::is_white(static_cast<unsigned char>(*p)) && !is_special(*p))
            ++p;
        token.kind = Kind::Word;
        token.end = p;
    }
    return token;
}

// ---- Rendering a run of tokens into a text ----

// A run of tokens of the text: from the first token's first byte to the last
// token's end; empty when begin is null.
struct Region {
    const char *begin = nullptr;
    const char *end = nullptr;
    size_t size() const { return begin ? static_cast<size_t>(end - begin) : 0; }
    void add(const Token &token) {
        if (!begin) begin = token.begin;
        end = token.end;
    }
};

char *copy_token(const Token &token, char *out) {
    if (!token.quoted) {
        size_t n = static_cast<size_t>(token.end - token.begin);
        std::memcpy(out, token.begin, n);
        return out + n;
    }
    for (const char *p = token.begin + 1; p < token.end; ++p) {
        char c = *p;
        if (c == '"') break; // the closing quote
        if (c == '\\' && p + 1 < token.end) c = *++p;
        *out++ = c;
    }
    return out;
}

// Writes the tokens of region to out with a NUL and returns the length; with
// blanks, every gap between two tokens becomes one blank, else gaps vanish.
// A gap is at least one byte, quotes and escapes only shrink, so the length
// is at most region.size().
size_t render(Region region, bool blanks, char *out) {
    char *o = out;
    for (const char *p = region.begin; region.begin && p < region.end;) {
        Token token = next_token(p);
        if (blanks && token.gap && o != out) *o++ = ' ';
        o = copy_token(token, o);
        p = token.end;
    }
    *o = '\0';
    assert(static_cast<size_t>(o - out) <= region.size());
    return static_cast<size_t>(o - out);
}

// ---- The list parser ----

struct Parts {
    Region name;
    Region local;
    Region domain;
};

class Parser {
  public:
    explicit Parser(const char *text) : token_(next_token(text)) {}

    // The list read from the text, null for none or exhausted memory.
    mailaddr *run() {
        while (token_.kind != Kind::End) {
            if (at_separator()) {
                advance();
            } else if (!read_member()) {
                mailaddr_free(&list_);
                break;
            }
        }
        return list_;
    }

  private:
    void advance() { token_ = next_token(token_.end); }
    bool at(char c) const { return token_.kind == Kind::Special && *token_.begin == c; }
    bool at_separator() const { return token_.kind == Kind::End || at(',') || at(';'); }
    void skip_to_separator() {
        while (!at_separator()) advance();
    }

    // Words and dots, as in a local part or a display name.
    Region take_words(bool *phrase) {
        Region words;
        bool after_word = false;
        bool has_word = false;
        while (token_.kind == Kind::Word || at('.')) {
            bool word = token_.kind == Kind::Word;
            if (word && after_word) *phrase = true; // two words with only a gap between
            after_word = word;
            has_word = has_word || word;
            words.add(token_);
            advance();
        }
        if (!has_word) *phrase = true; // dots alone are no local part
        return words;
    }

    // Parts joined by dots; a second part with no dot before it is not the
    // domain's any more.
    Region take_domain() {
        Region domain;
        bool after_part = false;
        for (;;) {
            bool part = token_.kind == Kind::Word || token_.kind == Kind::Literal;
            if (part ? after_part : !at('.')) break;
            after_part = part;
            domain.add(token_);
            advance();
        }
        return domain;
    }

    // After "<": an obsolete route, the address, ">".
    void read_angle(Parts *parts) {
        if (at('@') || at(',')) {
            while (token_.kind != Kind::End && !at(':') && !at('>')) advance();
            if (at(':')) advance();
        }
        bool phrase = false;
        parts->local = take_words(&phrase);
        if (at('@')) {
            advance();
            parts->domain = take_domain();
        }
        if (at('>')) advance();
    }

    // One member up to the next separator; false on exhausted memory.
    bool read_member() {
        Parts parts;
        bool phrase = false;
        Region words = take_words(&phrase);
        if (at('<')) {
            advance();
            parts.name = words;
            read_angle(&parts);
        } else if (at('@')) {
            advance();
            parts.local = words;
            parts.domain = take_domain();
        } else if (at(':')) {
            advance(); // a group's name: its members follow
            return true;
        } else if (at_separator() && !phrase) {
            parts.local = words;
        }
        skip_to_separator();
        return append(parts);
    }

    // Adds the address of parts unless its local part is empty; false on
    // exhausted memory.
    bool append(const Parts &parts) {
        if (!parts.local.begin) return true;
        // Each text is at most its region's size plus a NUL.
        size_t size =
            sizeof(Address) + parts.local.size() + parts.domain.size() + parts.name.size() + 3;
        auto *address = static_cast<Address *>(slab_dmalloc(size, kModule, __LINE__));
        if (!address) return false;
        char *out = reinterpret_cast<char *>(address + 1);
        address->local = out;
        size_t local_length = render(parts.local, false, out);
        if (local_length == 0) {
            slab_cbcontext_free(address, kModule, __LINE__);
            return true;
        }
        out += local_length + 1;
        address->domain = out;
        out += render(parts.domain, false, out) + 1;
        address->name = out;
        out += render(parts.name, true, out) + 1;
        assert(out <= reinterpret_cast<char *>(address) + size);
        address->link.next = nullptr;
        *tail_ = &address->link;
        tail_ = &address->link.next;
        return true;
    }

    Token token_;
    mailaddr *list_ = nullptr;
    mailaddr **tail_ = &list_;
};

bool equal_ignoring_ascii_case(const char *a, const char *b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

bool same_address(const Address *a, const Address *b) {
    return equal_ignoring_ascii_case(a->local, b->local) &&
           equal_ignoring_ascii_case(a->domain, b->domain);
}

} // namespace

extern "C" {

mailaddr *mailaddr_parse(const char *text) {
    if (!text) return nullptr;
    return Parser(text).run();
}

int mailaddr_match(mailaddr *address, mailaddr *addresses) {
    if (!address) return 0;
    for (; addresses; addresses = addresses->next)
        if (same_address(as_address(address), as_address(addresses))) return 2;
    return 0;
}

void mailaddr_free(mailaddr **list) {
    if (!list) return;
    mailaddr *address = *list;
    while (address) {
        mailaddr *next = address->next;
        slab_cbcontext_free(address, kModule, __LINE__);
        address = next;
    }
    *list = nullptr;
}

} // extern "C"
