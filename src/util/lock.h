// KySemaphore: one holder at a time, not re-entrant. The records of the library hold one each
// (through a pointer in the public records, so that C callers see an opaque type).
#ifndef ZTSQL_UTIL_LOCK_H
#define ZTSQL_UTIL_LOCK_H

#include <mutex>

struct KySemaphore {
  std::mutex mutex;
  void lock() { mutex.lock(); }
  void unlock() { mutex.unlock(); }
};

// Holds a KySemaphore for a scope; a null semaphore is not taken.
class KyLockGuard {
 public:
  explicit KyLockGuard(KySemaphore* semaphore) : semaphore_(semaphore) {
    if (semaphore_ != nullptr) semaphore_->lock();
  }
  ~KyLockGuard() {
    if (semaphore_ != nullptr) semaphore_->unlock();
  }
  KyLockGuard(const KyLockGuard&) = delete;
  KyLockGuard& operator=(const KyLockGuard&) = delete;

 private:
  KySemaphore* semaphore_;
};

#endif
