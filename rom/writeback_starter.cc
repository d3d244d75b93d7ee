/*
 * One mutex guards two marks: startUpTo raises requested_, and the thread in run() passes the
 * bytes between started_ and requested_ to the image, then moves started_ up. The same condition
 * variable wakes the thread and a waiting finish(). A failure is kept in failure_ and rethrown on
 * the caller's side.
 */
#include "rom/writeback_starter.h"

#include <algorithm>
#include <system_error>

namespace vortling {

WritebackStarter::WritebackStarter(ImageFile& image) : image_(image) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: startUpTo hands the windows on itself.
  }
}

WritebackStarter::~WritebackStarter() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void WritebackStarter::startUpTo(std::uint64_t end) {
  std::unique_lock<std::mutex> lock(mutex_);
  throwIfFailed();
  requested_ = std::max(requested_, end);
  if (!thread_.joinable()) {
    handOn(lock);
    throwIfFailed();
    return;
  }
  lock.unlock();
  changed_.notify_all();
}

void WritebackStarter::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return failure_ || (started_ == requested_ && !handingOn_); });
  throwIfFailed();
}

void WritebackStarter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // After a failure started_ stays behind requested_: without the failure_ test the thread would
    // loop without releasing the mutex.
    changed_.wait(lock, [this] { return stopping_ || (!failure_ && started_ < requested_); });
    if (stopping_) return;
    handOn(lock);
    changed_.notify_all();
  }
}

void WritebackStarter::handOn(std::unique_lock<std::mutex>& lock) {
  std::uint64_t from = started_;
  std::uint64_t to = requested_;
  if (from >= to || failure_) return;
  handingOn_ = true;
  // Unlocked so that startUpTo can raise requested_ during the call; what it adds past `to` waits
  // for the next round.
  lock.unlock();
  std::exception_ptr failure;
  try {
    image_.startWriteback(from, to - from);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  handingOn_ = false;
  if (failure) {
    failure_ = failure;
  } else {
    started_ = to;
  }
}

void WritebackStarter::throwIfFailed() {
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace vortling
