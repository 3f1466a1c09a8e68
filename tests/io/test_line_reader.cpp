// The handle's line reader: the same lines, NUL marks and push-backs from
// memory, from a descriptor and from a stream without one, checked against
// a plain split of the bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "io/handle_internal.h"

using vexo::detail::Line;
using vexo::detail::LineReader;

namespace {

struct Expected {
  std::string text;
  bool has_nul;
};

// The oracle: cut after every line feed; what follows the last one is a
// line of its own when it is not empty.
std::vector<Expected> split(const std::string &bytes) {
  std::vector<Expected> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    std::size_t end = lf == std::string::npos ? bytes.size() : lf + 1;
    std::string line = bytes.substr(start, end - start);
    out.push_back({line, line.find('\0') != std::string::npos});
    start = end;
  }
  return out;
}

enum class Source { kMemory, kDescriptor, kStreamWithoutDescriptor };
const char *name(Source s) {
  switch (s) {
    case Source::kMemory: return "memory";
    case Source::kDescriptor: return "descriptor";
    default: return "stream without descriptor";
  }
}

// Reads every line, pushing back every line whose index the push pattern
// picks, and checks each line and the end against the oracle.
void check(const std::string &bytes, Source source, unsigned seed) {
  SCOPED_TRACE(std::string(name(source)) + ", " + std::to_string(bytes.size()) + " bytes, seed " +
               std::to_string(seed));
  // An exact-size copy, so that a read past the end shows under the sanitizers.
  std::vector<char> data(bytes.begin(), bytes.end());
  std::FILE *stream = nullptr;
  LineReader r;
  if (source == Source::kMemory) {
    r.read_memory(data.data(), data.size());
  } else if (source == Source::kDescriptor) {
    stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), stream);
    std::rewind(stream);
    r.read_stream(stream);
  } else {
    // A memory stream has no descriptor: the reader takes its blocks
    // through stdio.
    stream = data.empty() ? std::fopen("/dev/null", "r") : fmemopen(data.data(), data.size(), "r");
    ASSERT_NE(stream, nullptr);
    r.read_stream(stream);
  }
  const std::vector<Expected> want = split(bytes);
  std::mt19937 rng(seed);
  Line l;
  for (std::size_t i = 0; i < want.size(); ++i) {
    ASSERT_TRUE(r.next(&l)) << "line " << i;
    EXPECT_EQ(std::string(l.text, l.n), want[i].text) << "line " << i;
    EXPECT_EQ(l.has_nul, want[i].has_nul) << "line " << i;
    if (rng() % 3 == 0) {
      r.unread();
      EXPECT_FALSE(r.at_end());
      ASSERT_TRUE(r.next(&l));
      EXPECT_EQ(std::string(l.text, l.n), want[i].text) << "pushed-back line " << i;
    }
  }
  EXPECT_FALSE(r.next(&l));
  EXPECT_TRUE(r.at_end());
  EXPECT_FALSE(r.next(&l));  // the end stays
  if (stream != nullptr) std::fclose(stream);
}

// Random bytes, mostly short lines, with NULs and lines far longer than the
// reader's block, so that lines straddle every refill.
std::string random_input(std::mt19937 &rng, std::size_t size) {
  std::string s;
  while (s.size() < size) {
    std::size_t len = rng() % 20 == 0 ? rng() % 400000 : rng() % 80;
    for (std::size_t i = 0; i < len; ++i) {
      unsigned c = rng() % 64;
      s += c == 0 ? '\0' : static_cast<char>('a' + c % 26);
    }
    s += '\n';
  }
  s.resize(size);  // the last line may lose its line feed
  return s;
}

TEST(LineReader, SplitsAsTheOracleFromEverySource) {
  std::vector<std::string> inputs = {"", "\n", "a", "a\n", "\n\n", "a\nb", std::string("\0\n\0", 3),
                                     std::string(17, 'x') + "\n" + std::string(15, 'y')};
  std::mt19937 rng(7);
  for (std::size_t size : {100u, 5000u, 300000u, 1200000u}) inputs.push_back(random_input(rng, size));
  unsigned seed = 1;
  for (const std::string &in : inputs)
    for (Source s : {Source::kMemory, Source::kDescriptor, Source::kStreamWithoutDescriptor})
      check(in, s, seed++);
}

TEST(LineReader, NothingAttachedHasNoLines) {
  LineReader r;
  Line l;
  EXPECT_FALSE(r.active());
  EXPECT_FALSE(r.next(&l));
  r.unread();  // nothing was handed out: nothing comes again
  EXPECT_FALSE(r.next(&l));
}

TEST(LineReader, ForgetDropsThePushedBackLine) {
  const std::string bytes = "one\ntwo\n";
  LineReader r;
  r.read_memory(bytes.data(), bytes.size());
  Line l;
  ASSERT_TRUE(r.next(&l));
  r.unread();
  r.forget();
  ASSERT_TRUE(r.next(&l));
  EXPECT_EQ(std::string(l.text, l.n), "two\n");
}

}  // namespace
