/* What the library's C test programs share: failed checks counted on stderr, and counters
 * that callback threads raise and the main thread waits on (at most 30 s, so a library that
 * never calls back fails the check instead of hanging the run). */
#ifndef ZARVIX_C_TEST_SUPPORT_H
#define ZARVIX_C_TEST_SUPPORT_H

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <time.h>

static int failures = 0;

static inline void Check(int ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

static pthread_mutex_t counterLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t counterChanged = PTHREAD_COND_INITIALIZER;

static inline void Raise(int* counter)
{
    pthread_mutex_lock(&counterLock);
    ++*counter;
    pthread_cond_broadcast(&counterChanged);
    pthread_mutex_unlock(&counterLock);
}

static inline int Read(const int* counter)
{
    pthread_mutex_lock(&counterLock);
    const int v = *counter;
    pthread_mutex_unlock(&counterLock);
    return v;
}

/* Waits until *counter reaches `count`; 1 when it did. */
static inline int WaitCount(const int* counter, int count)
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 30;
    pthread_mutex_lock(&counterLock);
    int r = 0;
    while (*counter < count && r != ETIMEDOUT) r = pthread_cond_timedwait(&counterChanged, &counterLock, &until);
    const int reached = *counter >= count;
    pthread_mutex_unlock(&counterLock);
    return reached;
}

/* Waits until *counter reaches `count`, however long that takes: for progress a slow build
 * (a sanitizer's) must not fail on, where the test's time limit ends a run that stalls. */
static inline void WaitUntilCount(const int* counter, int count)
{
    pthread_mutex_lock(&counterLock);
    while (*counter < count) pthread_cond_wait(&counterChanged, &counterLock);
    pthread_mutex_unlock(&counterLock);
}

#endif
