// The messages of what the command is given, in order: an mbox file is
// split by the rules of mbox_rules.h, as one stream here or in parts on the
// workers (parts.h); any other file is one message; a Maildir is the files
// of its listing (maildir.h), each one message.
//
// A large file is mapped, only read; other input is read in large blocks
// into one buffer that holds the message being split (buffer.h), and a
// Maildir file of typical size in a single read, opened relative to its
// folder.  Messages
// are found with strstr, memchr and header lines scanned sixteen bytes at a
// time, never byte by byte.  A message over the size limit is not kept: its
// bytes are dropped as they are read, and a single message over it is not
// read further at all.
#include "mailbox.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buffer.h"
#include "maildir.h"
#include "mbox_rules.h"
#include "parts.h"

namespace tool {
namespace {

constexpr size_t kPeek = 8; // enough for a byte order mark and "From "
// Why a mapped file is not read to its end (see mapping_guard.h).
constexpr const char *kChanged = "changed while it was read";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kByteOrderMarkLength = sizeof kByteOrderMark - 1;

// How a file is split into messages.
enum class Split {
    None,   // one message, whatever its first line (a Maildir file)
    Stream, // a first line "From " makes it an mbox file, split as one stream
    Parts,  // as Stream, but a mapped mbox file goes to the splitter in parts
};

// The messages of one stream, delivered as each is complete.  The message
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
            // Past the new end of a mapped file that shrank, zeros stand.
            if (changed()) return;
            emit(next);
            buffer_.drop(next);
            scan_ = 0;
        }
        if (!changed()) emit(buffer_.size());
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
    bool changed() const { return buffer_.guard() && buffer_.guard()->changed(); }

    // Whether the Content-Length of the message at the buffer's start tells
    // where the next one begins (start), reading what it needs to tell.
    bool counted(size_t &start) {
        for (;;) {
            Counted told = counted_boundary(buffer_.data(), buffer_.size(), buffer_.at_end(),
                                            max_size_, start);
            if (told != Counted::More) return told == Counted::Next;
            // The answer needs no more than the size limit and an envelope
            // line of bytes: the buffer stays within them.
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
            FromLineFound stop = next_from_line(text, scan_ + 1, size, size, buffer_.at_end());
            switch (stop.kind) {
            case FromLine::None:
                if (buffer_.at_end()) return false;
                // "\nFrom" may end the bytes read so far.
                scan_ = std::max(scan_, size - std::min(size, kEnvelopeFromLength));
                read_more();
                break;
            case FromLine::Cut:
                scan_ = stop.at - 1; // the search goes on at the line cut
                read_more();
                break;
            case FromLine::Quoted:
                quoting_seen_ = true;
                scan_ = stop.at;
                break;
            case FromLine::Envelope:
                if (after_empty_line(text, stop.at - 1)) {
                    start = stop.at;
                    return true;
                }
                scan_ = stop.at;
                break;
            }
        }
    }

    // All that is left of a file of known size in one read, else a block.
    // Once the known size is read, one byte: the read that finds the end
    // needs no block-sized buffer.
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

