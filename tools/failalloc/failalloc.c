/* libquellbore-failalloc: an LD_PRELOAD shim that makes one allocation call
 * fail, for testing how a program copes with running out of memory.
 *
 *   QUELLBORE_FAIL_ALLOC=N          call N (1 = the first one made once
 *                                   main runs) returns null with ENOMEM
 *   QUELLBORE_FAIL_ALLOC_PERSIST=1  every call from N on fails
 *   QUELLBORE_FAIL_ALLOC_COUNT=FILE at exit, writes the number of calls
 *                                   counted and how many failed
 *
 * With QUELLBORE_FAIL_ALLOC set, a crash (SIGSEGV, SIGBUS, SIGABRT, SIGFPE,
 * SIGILL) first prints "failalloc: signal S in OBJECT" on stderr: the
 * innermost object of the stack other than the C and C++ runtimes, so that
 * a crash in the program can be told from one inside a library.
 *
 * Counted: malloc, calloc, realloc (to a non-zero size), reallocarray,
 * aligned_alloc, posix_memalign, memalign, valloc, pvalloc, and through them
 * C++'s operator new. Calls before main (library start-up) are not counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <fcntl.h>
#include <execinfo.h>
#include <signal.h>

typedef void* (*MallocFn)(size_t);
typedef void* (*CallocFn)(size_t, size_t);
typedef void* (*ReallocFn)(void*, size_t);
typedef void* (*AlignedFn)(size_t, size_t);
typedef int (*PosixMemalignFn)(void**, size_t, size_t);
typedef void* (*VallocFn)(size_t);
typedef int (*StartMainFn)(int (*)(int, char**, char**), int, char**, void (*)(void), void (*)(void),
                           void (*)(void), void*);

static MallocFn real_malloc;
static CallocFn real_calloc;
static ReallocFn real_realloc;
static AlignedFn real_aligned_alloc;
static PosixMemalignFn real_posix_memalign;
static AlignedFn real_memalign;
static VallocFn real_valloc;
static VallocFn real_pvalloc;
static void (*real_free)(void*);

static atomic_long calls;
static atomic_long failures;
static long fail_at;     /* 0: never */
static int persist;
static int armed;        /* set once main runs */
static const char* count_path;

/* dlsym may allocate while the real functions are looked up. */
static char bootstrap[8192];
static size_t bootstrap_used;
static int resolving;

static void* bootstrap_alloc(size_t size) {
    size = (size + 15) & ~(size_t)15;
    if (bootstrap_used + size > sizeof bootstrap) return NULL;
    void* p = bootstrap + bootstrap_used;
    bootstrap_used += size;
    return p;
}

static int from_bootstrap(const void* p) {
    return (const char*)p >= bootstrap && (const char*)p < bootstrap + sizeof bootstrap;
}

static void resolve(void) {
    if (real_malloc || resolving) return;
    resolving = 1;
    real_calloc = (CallocFn)dlsym(RTLD_NEXT, "calloc");
    real_realloc = (ReallocFn)dlsym(RTLD_NEXT, "realloc");
    real_aligned_alloc = (AlignedFn)dlsym(RTLD_NEXT, "aligned_alloc");
    real_posix_memalign = (PosixMemalignFn)dlsym(RTLD_NEXT, "posix_memalign");
    real_memalign = (AlignedFn)dlsym(RTLD_NEXT, "memalign");
    real_valloc = (VallocFn)dlsym(RTLD_NEXT, "valloc");
    real_pvalloc = (VallocFn)dlsym(RTLD_NEXT, "pvalloc");
    real_free = (void (*)(void*))dlsym(RTLD_NEXT, "free");
    real_malloc = (MallocFn)dlsym(RTLD_NEXT, "malloc");
    resolving = 0;
}

/* 1 when this call is to fail. */
static int should_fail(void) {
    if (!armed || fail_at <= 0) {
        if (armed) atomic_fetch_add(&calls, 1);
        return 0;
    }
    long n = atomic_fetch_add(&calls, 1) + 1;
    if (n == fail_at || (persist && n > fail_at)) {
        atomic_fetch_add(&failures, 1);
        errno = ENOMEM;
        return 1;
    }
    return 0;
}

void* malloc(size_t size) {
    resolve();
    if (!real_malloc) return bootstrap_alloc(size);
    if (should_fail()) return NULL;
    return real_malloc(size);
}

void* calloc(size_t count, size_t size) {
    resolve();
    if (!real_calloc || resolving) {
        if (size && count > SIZE_MAX / size) return NULL;
        return bootstrap_alloc(count * size); /* static memory is zero */
    }
    if (should_fail()) return NULL;
    return real_calloc(count, size);
}

