/* A preloaded library that makes one system call of the command fail, as the
 * host allocator's failure control does for memory.
 *
 *   MAILVIEW_FAULT=FAMILY:K:WHAT   the K-th call (from 1) of FAMILY fails
 *   MAILVIEW_FAULT_COUNTS=PATH     at exit, "FAMILY COUNT" lines to PATH
 *
 * FAMILY is one of open (open, openat, opendir), read, mmap, write, close,
 * fork (fork, vfork, posix_spawn, posix_spawnp) and exec (the exec calls).
 * WHAT is an errno name (EIO, ENOSPC, EINTR, EAGAIN, ENOMEM, ENOENT, EMFILE)
 * or "short": that read or write moves half its bytes (at least one).
 * A failed close has closed its descriptor all the same, as on Linux.
 *
 * Only calls made through the dynamic linker are seen: the C library's own
 * calls (stdio's writes, the loader's opens) go past.  Writes to standard
 * error are neither counted nor failed, so that the error line of a run can
 * always be read.  Counts are kept per process; a child's are lost when it
 * replaces itself, and the programs it runs do not load this library. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum family { F_OPEN, F_READ, F_MMAP, F_WRITE, F_CLOSE, F_FORK, F_EXEC, F_COUNT };

static const char *const family_names[F_COUNT] = {"open",  "read", "mmap", "write",
                                                  "close", "fork", "exec"};

static const struct {
    const char *name;
    int value;
} errno_names[] = {
    {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EINTR", EINTR},   {"EAGAIN", EAGAIN},
    {"ENOMEM", ENOMEM}, {"ENOENT", ENOENT}, {"EMFILE", EMFILE},
};

/* The fault asked for: none while fault_family is F_COUNT. */
static int fault_family = F_COUNT;
static long fault_at;
static int fault_errno;
static int fault_short;
static atomic_long calls[F_COUNT];

static void parse_fault(const char *spec) {
    char family[16], what[16];
    long at;
    if (sscanf(spec, "%15[a-z]:%ld:%15s", family, &at, what) != 3 || at < 1) return;
    for (int f = 0; f < F_COUNT; ++f)
        if (strcmp(family, family_names[f]) == 0) fault_family = f;
    fault_at = at;
    fault_short = strcmp(what, "short") == 0;
    for (size_t i = 0; i < sizeof errno_names / sizeof errno_names[0]; ++i)
        if (strcmp(what, errno_names[i].name) == 0) fault_errno = errno_names[i].value;
    if (!fault_short && fault_errno == 0) fault_family = F_COUNT;
}

/* Only the command is faulted: the programs it runs (a pager) are not. */
__attribute__((constructor)) static void read_fault(void) {
    const char *spec = getenv("MAILVIEW_FAULT");
    if (spec) parse_fault(spec);
    unsetenv("LD_PRELOAD");
}

/* Written with raw system calls: the counted functions are this file's. */
__attribute__((destructor)) static void write_counts(void) {
    const char *path = getenv("MAILVIEW_FAULT_COUNTS");
    if (!path) return;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                          0644);
    if (fd < 0) return;
    char text[256];
    int length = 0;
    for (int f = 0; f < F_COUNT; ++f)
        length += snprintf(text + length, sizeof text - (size_t)length, "%s %ld\n",
                           family_names[f], atomic_load(&calls[f]));
    syscall(SYS_write, fd, text, (size_t)length);
    syscall(SYS_close, fd);
}

/* Counts a call; whether it is the one to fail. */
static int hit(enum family f) {
    long n = atomic_fetch_add(&calls[f], 1) + 1;
    return fault_family == (int)f && n == fault_at;
}

/* Counts a call of a family that cannot be short; whether it fails, with
 * errno set when it does. */
static int fails(enum family f) {
    if (!hit(f) || fault_short) return 0;
    errno = fault_errno;
    return 1;
}

static void *next(const char *name) {
    return dlsym(RTLD_NEXT, name);
}

#define NEXT(type, name) ((type)next(#name))

/* The mode argument of an open call that has one, read into mode. */
#define OPEN_MODE(flags, mode)                                                                     \
    do {                                                                                           \
        if (((flags) & O_CREAT) != 0 || ((flags) & O_TMPFILE) == O_TMPFILE) {                      \
            va_list args;                                                                          \
            va_start(args, flags);                                                                 \
            (mode) = va_arg(args, mode_t);                                                         \
            va_end(args);                                                                          \
        }                                                                                          \
    } while (0)

int open(const char *path, int flags, ...) {
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    if (fails(F_OPEN)) return -1;
    return NEXT(int (*)(const char *, int, ...), open)(path, flags, mode);
}