    // Delivers the message that ends before offset end, the empty line
    // before the next envelope line or at the end left out.
    void emit(size_t end) {
        const char *text = buffer_.data();
        uint64_t bytes = dropped_ + end + extra_;
        size_t size = in_mailbox_ ? without_separator(text, end) : end;
        StoredMessage message = stored(bytes);
        uint64_t full = dropped_ + size;
        if (too_large_ || full > max_size_) {
            message.error = size_error(full, max_size_);
        } else {
            message.text = text;
            message.size = size;
            message.valid_until_done = buffer_.mapped();
            message.guard = buffer_.guard();
            // A message whose lines were all looked at is only unquoted
            // when it has a quoted line.
            message.quoted = in_mailbox_ && (!scanned_ || quoting_seen_);
        }
        visit_(message);
        dropped_ = extra_ = 0;
        too_large_ = scanned_ = quoting_seen_ = false;
        buffer_.release_read_pages();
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

// Splits what buffer has read of the descriptor, reading the rest as it
// goes.  known_size: the size when it is a regular file, else 0.
std::string split_read(Buffer &buffer, const std::string &source, Split split,
                       uint64_t known_size, uint64_t max_size, const MessageVisitor &visit,
                       const std::function<void()> &done, const PartsReader &in_parts) {
    if (buffer.error() != 0) return system_reason("read error", buffer.error());
    // An empty mailbox holds no message; an empty Maildir file is one, with
    // an empty header and body.
    if (buffer.size() == 0 && split != Split::None) return std::string();
    size_t extra = 0;
    if (buffer.size() >= kByteOrderMarkLength &&
        std::memcmp(buffer.data(), kByteOrderMark, kByteOrderMarkLength) == 0) {
        // A byte order mark that an editor put in front is no part of the mail.
        buffer.drop(kByteOrderMarkLength);
        extra = kByteOrderMarkLength;
    }
    bool is_mbox =
        split != Split::None && buffer.size() >= 5 && std::memcmp(buffer.data(), "From ", 5) == 0;
    if (is_mbox && buffer.mapped() && split == Split::Parts && in_parts) {
        MboxParts parts(buffer.data(), buffer.size(), extra, source, max_size, buffer.guard());
        in_parts(parts);
        if (done) done();
        return buffer.changed() ? kChanged : std::string();
    }
    Splitter splitter(buffer, source, max_size, visit);
    splitter.in_mailbox_ = is_mbox;
    if (is_mbox)
        splitter.mbox(extra);
    else
        splitter.single(extra, known_size > extra ? known_size - extra : 0);
    if (done) done();
    if (buffer.error() != 0) return system_reason("read error", buffer.error());
    return buffer.changed() ? kChanged : std::string();
}

// Reads what the descriptor holds.  known_size: its size when it is a
// regular file, else 0.
std::string read_descriptor(int fd, const std::string &source, Split split, uint64_t known_size,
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
    return split_read(buffer, source, split, known_size, max_size, visit, done, in_parts);
}

std::string read_file(const std::string &path, Split split, uint64_t max_size,
                      const MessageVisitor &visit, const std::function<void()> &done,
                      const PartsReader &in_parts = nullptr) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_reason("cannot open", errno);
    std::string error =
        read_descriptor(fd, path, split, regular_size(fd, true), max_size, visit, done, in_parts);
    ::close(fd);
    return error;
}

// One read of this many bytes takes the whole of typical mail (97% of the
// files of the shared mail corpus are smaller), so that a Maildir file costs
// three system calls: open, read, close.
constexpr size_t kTypicalMessage = size_t(64) << 10;

// Reads the Maildir file open as fd.  A Maildir's files are written in its
// tmp/ folder and only then moved in, never written again: a read that
// returns fewer bytes than asked has reached the end, and only a file that
// fills the first read is asked its size.
std::string read_maildir_descriptor(int fd, const std::string &source, uint64_t max_size,
                                    const MessageVisitor &visit) {
    Buffer buffer(fd);
    buffer.fill_complete_file(kTypicalMessage);
    if (buffer.at_end())
        return split_read(buffer, source, Split::None, buffer.size(), max_size, visit, nullptr,
                          nullptr);
    uint64_t size = regular_size(fd, true);
    // A large file is mapped from its start, as any other is.
    if (size >= kBlock && lseek(fd, 0, SEEK_SET) == 0)
        return read_descriptor(fd, source, Split::None, size, max_size, visit, nullptr, nullptr);
    return split_read(buffer, source, Split::None, size, max_size, visit, nullptr, nullptr);
}

// The message of a Maildir file, number in its mailbox, with no text yet.
StoredMessage maildir_message(const MaildirFile &file, long number) {
    StoredMessage message;
    message.source = file.path;
    message.number = number;
    message.in_mailbox = true;
    message.folder = file.folder;
    message.name = file.name;
    return message;
}

// threads > 1: the files are delivered unread, for the threads that decode
// them to read with read_maildir_file.
std::string read_maildir(const std::string &path, uint64_t max_size, const MessageVisitor &visit,
                         const std::function<void()> &done, unsigned threads) {
    MaildirListing listing;
    std::string folder_error = listing.list(path, false);
    long number = 0;
    for (const MaildirFile &listed : listing.files()) {
        StoredMessage file = maildir_message(listed, ++number);
        if (threads > 1) {
            file.unread = true;
            visit(file);
            continue;
        }
        std::string error = read_maildir_file(file, max_size, visit);
        if (error.empty()) continue;
        file.error = error;
        visit(file);
    }
    // The files delivered unread are read through the folders open until
    // here.
    if (done) done();
    return folder_error;
}

} // namespace

std::string read_maildir_file(const StoredMessage &file, uint64_t max_size,
                              const MessageVisitor &visit) {
    int fd = ::openat(file.folder, file.source.c_str() + file.name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_reason("cannot open", errno);
    MessageVisitor numbered = [&](StoredMessage &message) {
        message.number = file.number;
        message.in_mailbox = true;
        visit(message);
    };
    std::string error = read_maildir_descriptor(fd, file.source, max_size, numbered);
    ::close(fd);
    return error;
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
    MaildirListing listing;
    if (!S_ISDIR(info.st_mode) || !listing.list(path, true).empty()) return;
    messages = static_cast<long>(listing.files().size());
    for (const MaildirFile &file : listing.files()) bytes += file.size;
}

std::string read_mailbox(const std::string &path, uint64_t max_size, const MessageVisitor &visit,
                         const std::function<void()> &done, unsigned threads,
                         const PartsReader &in_parts) {
    Split split = threads > 1 ? Split::Parts : Split::Stream;
    if (path == "-")
        return read_descriptor(STDIN_FILENO, "-", split, regular_size(STDIN_FILENO, false),
                               max_size, visit, done, in_parts);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return system_reason("cannot open", errno);
    if (S_ISDIR(info.st_mode)) return read_maildir(path, max_size, visit, done, threads);
    return read_file(path, split, max_size, visit, done, in_parts);
}

} // namespace tool
