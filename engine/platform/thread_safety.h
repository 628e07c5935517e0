// Annotations for Clang's thread-safety analysis (-Wthread-safety): which
// lock guards what, the order locks are taken in, and what a function
// expects held. The clang build turns a breach into an error; on other
// compilers they expand to nothing.
#pragma once

#if defined(__clang__)
#define QB_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QB_THREAD_ANNOTATION(x)
#endif

// A type whose objects are locks.
#define CAPABILITY(name) QB_THREAD_ANNOTATION(capability(name))
// A type that holds a lock for its lifetime.
#define SCOPED_CAPABILITY QB_THREAD_ANNOTATION(scoped_lockable)
// The field or variable is read and written only with the lock held.
#define GUARDED_BY(lock) QB_THREAD_ANNOTATION(guarded_by(lock))
// What the pointer points at is guarded by the lock.
#define PT_GUARDED_BY(lock) QB_THREAD_ANNOTATION(pt_guarded_by(lock))
// The lock order: this lock is taken before / after the named ones.
#define ACQUIRED_BEFORE(...) QB_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) QB_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// The caller must hold the locks.
#define REQUIRES(...) QB_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function takes / lets go of the locks (or of *this).
#define ACQUIRE(...) QB_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) QB_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The caller must not hold the locks (the function takes them itself).
#define EXCLUDES(...) QB_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// From here on the lock counts as held (a role another lock stands in for).
#define ASSERT_CAPABILITY(lock) QB_THREAD_ANNOTATION(assert_capability(lock))
// The function returns a reference to the lock.
#define RETURN_CAPABILITY(lock) QB_THREAD_ANNOTATION(lock_returned(lock))
// The analysis is off for this function; say why beside it.
#define NO_THREAD_SAFETY_ANALYSIS QB_THREAD_ANNOTATION(no_thread_safety_analysis)
