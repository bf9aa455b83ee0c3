// SANE's back ends run their reader as a thread whose cancellation type they set to
// asynchronous, and cancel it when a scan is cancelled or a read fails. Cancelled at any
// instruction, a reader inside malloc leaves the allocator's lock held, and the next reader's
// malloc waits on it for ever: the tests that end reads early hung now and then (the hung
// process showed the new reader waiting on the allocator's lock and the test reading the
// pipe). Linked into a test program, this makes the asynchronous type deferred for the whole
// process: a reader is then cancelled at its next cancellation point (its write to the pipe),
// never inside the allocator. The program itself leaves the back ends as they are.
#include <dlfcn.h>
#include <pthread.h>

extern "C" __attribute__((visibility("default"))) int pthread_setcanceltype(int type, int* old) noexcept
{
    using Real = int (*)(int, int*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "pthread_setcanceltype"));
    return real(type == PTHREAD_CANCEL_ASYNCHRONOUS ? PTHREAD_CANCEL_DEFERRED : type, old);
}
