/*
 * Checks on real descriptors that a move hands over ownership whole, and that closing through
 * reset leaves errno alone.
 */
#include "platform/posix_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace vortling {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FdTest, ClosesOnceWhereverItWasMovedTo) {
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    Fd first(raw);
    Fd second(std::move(first));
    EXPECT_FALSE(first.valid());
    Fd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), raw);
    EXPECT_TRUE(isOpen(raw));
  }
  // This holds only while nothing else opens a descriptor in between, since the system hands out
  // the lowest free number again.
  EXPECT_FALSE(isOpen(raw)) << "closed when its last owner went";
}

TEST(FdTest, LeavesErrnoForTheFailureThatCameBefore) {
  Fd fd(::open("/nonexistent/vortling", O_RDONLY));
  EXPECT_FALSE(fd.valid());
  int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(raw, 0);
  fd = Fd(raw);
  errno = ENOENT;
  fd.reset();
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(isOpen(raw));
}

}  // namespace
}  // namespace vortling
