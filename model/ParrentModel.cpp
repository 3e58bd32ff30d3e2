#include "model/ParrentModel.h"

#include <cstring>
#include <fstream>
#include <thread>

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

constexpr std::chrono::milliseconds TRunSignal::Period;
constexpr int TRunSignal::SpinRounds;

void TRunSignal::Relax() {
#if defined(__i386__) || defined(__x86_64__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

void TRunSignal::Notify() {
  // Taking the lock orders the change before a waiter's test of it, so a
  // waiter between its test and its block cannot miss the notification.
  { std::lock_guard<std::mutex> lock(Lock); }
  Changed.notify_all();
}

void TRunSignal::SetStopListener(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(ListenerLock);
  Listener = std::move(listener);
}

void TRunSignal::Stopped() {
  std::lock_guard<std::mutex> lock(ListenerLock);
  if (Listener) {
    try {
      Listener();
    } catch (...) {
      // A listener's failure must not end the run thread.
    }
  }
}

bool TParrentModel::StoreElfPath(const char* path) {
  if (ElfPath == nullptr) return false;
  if (path == nullptr) {
    ElfPath[0] = '\n';
    ElfPath[1] = '\0';
    return false;
  }
  // Never cut: a cut path could name another file.
  const size_t size = std::strlen(path) + 1;
  if (size > ElfPathCapacity) {
    char* larger = new char[size];
    delete[] ElfPath;
    ElfPath = larger;
    ElfPathCapacity = size;
  }
  std::memcpy(ElfPath, path, size);
  return ElfPathReadable();
}

bool TParrentModel::ElfPathReadable() const {
  if (ElfPath == nullptr || ElfPath[0] == '\n' || ElfPath[0] == '\0') return false;
  std::ifstream file(ElfPath, std::ios::binary);
  return file.is_open();
}

bool TParrentModel::CheckNextPosition(bool clear, bool& nextSet) {
  if (clear) {
    nextSet = false;
    return false;
  }
  if (!nextSet) StatusText.SetIfEmpty(NoNextParagraphText);
  return nextSet;
}

bool TParrentModel::CheckNextPosition(bool clear, TSharedFlag& nextSet) {
  if (clear) {
    nextSet.Release(false);
    return false;
  }
  const bool set = nextSet.Acquire();
  if (!set) StatusText.SetIfEmpty(NoNextParagraphText);
  return set;
}
