/*
 * Tests ByteKeyReader against scripted input, checking both the keys it returns and the waits it
 * asks for. The fake source never sleeps but records each timeout, so the tests run without delay
 * and can tell a brief wait from an unlimited one.
 */
#include "console/byte_key_reader.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace vortling {
namespace {

// Scripted input: each queued chunk becomes ready on one read, and the input
// ends after the last when `endsAfterInput` is set.
class FakeByteSource : public ByteSource {
 public:
  std::deque<std::string> input;
  bool endsAfterInput = false;
  std::vector<std::chrono::milliseconds> waits;  // every waitReadable's timeout

  // The read that takes the last chunk still returns true; the end shows only on the next one.
  bool readReady(std::string& into) override {
    if (input.empty()) return !endsAfterInput;
    into += input.front();
    input.pop_front();
    return true;
  }
  bool waitReadable(std::chrono::milliseconds timeout) override {
    waits.push_back(timeout);
    return !input.empty() || endsAfterInput;
  }
};

class ByteKeyReaderTest : public testing::Test {
 protected:
  FakeByteSource source;
  ByteKeyReader keys{source, KeySource::terminal};
};

TEST_F(ByteKeyReaderTest, ReturnsAtOnceWhenNoKeyWaits) {
  EXPECT_EQ(keys.readKey(), std::nullopt);
  EXPECT_TRUE(source.waits.empty()) << "reading never waits";
}

TEST_F(ByteKeyReaderTest, KeysComeInOrderAndSequencesWhole) {
  source.input = {"\x1b[A\r", "q"};
  // Built from a character list because a plain literal would stop at the leading NUL.
  EXPECT_EQ(keys.readKey(), (Key{std::string{'\0', '\x48'}}));
  EXPECT_EQ(keys.readKey(), Key{"\r"});
  EXPECT_EQ(keys.readKey(), Key{"q"});
  EXPECT_EQ(keys.readKey(), std::nullopt);
}

TEST_F(ByteKeyReaderTest, SequenceSplitAcrossReadsWaitsBrieflyForItsRest) {
  source.input = {"\x1b[2", "4~"};
  // The first read leaves ESC [ 2 incomplete; the wait finds "4~" queued, and a second read
  // completes the key.
  EXPECT_EQ(keys.readKey(), (Key{std::string{'\0', '\x86'}}));
  ASSERT_EQ(source.waits.size(), 1u);
  EXPECT_GT(source.waits[0].count(), 0);
  EXPECT_EQ(keys.readKey(), std::nullopt);
}

TEST_F(ByteKeyReaderTest, LoneEscapeIsTheEscKey) {
  source.input = {"\x1b"};
  // Nothing follows within the wait, so the reader decodes again as if input had ended.
  EXPECT_EQ(keys.readKey(), Key{"\x1b"});
}

TEST_F(ByteKeyReaderTest, LfFromATerminalIsCtrlJAndFromAStreamEnter) {
  source.input = {"\n\r"};
  EXPECT_EQ(keys.readKey(), Key{"\n"});
  EXPECT_TRUE(keys.readKey()->isEnter());

  FakeByteSource pipe;
  pipe.input = {"\n"};
  ByteKeyReader fromPipe(pipe, KeySource::stream);
  EXPECT_TRUE(fromPipe.readKey()->isEnter());
}

TEST_F(ByteKeyReaderTest, EndOfInputIsAKeyThatIsNotEnter) {
  source.input = {"\r"};
  source.endsAfterInput = true;
  EXPECT_TRUE(keys.readKey()->isEnter());
  // The buffer is empty and this read reports the end, which becomes a key instead of nullopt.
  std::optional<Key> key = keys.readKey();
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->endOfInput);
  EXPECT_FALSE(key->isEnter());
}

TEST_F(ByteKeyReaderTest, WaitingWaitsWithoutLimitOnlyWhenNothingIsThere) {
  source.input = {"xy"};
  EXPECT_EQ(keys.readKey(), Key{"x"});
  // One read took both bytes, so "y" is still buffered and the source isn't asked to wait.
  keys.waitForKey();
  EXPECT_TRUE(source.waits.empty()) << "a key is already read";
  EXPECT_EQ(keys.readKey(), Key{"y"});
  keys.waitForKey();
  ASSERT_EQ(source.waits.size(), 1u);
  EXPECT_LT(source.waits[0].count(), 0);
}

}  // namespace
}  // namespace vortling