void* realloc(void* block, size_t size) {
    resolve();
    if (from_bootstrap(block)) {
        void* fresh = malloc(size);
        if (fresh) memcpy(fresh, block, size); /* the old block is the bootstrap's: at most its size */
        return fresh;
    }
    if (size != 0 && should_fail()) return NULL;
    return real_realloc(block, size);
}

void* reallocarray(void* block, size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return realloc(block, count * size);
}

void free(void* block) {
    if (!block || from_bootstrap(block)) return;
    resolve();
    if (real_free) real_free(block); /* while resolving, a block is left */
}

void* aligned_alloc(size_t alignment, size_t size) {
    resolve();
    if (should_fail()) return NULL;
    return real_aligned_alloc(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    resolve();
    if (should_fail()) return ENOMEM;
    return real_posix_memalign(out, alignment, size);
}

void* memalign(size_t alignment, size_t size) {
    resolve();
    if (should_fail()) return NULL;
    return real_memalign(alignment, size);
}

void* valloc(size_t size) {
    resolve();
    if (should_fail()) return NULL;
    return real_valloc(size);
}

void* pvalloc(size_t size) {
    resolve();
    if (should_fail()) return NULL;
    return real_pvalloc(size);
}

static void write_count(void) {
    if (!count_path) return;
    int fd = open(count_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    char text[64];
    int n = snprintf(text, sizeof text, "%ld %ld\n", (long)atomic_load(&calls), (long)atomic_load(&failures));
    if (n > 0) {
        ssize_t w = write(fd, text, (size_t)n);
        (void)w;
    }
    close(fd);
}

static int runtime_object(const char* name) {
    static const char* const runtimes[] = {"libc.so", "libc-", "libstdc++", "libgcc_s", "ld-linux",
                                           "libquellbore-failalloc", "libasan", "libclang_rt", "libubsan",
                                           "libpthread"};
    for (size_t i = 0; i < sizeof runtimes / sizeof runtimes[0]; ++i)
        if (strncmp(name, runtimes[i], strlen(runtimes[i])) == 0) return 1;
    return 0;
}

static void on_crash(int sig) {
    void* frames[64];
    int n = backtrace(frames, 64);
    const char* blame = "an unknown place";
    for (int i = 0; i < n; ++i) {
        Dl_info info;
        /* A return address points after the call: look one byte back. */
        if (!dladdr((char*)frames[i] - 1, &info) || !info.dli_fname) continue;
        const char* slash = strrchr(info.dli_fname, '/');
        const char* name = slash ? slash + 1 : info.dli_fname;
        if (!*name || runtime_object(name)) continue;
        blame = name;
        break;
    }
    char text[256];
    int len = snprintf(text, sizeof text, "failalloc: signal %d in %s\n", sig, blame);
    if (len > 0) {
        ssize_t w = write(2, text, (size_t)len);
        (void)w;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

static void catch_crashes(void) {
    void* warm[2];
    backtrace(warm, 2); /* loads the unwinder now, while memory is there */
    /* A stack overflow is reported too: the handler runs on a stack of its
     * own (the main thread's). */
    static char alternate[64 * 1024];
    stack_t stack;
    memset(&stack, 0, sizeof stack);
    stack.ss_sp = alternate;
    stack.ss_size = sizeof alternate;
    sigaltstack(&stack, NULL);
    const int signals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
    for (size_t i = 0; i < sizeof signals / sizeof signals[0]; ++i) {
        struct sigaction action;
        memset(&action, 0, sizeof action);
        action.sa_handler = on_crash;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_NODEFER | SA_RESETHAND | SA_ONSTACK;
        sigaction(signals[i], &action, NULL);
    }
}

/* Counting starts with main: what the libraries allocate while they load is
 * not the program's doing. */
int __libc_start_main(int (*main_fn)(int, char**, char**), int argc, char** argv, void (*init)(void),
                      void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
    StartMainFn real_start = (StartMainFn)dlsym(RTLD_NEXT, "__libc_start_main");
    const char* at = getenv("QUELLBORE_FAIL_ALLOC");
    fail_at = at ? atol(at) : 0;
    const char* p = getenv("QUELLBORE_FAIL_ALLOC_PERSIST");
    persist = p && *p == '1';
    count_path = getenv("QUELLBORE_FAIL_ALLOC_COUNT");
    if (count_path) atexit(write_count);
    if (fail_at > 0) catch_crashes();
    armed = 1;
    return real_start(main_fn, argc, argv, init, fini, rtld_fini, stack_end);
}
