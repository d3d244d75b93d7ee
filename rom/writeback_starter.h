#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/file_system.h"

namespace vortling {

// Hands an image's rewritten windows to the system for writeback
// (ImageFile::startWriteback) from a thread of its own, so that the
// conversion goes on reading and writing while the system turns the pages
// into disk writes, and the final flush has little left to wait for. Only
// the start of the writeback is asked for; nothing here waits for the disk
// or changes what reaches it, and the image's flush stays the caller's.
//
// Owned by one conversion, and ended (finish, then the destructor) before
// the image is flushed or put back. Make it while termination signals are
// held back (DeferredTermination): its thread inherits that and never takes
// such a signal, so they still reach the program only between images. Where
// no thread can be started the caller's thread hands the windows on.
class WritebackStarter {
 public:
  explicit WritebackStarter(ImageFile& image);
  // Lets the windows being handed on finish, drops the rest and ends the
  // thread. Never throws.
  ~WritebackStarter();
  WritebackStarter(const WritebackStarter&) = delete;
  WritebackStarter& operator=(const WritebackStarter&) = delete;

  // The image's bytes before `end` are rewritten for good: their writeback
  // may start. Returns at once; requests not yet handed on are joined into
  // one writeback, so memory does not grow. Throws what handing on an earlier
  // window threw; nothing more is handed on after that.
  void startUpTo(std::uint64_t end);
  // Returns when everything asked for has been handed on; throws what
  // handing on any of it threw.
  void finish();

 private:
  void run();
  // Hands on [started_, requested_); called with `lock` held.
  void handOn(std::unique_lock<std::mutex>& lock);
  void throwIfFailed();

  ImageFile& image_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t requested_ = 0;  // bytes before this may be handed on
  std::uint64_t started_ = 0;    // bytes before this have been handed on
  bool handingOn_ = false;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::thread thread_;  // none when no thread could be started
};

}  // namespace vortling
