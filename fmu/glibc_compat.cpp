// What lets the FMU's Linux binaries load with the C library of older
// distributions (glibc 2.28 and later: RHEL 8, Ubuntu 20.04, Debian 10), where
// many FMI tools run, although they are built against a newer one.
//
// The binaries carry their own copy of the C++ runtime and of libgcc, and
// those copies, compiled for the build machine's C library, ask it for four
// things under symbol versions that older libraries lack:
//
//   _dl_find_object        (GLIBC_2.35)  libgcc's unwinder, for every frame an
//                                        exception passes;
//   __libc_single_threaded (GLIBC_2.32)  the C++ runtime, to skip atomic
//                                        operations while a process has one
//                                        thread;
//   pthread_once,
//   __pthread_key_create   (GLIBC_2.34)  the C++ runtime's one-time
//                                        initialisation and thread-specific
//                                        data, since glibc 2.34 under a new
//                                        version in libc.so.6 (before: in
//                                        libpthread.so.0).
//
// Each is defined here, in the binary (hidden: the version script exports the
// standard's functions alone), so the link binds the runtime's references to
// these definitions instead of the C library's new versions.  A test reads
// every binary's dynamic symbol table back and allows nothing newer than
// GLIBC_2.28.
#include <pthread.h>

#include "find_object.h"

#define PCM_HIDDEN __attribute__((visibility("hidden")))

// The unwinder's question, answered from the program headers (find_object.h).
extern "C" PCM_HIDDEN int _dl_find_object(void* address, dl_find_object* result) noexcept {
    return pcm::fmu::findObject(address, result);
}

// Zero says "more than one thread may run": the runtime then always takes the
// atomic path, which is right whatever the process does.  Only speed is lost
// while a process has a single thread.
extern "C" {
PCM_HIDDEN char __libc_single_threaded = 0;
}

// The two thread functions under their first version, GLIBC_2.2.5, which
// every glibc offers: from libpthread.so.0 before 2.34 (the binary names it
// as needed, see binaries.cmake) and from libc.so.6 since, which keeps the
// old version beside the new one for programs linked before the move.
extern "C" int pcm_pthread_once_2_2_5(pthread_once_t* once, void (*initialize)());
extern "C" int pcm_pthread_key_create_2_2_5(pthread_key_t* key, void (*destroy)(void*));
__asm__(".symver pcm_pthread_once_2_2_5, pthread_once@GLIBC_2.2.5");
__asm__(".symver pcm_pthread_key_create_2_2_5, __pthread_key_create@GLIBC_2.2.5");

extern "C" PCM_HIDDEN int pthread_once(pthread_once_t* once, void (*initialize)()) {
    return pcm_pthread_once_2_2_5(once, initialize);
}

// The C library's internal name for pthread_key_create, which the C++
// runtime's thread layer uses.
extern "C" PCM_HIDDEN int __pthread_key_create(pthread_key_t* key, void (*destroy)(void*)) {
    return pcm_pthread_key_create_2_2_5(key, destroy);
}