int open64(const char *path, int flags, ...) {
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    if (fails(F_OPEN)) return -1;
    return NEXT(int (*)(const char *, int, ...), open64)(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
    mode_t mode = 0;
    OPEN_MODE(flags, mode);
    if (fails(F_OPEN)) return -1;
    return NEXT(int (*)(int, const char *, int, ...), openat)(dir, path, flags, mode);
}

DIR *opendir(const char *path) {
    if (fails(F_OPEN)) return NULL;
    return NEXT(DIR * (*)(const char *), opendir)(path);
}

/* The byte count a short transfer moves instead of count. */
static size_t shortened(size_t count) {
    return count > 1 ? count / 2 : count;
}

ssize_t read(int fd, void *buffer, size_t count) {
    if (hit(F_READ)) {
        if (fault_short) return NEXT(ssize_t (*)(int, void *, size_t), read)(fd, buffer, shortened(count));
        errno = fault_errno;
        return -1;
    }
    return NEXT(ssize_t (*)(int, void *, size_t), read)(fd, buffer, count);
}

ssize_t write(int fd, const void *buffer, size_t count) {
    if (fd != STDERR_FILENO && hit(F_WRITE)) {
        if (fault_short)
            return NEXT(ssize_t (*)(int, const void *, size_t), write)(fd, buffer, shortened(count));
        errno = fault_errno;
        return -1;
    }
    return NEXT(ssize_t (*)(int, const void *, size_t), write)(fd, buffer, count);
}

void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset) {
    if (fails(F_MMAP)) return MAP_FAILED;
    return NEXT(void *(*)(void *, size_t, int, int, int, off_t), mmap)(address, length,
                                                                      protection, flags, fd,
                                                                      offset);
}

void *mmap64(void *address, size_t length, int protection, int flags, int fd, off64_t offset) {
    if (fails(F_MMAP)) return MAP_FAILED;
    return NEXT(void *(*)(void *, size_t, int, int, int, off64_t), mmap64)(address, length,
                                                                          protection, flags, fd,
                                                                          offset);
}

int close(int fd) {
    int result = NEXT(int (*)(int), close)(fd);
    return fails(F_CLOSE) ? -1 : result;
}

pid_t fork(void) {
    if (fails(F_FORK)) return -1;
    return NEXT(pid_t (*)(void), fork)();
}

pid_t vfork(void) {
    /* vfork's child may not return through this frame: a fork stands in. */
    return fork();
}

int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                const posix_spawnattr_t *attributes, char *const argv[], char *const envp[]) {
    if (fails(F_FORK)) return errno;
    return NEXT(int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                        const posix_spawnattr_t *, char *const[], char *const[]),
                posix_spawn)(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t *pid, const char *file, const posix_spawn_file_actions_t *actions,
                 const posix_spawnattr_t *attributes, char *const argv[], char *const envp[]) {
    if (fails(F_FORK)) return errno;
    return NEXT(int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *,
                        const posix_spawnattr_t *, char *const[], char *const[]),
                posix_spawnp)(pid, file, actions, attributes, argv, envp);
}

int execve(const char *path, char *const argv[], char *const envp[]) {
    if (fails(F_EXEC)) return -1;
    return NEXT(int (*)(const char *, char *const[], char *const[]), execve)(path, argv, envp);
}

int execv(const char *path, char *const argv[]) {
    if (fails(F_EXEC)) return -1;
    return NEXT(int (*)(const char *, char *const[]), execv)(path, argv);
}

int execvp(const char *file, char *const argv[]) {
    if (fails(F_EXEC)) return -1;
    return NEXT(int (*)(const char *, char *const[]), execvp)(file, argv);
}

int execvpe(const char *file, char *const argv[], char *const envp[]) {
    if (fails(F_EXEC)) return -1;
    return NEXT(int (*)(const char *, char *const[], char *const[]), execvpe)(file, argv, envp);
}

/* The list forms gather their words and go on as the vector forms. */
#define MOST_WORDS 64

static int gather(const char *first, va_list args, char **words) {
    int n = 0;
    words[n++] = (char *)first;
    while (n < MOST_WORDS && (words[n] = va_arg(args, char *)) != NULL) ++n;
    if (n == MOST_WORDS) {
        errno = E2BIG;
        return -1;
    }
    return n;
}

/* Runs the gathered words as execv does, or as execvp when search is set. */
static int exec_words(const char *target, const char *word, va_list args, int search) {
    char *words[MOST_WORDS];
    if (gather(word, args, words) < 0 || fails(F_EXEC)) return -1;
    if (search) return NEXT(int (*)(const char *, char *const[]), execvp)(target, words);
    return NEXT(int (*)(const char *, char *const[]), execv)(target, words);
}

int execl(const char *path, const char *word, ...) {
    va_list args;
    va_start(args, word);
    int result = exec_words(path, word, args, 0);
    va_end(args);
    return result;
}

int execlp(const char *file, const char *word, ...) {
    va_list args;
    va_start(args, word);
    int result = exec_words(file, word, args, 1);
    va_end(args);
    return result;
}
