// A file whose first line begins with "From " is an mbox file.  Its messages
// begin at envelope lines (see envelope.h) at the start of the file or after
// an empty line; a "From " line of any other form, or one that follows a
// line of text, belongs to the message it stands in.  The empty line before
// an envelope line separates messages and belongs to neither; its messages
// come marked as quoted the mboxrd way (">From "), for decoding to undo.
// Any other file is one message.  A Maildir is the files in its cur/ and
// new/ folders, in name order.
//
// A large file is mapped, only read; other input is read in large blocks
// into one buffer that holds the message being split.  Messages are found
// with strstr, memchr and header lines scanned sixteen bytes at a time,
// never byte by byte.  A message over the size limit is not kept: its bytes
// are dropped as they are read, and a single message over it is not read
// further at all.
#include "mailbox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <strings.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "envelope.h"
#include "line_scan.h"
#include "mbox_rules.h"
#include "parts.h"

namespace tool {
namespace {

constexpr size_t kBlock = size_t(1) << 20; // bytes asked of read(2) at a time
constexpr size_t kPeek = 8;                // enough for a byte order mark and "From "
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkLength = sizeof kByteOrderMark - 1;

std::string system_reason(const char *what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

struct FreeBlock {
    void operator()(char *block) const noexcept { std::free(block); }
};

// The bytes read from a descriptor that are still needed, from data()[0],
// followed by a NUL for find_text.  Forgotten bytes are only moved out of
// the way when more are read, once a block.
class Buffer {
  public:
    explicit Buffer(int fd) : fd_(fd) {}
    ~Buffer() {
        if (mapped_) munmap(mapped_, mapped_length_);
    }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    const char *data() const { return (mapped_ ? mapped_ : block_.get()) + begin_; }
    size_t size() const { return end_ - begin_; }
    bool at_end() const { return at_end_; }
    int error() const { return error_; }
    // Whether the bytes stay where they are until the buffer goes.
    bool mapped() const { return mapped_ != nullptr; }

    // Maps a regular file of size bytes, only read, instead of reading it;
    // false when it cannot be (it is read then).  The file lies over the
    // start of a zero-filled region one page longer, so that a NUL follows
    // the text whatever its size.  Only a descriptor at the file's start is
    // mapped: standard input may come with some of it read already.
    bool map(uint64_t size) {
        long page = sysconf(_SC_PAGESIZE);
        if (page <= 0 || size == 0 || size > SIZE_MAX / 2) return false;
        if (lseek(fd_, 0, SEEK_CUR) != 0) return false;
        size_t page_size = static_cast<size_t>(page);
        size_t length = (static_cast<size_t>(size) / page_size + 1) * page_size;
        void *region = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED) return false;
        void *file =
            mmap(region, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_FIXED, fd_, 0);
        if (file == MAP_FAILED) {
            munmap(region, length);
            return false;
        }
        madvise(file, static_cast<size_t>(size), MADV_SEQUENTIAL);
        mapped_ = static_cast<char *>(file);
        mapped_length_ = length;
        page_ = page_size;
        end_ = static_cast<size_t>(size);
        at_end_ = true;
        return true;
    }

    // Gives back the mapped pages before the bytes still needed, a large
    // run at a time.  They are only read and never written, so a page given
    // back that is read again comes back from the file as it was.
    void give_back_pages() {
        if (!mapped_) return;
        size_t offset = begin_;
        if (offset - given_back_ < kGiveBack) return;
        size_t end = offset / page_ * page_;
        madvise(mapped_ + given_back_, end - given_back_, MADV_DONTNEED);
        given_back_ = end;
    }

    // Reads up to want more bytes.  False at the end of the input or on an
    // error, which error() then tells.
    bool fill(size_t want) {
        if (at_end_ || mapped_) return false;
        if (!reserve(want)) return false;
        for (;;) {
            ssize_t got = ::read(fd_, block_.get() + end_, want);
            if (got > 0) {
                end_ += static_cast<size_t>(got);
                block_.get()[end_] = '\0';
                return true;
            }
            if (got < 0 && errno == EINTR) continue;
            error_ = got < 0 ? errno : 0;
            at_end_ = true;
            return false;
        }
    }

    // Forgets the first count bytes.
    void drop(size_t count) { begin_ += count; }

  private:
    // Room for want more bytes and the one beyond them.
    bool reserve(size_t want) {
        if (begin_ > 0) {
            std::memmove(block_.get(), block_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        if (capacity_ - end_ > want) return true;
        if (want > SIZE_MAX / 2 - end_) return fail(ENOMEM);
        size_t capacity = std::max(capacity_ * 2, end_ + want + 1);
        char *grown = static_cast<char *>(std::realloc(block_.get(), capacity));
        if (!grown) return fail(ENOMEM);
        block_.release();
        block_.reset(grown);
        capacity_ = capacity;
        return true;
    }
    bool fail(int error) {
        error_ = error;
        at_end_ = true;
        return false;
    }

    // Mapped pages are given back in runs of this size.
    static constexpr size_t kGiveBack = size_t(4) << 20;

    int fd_;
    std::unique_ptr<char, FreeBlock> block_;
    char *mapped_ = nullptr;
    size_t mapped_length_ = 0, page_ = 0, given_back_ = 0;
    size_t begin_ = 0, end_ = 0, capacity_ = 0;
    bool at_end_ = false;
    int error_ = 0;
};

} // namespace

// strstr runs at memory speed where memmem does not; a NUL inside the text
// only makes the search go on after it.
const char *find_text(const char *text, size_t from, size_t size, const char *needle) {
    size_t length = std::strlen(needle);
    while (from < size) {
        const char *hit = std::strstr(text + from, needle);
        if (hit) return static_cast<size_t>(hit - text) + length <= size ? hit : nullptr;
        from += std::strlen(text + from) + 1;
    }
    return nullptr;
}

bool is_quoted_from(const char *text, size_t from) {
    size_t run = from;
    while (run > 0 && text[run - 1] == '>') --run;
    return run < from && run > 0 && text[run - 1] == '\n';
}

bool after_empty_line(const char *text, size_t lf) {
    return (lf >= 1 && text[lf - 1] == '\n') ||
           (lf >= 2 && text[lf - 1] == '\r' && text[lf - 2] == '\n');
}

size_t line_end(const char *text, size_t at, size_t size) {
    return scan_line(text, at, size).end;
}

bool envelope_at(const char *text, size_t at, size_t end) {
    if (end > at && text[end - 1] == '\r') --end;
    return is_envelope_line(text + at, end - at);
}

size_t without_separator(const char *text, size_t size) {
    if (size < 2 || !after_empty_line(text, size - 1)) return size;
    return size - (text[size - 2] == '\r' ? 2 : 1);
}

namespace {

constexpr char kLengthName[] = "content-length";
constexpr size_t kLengthNameLength = sizeof kLengthName - 1;

// Whether text[at..size) begins with the name Content-Length, in any case.
// Most lines are told apart by their first letter, without a call.
bool names_length(const char *text, size_t at, size_t size) {
    return size - at >= kLengthNameLength && (text[at] | 0x20) == 'c' &&
           strncasecmp(text + at, kLengthName, kLengthNameLength) == 0;
}

// What a line that begins at text[line] is to may_be_counted.
enum class HeaderLine { Other, Empty, Named };

HeaderLine header_line(const char *text, size_t line, size_t size) {
    if (text[line] == '\n' || (text[line] == '\r' && line + 1 < size && text[line + 1] == '\n'))
        return HeaderLine::Empty;
    return names_length(text, line, size) ? HeaderLine::Named : HeaderLine::Other;
}

// Whether a line of the header of the message at text[0], after its
// envelope line and before the first empty line, may be a Content-Length
// field: one begins with its name.  The line starts are found sixteen bytes
// at a time, without a look at each line's end.
bool may_be_counted(const char *text, size_t size) {
    size_t at = 0;
    unsigned after_lf = 0; // 1 when text[at - 1] is an LF
#ifdef __SSE2__
    for (; size - at >= 16; at += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
        unsigned lf = byte_mask(bytes, '\n');
        unsigned cr = byte_mask(bytes, '\r');
        unsigned c = byte_mask(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'c'); // any case
        unsigned starts = (lf << 1 | after_lf) & 0xFFFF;
        after_lf = lf >> 15;
        // Each line that begins here with an LF, a CR or a "c" is looked at
        // in turn; a CR begins an empty line when an LF follows it.
        for (unsigned look = starts & (lf | cr | c); look != 0; look &= look - 1) {
            HeaderLine kind =
                header_line(text, at + static_cast<size_t>(__builtin_ctz(look)), size);
            if (kind != HeaderLine::Other) return kind == HeaderLine::Named;
        }
    }
#endif
    for (; at < size; ++at) {
        HeaderLine kind = after_lf != 0 ? header_line(text, at, size) : HeaderLine::Other;
        if (kind != HeaderLine::Other) return kind == HeaderLine::Named;
        after_lf = text[at] == '\n';
    }
    return false;
}

// The value of a Content-Length field line text[at..end), or -1 when the
// line is no such field or its value no plain count.
long long content_length(const char *text, size_t at, size_t end) {
    if (!names_length(text, at, end)) return -1;
    size_t p = at + kLengthNameLength;
    while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (p == end || text[p++] != ':') return -1;
    while (p < end && (text[p] == ' ' || text[p] == '\t')) ++p;
    long long value = 0;
    size_t digits = p;
    for (; p < end && text[p] >= '0' && text[p] <= '9'; ++p) {
        if (value > (LLONG_MAX - 9) / 10) return -1;
        value = value * 10 + (text[p] - '0');
    }
    while (p < end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
    return p == digits || p != end ? -1 : value;
}

} // namespace

// Mail readers trust a Content-Length field where the count holds: the
// message's body is that many bytes when they end at the end of the file or
// at an envelope line, perhaps after the rest of one empty line (counts
// often leave out the line end before the envelope line).  A line that looks
// like an envelope inside the counted body then stays in it, and an
// envelope line just after it begins the next message even without an
// empty line before it.  A count that lands elsewhere is not trusted.
Counted counted_next(const char *text, size_t size, bool whole, uint64_t limit, size_t &next) {
    // With all of the input there, most headers are told to hold no count
    // by a look at their line starts alone.
    if (whole && !may_be_counted(text, size)) return Counted::None;
    size_t at = line_end(text, 0, size); // past the envelope line
    long long length = -1;
    for (;;) {
        if (at == size) return whole ? Counted::None : Counted::More;
        ++at;
        LineScan line = scan_line(text, at, size);
        size_t end = line.end;
        if (end == size && !whole) return Counted::More;
        bool empty = end == at || (end == at + 1 && text[at] == '\r');
        if (empty) {
            at = end == size ? size : end + 1;
            break;
        }
        bool continued = text[at] == ' ' || text[at] == '\t';
        if (!continued && !line.colon) break; // the body's first line
        if (!continued && length < 0) length = content_length(text, at, end);
        at = end;
    }
    if (length < 0 || static_cast<unsigned long long>(length) > limit) return Counted::None;
    if (size - at < static_cast<size_t>(length)) return whole ? Counted::None : Counted::More;
    size_t target = at + static_cast<size_t>(length);
    for (bool after_rest = false;; after_rest = true) {
        if (target == size) {
            if (!whole) return Counted::More;
            next = size;
            return Counted::Next;
        }
        size_t end = line_end(text, target, size);
        if (end == size && !whole) return Counted::More;
        if ((after_rest || text[target - 1] == '\n') && envelope_at(text, target, end)) {
            next = target;
            return Counted::Next;
        }
        // The count may stop short of the last line end, or of the empty
        // line before the envelope line: what is left of that line is empty.
        bool rest_empty = end == target || (end == target + 1 && text[target] == '\r');
        if (after_rest || !rest_empty || end == size) return Counted::None;
        target = end + 1;
    }
}

namespace {

// The messages of one stream, handed on as each is complete.  The message
// being read starts at the buffer's first byte.
class Splitter {
  public:
    Splitter(Buffer &buffer, const std::string &source, uint64_t max_size,
             const MessageVisitor &visit)
        : buffer_(buffer), source_(source), max_size_(max_size), visit_(visit) {}

    // extra: bytes of the input before the buffer's first byte (a byte
    // order mark), counted with the first message.
    void mbox(size_t extra) {
        extra_ = extra;
        size_t next = 0;
        while (counted(next) || next_envelope(next)) {
            if (next == buffer_.size()) break; // counted to the end
            emit(next);
            buffer_.drop(next);
            scan_ = 0;
        }
        emit(buffer_.size());
    }

    // known_size: the size of the message when the file tells it, else 0.
    void single(size_t extra, uint64_t known_size) {
        extra_ = extra;
        if (known_size > max_size_) return refuse(known_size);
        while (buffer_.size() <= max_size_ && buffer_.fill(next_block(known_size))) {
        }
        if (buffer_.size() > max_size_) return refuse(0);
        emit(buffer_.size());
    }

  private:
    // Whether the Content-Length of the message at the buffer's start tells
    // where the next one begins (start), reading what it needs to tell.
    bool counted(size_t &start) {
        for (;;) {
            Counted told =
                counted_next(buffer_.data(), buffer_.size(), buffer_.at_end(), max_size_, start);
            if (told != Counted::More) return told == Counted::Next;
            // The count is followed only within the size limit.
            if (buffer_.size() > max_size_ + kLongestEnvelope + 8) return false;
            buffer_.fill(kBlock); // at the end of the input, the next answer is final
            if (buffer_.error() != 0) return false;
        }
    }

    // Finds the next envelope line that begins a message; false at the end.
    // Every "From " of the message is looked at on the way, so that its
    // quoted lines are known.
    bool next_envelope(size_t &start) {
        scanned_ = true;
        for (;;) {
            const char *text = buffer_.data();
            size_t size = buffer_.size();
            const char *hit = find_text(text, scan_ + 1, size, kEnvelopeFrom);
            if (!hit) {
                if (buffer_.at_end()) return false;
                // "\nFrom" may end the bytes read so far.
                scan_ = std::max(scan_, size - std::min(size, kEnvelopeFromLength));
                read_more();
                continue;
            }
            size_t line = static_cast<size_t>(hit - text), lf = line - 1;
            if (text[lf] != '\n') {
                if (text[lf] == '>' && is_quoted_from(text, line)) quoting_seen_ = true;
                scan_ = line;
                continue;
            }
            size_t room = std::min(size - line, kLongestEnvelope + 2);
            const char *end = static_cast<const char *>(std::memchr(text + line, '\n', room));
            if (!end && room <= kLongestEnvelope + 1 && !buffer_.at_end()) {
                read_more(); // the whole line is needed to tell
                continue;
            }
            size_t line_end = end ? static_cast<size_t>(end - text) : line + room;
            if (line_end > line && text[line_end - 1] == '\r') --line_end;
            if (after_empty_line(text, lf) && is_envelope_line(text + line, line_end - line)) {
                start = line;
                return true;
            }
            scan_ = line;
        }
    }

    // All that is left of a file of known size in one read, else a block.
    // Once the known size is read, one byte: the read that finds the end
    // needs no block of room.
    size_t next_block(uint64_t known_size) const {
        if (known_size > 0 && known_size == buffer_.size()) return 1;
        if (known_size <= buffer_.size()) return kBlock;
        return static_cast<size_t>(std::min<uint64_t>(known_size - buffer_.size(), SIZE_MAX / 4));
    }

    // Reads the next block.  Past the size limit the message's bytes are
    // dropped, all but the two before the search point, which tell whether
    // an empty line stands before an envelope line found there.
    void read_more() {
        size_t slack = kLongestEnvelope + 8; // the envelope line after the message
        if (buffer_.size() > slack && buffer_.size() - slack > max_size_) too_large_ = true;
        if (too_large_ && scan_ > 2) {
            dropped_ += scan_ - 2;
            buffer_.drop(scan_ - 2);
            scan_ = 2;
        }
        buffer_.fill(kBlock);
    }

    // Hands on the message that ends before offset end, the empty line
    // before the next envelope line or at the end left out.
    void emit(size_t end) {
        const char *text = buffer_.data();
        uint64_t bytes = dropped_ + end + extra_;
        size_t size = in_mailbox_ ? without_separator(text, end) : end;
        if (bytes == 0) return; // nothing at all was read
        StoredMessage message = stored(bytes);
        uint64_t full = dropped_ + size;
        if (too_large_ || full > max_size_) {
            message.error = size_error(full, max_size_);
        } else {
            message.text = text;
            message.size = size;
            message.lasting = buffer_.mapped();
            // A message whose lines were all looked at is only unquoted
            // when it has a quoted line.
            message.quoted = in_mailbox_ && (!scanned_ || quoting_seen_);
        }
        visit_(message);
        dropped_ = extra_ = 0;
        too_large_ = scanned_ = quoting_seen_ = false;
        buffer_.give_back_pages();
    }

    void refuse(uint64_t size) {
        StoredMessage message = stored(size);
        message.error = size_error(size, max_size_);
        visit_(message);
    }

    StoredMessage stored(uint64_t bytes) {
        StoredMessage message;
        message.source = source_;
        message.number = ++count_;
        message.in_mailbox = in_mailbox_;
        message.bytes = bytes;
        return message;
    }

  public:
    bool in_mailbox_ = false;

  private:
    Buffer &buffer_;
    const std::string &source_;
    uint64_t max_size_;
    const MessageVisitor &visit_;
    long count_ = 0;
    size_t scan_ = 0;
    uint64_t dropped_ = 0, extra_ = 0;
    bool too_large_ = false;
    bool scanned_ = false;      // every "From " of the message was looked at
    bool quoting_seen_ = false; // and one of them was quoted
};

// Reads what the descriptor holds.  known_size: its size when it is a
// regular file, else 0.  split: a first line "From " makes it an mbox file,
// given to in_parts where it is mapped and split is above 1; 0: one message.
std::string read_descriptor(int fd, const std::string &source, unsigned split, uint64_t known_size,
                            uint64_t max_size, const MessageVisitor &visit,
                            const std::function<void()> &done, const PartsReader &in_parts) {
    Buffer buffer(fd);
    // Large files are mapped: no copy, and the texts last until the end.
    // A small file is read whole at once: its first bytes tell what it is.
    if (known_size < kBlock || !buffer.map(known_size)) {
        size_t peek = std::max<size_t>(kPeek, known_size < kBlock ? known_size : 0);
        while (buffer.size() < kPeek && buffer.fill(peek - buffer.size())) {
        }
    }
    if (buffer.error() != 0) return system_reason("read error", buffer.error());
    if (buffer.size() == 0) return "empty file";
    size_t extra = 0;
    if (buffer.size() >= kByteOrderMarkLength &&
        std::memcmp(buffer.data(), kByteOrderMark, kByteOrderMarkLength) == 0) {
        // A byte order mark that an editor put in front is no part of the mail.
        buffer.drop(kByteOrderMarkLength);
        extra = kByteOrderMarkLength;
    }
    bool is_mbox = split && buffer.size() >= 5 && std::memcmp(buffer.data(), "From ", 5) == 0;
    if (is_mbox && buffer.mapped() && split > 1 && in_parts) {
        MboxParts parts(buffer.data(), buffer.size(), extra, source, max_size);
        in_parts(parts);
        if (done) done();
        return std::string();
    }
    Splitter splitter(buffer, source, max_size, visit);
    splitter.in_mailbox_ = is_mbox;
    if (is_mbox)
        splitter.mbox(extra);
    else
        splitter.single(extra, known_size > extra ? known_size - extra : 0);
    if (done) done();
    if (buffer.error() != 0) return system_reason("read error", buffer.error());
    return std::string();
}

// The size still to be read from a regular file open at fd, else 0.  A
// file opened here is read from its start; standard input may come with
// some of it read.
uint64_t regular_size(int fd, bool opened_here) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    off_t at = opened_here ? 0 : lseek(fd, 0, SEEK_CUR);
    return at < 0 || at > info.st_size ? 0 : static_cast<uint64_t>(info.st_size - at);
}

std::string read_file(const std::string &path, unsigned split, uint64_t max_size,
                      const MessageVisitor &visit, const std::function<void()> &done,
                      const PartsReader &in_parts = nullptr) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_reason("cannot open", errno);
    std::string error =
        read_descriptor(fd, path, split, regular_size(fd, true), max_size, visit, done, in_parts);
    ::close(fd);
    return error;
}

// The message files of a Maildir folder in name order.  Returns the empty
// text, or why a folder could not be read or that there is none.
struct MaildirFile {
    std::string path;
    size_t name;   // where its name begins in path
    uint64_t size; // when it was listed with sizes, else 0
};

// Adds the entry of the folder open as dir when it is a file.  The folder
// tells the kind of most entries: only a size, a link or an unknown kind
// needs a look at the file itself.
void add_file(DIR *dir, const std::string &folder, const dirent &entry, bool sizes,
              std::vector<MaildirFile> &files) {
    uint64_t size = 0;
    if (sizes || entry.d_type == DT_UNKNOWN || entry.d_type == DT_LNK) {
        struct stat info;
        if (fstatat(dirfd(dir), entry.d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) return;
        size = static_cast<uint64_t>(info.st_size);
    } else if (entry.d_type != DT_REG) {
        return;
    }
    files.push_back({folder + "/" + entry.d_name, folder.size() + 1, size});
}

// sizes: whether each file's size is wanted.
std::string maildir_files(const std::string &path, std::vector<MaildirFile> &files, bool sizes) {
    bool any = false;
    std::string error;
    for (const char *sub : {"cur", "new"}) {
        std::string folder = path + "/" + sub;
        DIR *dir = opendir(folder.c_str());
        if (!dir) {
            if (errno != ENOENT && error.empty())
                error = system_reason(("cannot read " + std::string(sub) + "/").c_str(), errno);
            continue;
        }
        any = true;
        errno = 0;
        while (dirent *entry = readdir(dir)) {
            if (entry->d_name[0] != '.') add_file(dir, folder, *entry, sizes, files);
            errno = 0;
        }
        if (errno != 0 && error.empty())
            error = system_reason(("cannot read " + std::string(sub) + "/").c_str(), errno);
        closedir(dir);
    }
    auto by_name = [](const MaildirFile &a, const MaildirFile &b) {
        return a.path.compare(a.name, std::string::npos, b.path, b.name, std::string::npos) < 0;
    };
    std::sort(files.begin(), files.end(), by_name);
    if (!error.empty()) return error;
    return any ? std::string() : "a folder that is no Maildir (no cur/ or new/)";
}

// The message of a Maildir file, number in its mailbox, with no text yet.
StoredMessage maildir_message(const std::string &file, long number) {
    StoredMessage message;
    message.source = file;
    message.number = number;
    message.in_mailbox = true;
    return message;
}

// threads > 1: the files are handed on unread, for the threads that decode
// them to read with read_message_file.
std::string read_maildir(const std::string &path, uint64_t max_size, const MessageVisitor &visit,
                         const std::function<void()> &done, unsigned threads) {
    std::vector<MaildirFile> files;
    std::string folder_error = maildir_files(path, files, false);
    long number = 0;
    for (const MaildirFile &listed : files) {
        const std::string &file = listed.path;
        ++number;
        if (threads > 1) {
            StoredMessage unread = maildir_message(file, number);
            unread.unread = true;
            visit(unread);
            continue;
        }
        // Each file is one message, whatever its first line.
        MessageVisitor renumber = [&](StoredMessage &message) {
            message.number = number;
            message.in_mailbox = true;
            visit(message);
        };
        std::string error = read_file(file, 0, max_size, renumber, done);
        if (error.empty()) continue;
        StoredMessage failed = maildir_message(file, number);
        failed.error = error;
        visit(failed);
    }
    return folder_error;
}

} // namespace

std::string read_message_file(const std::string &path, uint64_t max_size,
                              const MessageVisitor &visit) {
    return read_file(path, 0, max_size, visit, nullptr);
}

void give_back_text(const char *text, size_t size) {
    static const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    uintptr_t page_size = static_cast<uintptr_t>(page);
    uintptr_t begin = reinterpret_cast<uintptr_t>(text), end = begin + size;
    uintptr_t from = (begin + page_size - 1) / page_size * page_size;
    uintptr_t to = end / page_size * page_size;
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

std::string size_error(uint64_t size, uint64_t limit) {
    std::string text = "message larger than the size limit: ";
    text += size > limit ? std::to_string(size) + " bytes"
                         : "more than " + std::to_string(limit) + " bytes";
    return text + ", limit " + std::to_string(limit) + " (raise it with --max-size)";
}

void mailbox_size(const std::string &path, uint64_t &bytes, long &messages) {
    bytes = 0;
    messages = -1;
    struct stat info;
    if (path == "-" || stat(path.c_str(), &info) != 0) return;
    if (S_ISREG(info.st_mode)) {
        bytes = static_cast<uint64_t>(info.st_size);
        return;
    }
    std::vector<MaildirFile> files;
    if (!S_ISDIR(info.st_mode) || !maildir_files(path, files, true).empty()) return;
    messages = static_cast<long>(files.size());
    for (const MaildirFile &file : files) bytes += file.size;
}

std::string read_mailbox(const std::string &path, uint64_t max_size, const MessageVisitor &visit,
                         const std::function<void()> &done, unsigned threads,
                         const PartsReader &in_parts) {
    if (path == "-")
        return read_descriptor(STDIN_FILENO, "-", threads, regular_size(STDIN_FILENO, false),
                               max_size, visit, done, in_parts);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return system_reason("cannot open", errno);
    if (S_ISDIR(info.st_mode)) return read_maildir(path, max_size, visit, done, threads);
    return read_file(path, threads, max_size, visit, done, in_parts);
}

} // namespace tool
