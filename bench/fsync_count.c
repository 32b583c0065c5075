// LD_PRELOAD shim: counts fsync-family calls so the save bench can report
// commits per save. ge_bench finds bench_fsync_count() with dlsym.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <unistd.h>

static long g_count;

long bench_fsync_count(void) { return g_count; }

int fsync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    ++g_count;
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    ++g_count;
    return real(fd);
}
