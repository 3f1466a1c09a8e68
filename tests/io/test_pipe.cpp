// Piped streams: child processes, their exit status, compressed and remote
// files, and names that a shell would misread.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/pipe_internal.h"
#include "io/stream_internal.h"
#include "vexo/io.h"

namespace fs = std::filesystem;
using vexo::detail::Argv;

namespace {

// Sets (or with nullptr unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into old_ before setenv runs, because the pointer from getenv may no
  // longer be valid afterwards. had_ keeps a variable that was set but empty apart from one that
  // was not set at all.
  ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    had_ = std::getenv(name) != nullptr;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
    // The choice of remote shell is cached and can depend on PATH as well as VEXO_RSH, so it is
    // dropped after any change and again when the old value returns.
    vexo::detail::reset_remote_shell();
  }
  // Several of these in one scope are undone in reverse order of construction, so two on the same
  // variable would still restore the outermost value.
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
    vexo::detail::reset_remote_shell();
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

// Reads until fread returns 0, which means the end or an error alike; callers learn which from the
// status of the close. Zero bytes in the data are kept.
std::string slurp(FILE *fp) {
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  return out;
}

std::string file_text(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path &p, const std::string &text) {
  // Existing contents are replaced, and the stream is closed on return, so other processes see the
  // whole text.
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A scratch directory that is also the working directory, so that any
// command smuggled in through a file name would leave its traces here.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vexo-pipe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Saved before the change of directory, so that TearDown can step out of the scratch directory
    // before deleting it.
    old_cwd_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  // Files that injected commands would create.
  void ExpectNothingRan() {
    // Each file belongs to one way of injecting a command through kWeird: "pwned" to the
    // semicolon, "pwned2" to $(...), "pwned3" to the backquotes. The one that exists tells which
    // quoting failed.
    EXPECT_FALSE(fs::exists(dir_ / "pwned"));
    EXPECT_FALSE(fs::exists(dir_ / "pwned2"));
    EXPECT_FALSE(fs::exists(dir_ / "pwned3"));
  }
  fs::path dir_, old_cwd_;
};

const char kText[] = "V 2000.1.2\nHI some history\n! a comment line\nEM 1 2 3\nEE\n";

// A name that holds blanks, both quotes, ';', '$(...)', backquotes, '&',
// '|' and '>' and begins with a '-'.
const std::string kWeird = "-a b'c\"d; touch pwned; $(touch pwned2) `touch pwned3` & | > e";

}  // namespace

// ------------------------------------------------------------ quoting

TEST(ShellQuote, ReadsBackUnchangedThroughSh) {
  const std::vector<std::string> words = {
      "plain", "", "a b", "it's", "$(touch pwned)", "`x`", "a\\b", "\"q\"", "semi;colon",
      "A=b", "~home", "new\nline", "*", "mixed 'single' \"double\" $HOME !", "-n"};
  for (const std::string &w : words) {
    // The quoted word becomes part of the script text, so sh parses it exactly once. The fixed
    // format '%s' adds no line feed and keeps a word like "-n" from being taken as an option.
    std::string quoted = vexo::detail::shell_quote(w);
    // printf is a shell builtin, so the word goes through sh's parser only.
    FILE *fp = vexo::detail::spawn_pipeline({Argv{"sh", "-c", "printf '%s' " + quoted}}, false, -1, -1);
    ASSERT_NE(fp, nullptr) << w;
    EXPECT_EQ(slurp(fp), w) << "quoted as " << quoted;
    EXPECT_EQ(vexo::detail::close_pipe(fp), 0) << w;
  }
}

TEST(ShellQuote, LeavesSafeWordsBare) {
  // Three styles are pinned down: bare for harmless characters, double quotes when the text holds
  // single quotes but nothing special inside double ones, and single quotes otherwise. In the last
  // style an inner quote closes the string, is escaped and reopens it, so a'$b becomes 'a'\''$b'.
  EXPECT_EQ(vexo::detail::shell_quote("ssh"), "ssh");
  EXPECT_EQ(vexo::detail::shell_quote("user@host.example:22"), "user@host.example:22");
  EXPECT_EQ(vexo::detail::shell_quote("cat > '/x'"), "\"cat > '/x'\"");
  EXPECT_EQ(vexo::detail::shell_quote("a'$b"), "'a'\\''$b'");
}

TEST(SplitWords, SplitsAtAnyRunOfWhiteSpace) {
  struct Case {
    const char *text;
    Argv words;
  } cases[] = {
      {"ssh", {"ssh"}},
      {"  ssh   -p 22\t-x\n", {"ssh", "-p", "22", "-x"}},
      {"", {}},
      {" \t ", {}},
  };
  // Leading and trailing blanks yield no empty words, and text of blanks alone yields an empty
  // list, which callers can treat as no choice.
  for (const Case &c : cases) EXPECT_EQ(vexo::detail::split_words(c.text), c.words) << c.text;
}

// ------------------------------------------------------ child processes

TEST(Pipeline, CloseReportsTheCommandsExitStatus) {
  struct Case {
    // The commands are chained from left to right, the output of one being the input of the next.
    std::vector<Argv> cmds;
    // When writing, the test feeds the first command; otherwise it reads the output of the last.
    bool writing;
    bool success;
  } cases[] = {
      {{{"true"}}, false, true},
      {{{"sh", "-c", "exit 3"}}, false, false},
      {{{"sh", "-c", "cat >/dev/null"}}, true, true},
      {{{"sh", "-c", "cat >/dev/null; exit 4"}}, true, false},
      // Every child counts, not only the last.
      {{{"sh", "-c", "exit 1"}, {"cat"}}, false, false},
      {{{"cat"}, {"sh", "-c", "cat >/dev/null; exit 2"}}, true, false},
      {{{"echo", "x"}, {"cat"}}, false, true},
  };
  for (const Case &c : cases) {
    std::size_t before = vexo::detail::open_pipe_count();
    FILE *fp = vexo::detail::spawn_pipeline(c.cmds, c.writing, -1, -1);
    ASSERT_NE(fp, nullptr) << c.cmds[0][0];
    // The stream is used up before the close so that the children end by themselves. The writing
    // rows all read their input to the end for the same reason: the status then comes from the
    // command and not from a broken pipe.
    if (c.writing)
      std::fputs("some data\n", fp);
    else
      slurp(fp);
    int status = vexo::detail::close_pipe(fp);
    EXPECT_EQ(status == 0, c.success) << c.cmds.back().back() << " gave " << status;
    // Closing removes the pipe from the count even when a child failed.
    EXPECT_EQ(vexo::detail::open_pipe_count(), before);
  }
}

TEST(Pipeline, MissingProgramFailsTheOpenAndLeavesNothingRunning) {
  std::size_t before = vexo::detail::open_pipe_count();
  // A program that cannot be started already fails the open, unlike one that starts and exits with
  // an error, which shows at the close. The missing program is tried alone, as the last and as the
  // first command; in the pairs, its neighbour must be cleaned up too.
  EXPECT_EQ(vexo::detail::spawn_pipeline({Argv{"vexo-no-such-program"}}, false, -1, -1), nullptr);
  EXPECT_EQ(vexo::detail::spawn_pipeline({Argv{"echo", "x"}, Argv{"vexo-no-such-program"}}, false, -1, -1),
            nullptr);
  EXPECT_EQ(vexo::detail::spawn_pipeline({Argv{"vexo-no-such-program"}, Argv{"cat"}}, true, -1, -1), nullptr);
  EXPECT_EQ(vexo::detail::open_pipe_count(), before);
}

TEST(Pipeline, ReaderMayStopEarly) {
  // The producer would write forever; closing ends it by SIGPIPE, which is
  // not a failure of the command.
  FILE *fp = vexo::detail::spawn_pipeline({Argv{"yes"}, Argv{"cat"}}, false, -1, -1);
  ASSERT_NE(fp, nullptr);
  char line[16];
  ASSERT_NE(std::fgets(line, sizeof line, fp), nullptr);
  EXPECT_STREQ(line, "y\n");
  EXPECT_EQ(vexo::detail::close_pipe(fp), 0);
}

TEST(Pipeline, ReaderSeesTheEndWhenTheLastChildDiesEarly) {
  // If this process kept a copy of the inner pipe, the producer would block
  // on it and the read would never end.
  FILE *fp = vexo::detail::spawn_pipeline({Argv{"yes"}, Argv{"sh", "-c", "exit 2"}}, false, -1, -1);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(slurp(fp), "");
  // The failure comes from the shell's exit 2; the producer's death by SIGPIPE would not count as
  // one.
  EXPECT_NE(vexo::detail::close_pipe(fp), 0);
}

TEST(Pipeline, WritingIntoADeadReaderFailsWithoutKillingUs) {
  // `true` exits without reading its input, so the pipe soon has no reader. By default the
  // resulting SIGPIPE would end this process, so getting past the loop is part of the test.
  FILE *fp = vexo::detail::spawn_pipeline({Argv{"true"}}, true, -1, -1);
  ASSERT_NE(fp, nullptr);
  std::string block(65536, 'x');
  bool failed = false;
  // The pipe buffer hides the reader's death for a while; keep writing.
  for (int i = 0; i < 64 && !failed; ++i) {
    // fwrite may only fill the stream's buffer and succeed, so the flush is needed to bring the
    // error out. The loop offers up to 64 blocks of 64 KiB, 4 MiB in all, far more than a pipe
    // normally holds.
    failed = std::fwrite(block.data(), 1, block.size(), fp) != block.size() || std::fflush(fp) != 0;
  }
  EXPECT_TRUE(failed);
  // The command itself exits with 0, so the close has to report the lost data as well as the
  // status of the children.
  EXPECT_NE(vexo::detail::close_pipe(fp), 0);
}

TEST(Pipeline, ChildrenDoNotInheritOtherPipes) {
  // This pipe stays open while the second child starts, otherwise there would be nothing to
  // inherit.
  FILE *first = vexo::detail::spawn_pipeline({Argv{"cat"}}, true, -1, -1);
  ASSERT_NE(first, nullptr);
  // The child lists its own open descriptors.
  FILE *second = vexo::detail::spawn_pipeline({Argv{"sh", "-c", "ls /proc/$$/fd"}}, false, -1, -1);
  ASSERT_NE(second, nullptr);
  // ls prints one descriptor number per line, and $$ in the command is the process id of the
  // shell, so the list describes the child and not this process.
  std::istringstream fds(slurp(second));
  EXPECT_EQ(vexo::detail::close_pipe(second), 0);
  std::string fd;
  while (fds >> fd) EXPECT_NE(fd, std::to_string(fileno(first))) << "the writer's pipe leaked";
  EXPECT_EQ(vexo::detail::close_pipe(first), 0);
}

TEST(Pclose, PlainStreamIsClosedAsAFile) {
  FILE *fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(vexo_pclose(fp), 0);
  // A stream that did not come from the pipeline code is closed as an ordinary file, and a null
  // stream gives -1.
  EXPECT_EQ(vexo_pclose(nullptr), -1);
}

// ------------------------------------------------------------ PATH search

TEST_F(TempDir, IsInPathFindsTheFirstDirectoryHoldingTheProgram) {
  fs::create_directory(dir_ / "one");
  fs::create_directory(dir_ / "two");
  // The file gets no execute permission, so the search is expected to go by existence alone.
  write_file(dir_ / "two" / "prog", "");
  write_file(dir_ / "three", "");
  // Holds empty entries at the start and in the middle, and a directory without the program before
  // the right one; the search has to pass over all of them and stop at "two".
  std::string path = ":" + (dir_ / "one").string() + "::" + (dir_ / "two").string() + ":" + dir_.string();
  {
    ScopedEnv env("PATH", path.c_str());
    const char *found = vexo_is_in_path("prog");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::string(found), (dir_ / "two" / "prog").string());
    EXPECT_EQ(vexo_is_in_path("vexo-no-such-program"), nullptr);
  }
  {
    ScopedEnv env("PATH", nullptr);
    // Without PATH there is no built-in list of directories to fall back on, not even for sh.
    EXPECT_EQ(vexo_is_in_path("sh"), nullptr);
  }
}

// --------------------------------------------------------- remote names

TEST(RemotePipe, BuildsAQuotedCommandForTheRemoteShell) {
  // A name counts as remote when a host that is not empty and does not begin with '-' stands
  // before the first colon, and the mode reads or writes. The path is quoted once for the remote
  // shell and the whole command again for the local one: /data/x becomes cat '/data/x', then "cat
  // '/data/x'". A host beginning with '-' would reach ssh as an option.
  ScopedEnv env("VEXO_RSH", "ssh");
  struct Case {
    const char *name;
    const char *mode;
    const char *command;  // nullptr: not remote
  } cases[] = {
      {"host:/data/x.gz", "w", "ssh host \"cat > '/data/x.gz'\""},
      {"host:/data/x", "r", "ssh host \"cat '/data/x'\""},
      {"host:/data/x", "rw", "ssh host \"cat '/data/x'\""},
      {"host:/a b/it's $(x)", "r", "ssh host 'cat '\\''/a b/it'\\''\\'\\'''\\''s $(x)'\\'''"},
      {"user@host:rel:ative", "r", "ssh user@host \"cat 'rel:ative'\""},
      {"/data/x", "r", nullptr},
      {"host:/data/x", "a", nullptr},
      {":/data/x", "r", nullptr},
      {"-oProxyCommand=touch pwned:/x", "r", nullptr},
  };
  for (const Case &c : cases) {
    const char *got = vexo_remote_pipe(c.name, c.mode);
    if (!c.command) {
      EXPECT_EQ(got, nullptr) << c.name;
    } else {
      ASSERT_NE(got, nullptr) << c.name;
      EXPECT_STREQ(got, c.command) << c.name;
    }
  }
}

TEST(RemotePipe, ShellWithOptionsAndItsChoiceIsKept) {
  // The outer blanks disappear while the options stay as separate words ahead of the host.
  ScopedEnv env("VEXO_RSH", "  ssh -p 2222 ");
  const char *got = vexo_remote_pipe("h:/x", "r");
  ASSERT_NE(got, nullptr);
  EXPECT_STREQ(got, "ssh -p 2222 h \"cat '/x'\"");
  // Set directly and not through ScopedEnv, whose reset would drop the cached choice. The second
  // call must still use the first shell.
  setenv("VEXO_RSH", "rsh", 1);
  EXPECT_STREQ(vexo_remote_pipe("h:/x", "r"), "ssh -p 2222 h \"cat '/x'\"");
}

TEST_F(TempDir, WithoutRemoteShellAHostNameIsALocalFile) {
  fs::create_directory(dir_ / "empty");
  ScopedEnv rsh("VEXO_RSH", nullptr);
  // Both settings are needed: with VEXO_RSH unset, a remote shell could still be found through
  // PATH, so PATH leads to an empty directory.
  ScopedEnv path("PATH", (dir_ / "empty").c_str());
  std::string name = (dir_ / "h:x").string();
  write_file(name, kText);
  EXPECT_EQ(vexo_remote_pipe(name.c_str(), "r"), nullptr);
  // Starts at -1 so that the 0 expected below can only have been stored by the call.
  int piped = -1;
  FILE *fp = vexo_myopen(name.c_str(), "r", &piped);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(piped, 0);
  EXPECT_EQ(slurp(fp), kText);
  std::fclose(fp);
}

// ----------------------------------------------- compressed and remote I/O

namespace {

struct RoundTrip {
  const char *suffix;
  const char *magic;  // first bytes of the compressed file
};

// Suffixes come with a dot or a dash, and for gzip in upper case too. The leading bytes prove that
// the file was really compressed and not just copied under that name.
const RoundTrip kCompressed[] = {
    {".gz", "\x1f\x8b"}, {"-gz", "\x1f\x8b"}, {".GZ", "\x1f\x8b"},
    {"-GZ", "\x1f\x8b"}, {".bz2", "BZh"},     {"-bz2", "BZh"},
    {".zst", "\x28\xb5\x2f\xfd"}, {"-zst", "\x28\xb5\x2f\xfd"},
};

// Writes kText through vexo_myopen and reads it back the same way.
void round_trip(const std::string &name) {
  // Only for names that go through a child process, compressed or remote, since both opens must
  // report piped as 1.
  int piped = -1;
  FILE *out = vexo_myopen(name.c_str(), "w", &piped);
  ASSERT_NE(out, nullptr) << name;
  EXPECT_EQ(piped, 1);
  std::fputs(kText, out);
  // The close waits for the children, so the file is complete before it is opened for reading.
  EXPECT_EQ(vexo_pclose(out), 0) << name;

  FILE *in = vexo_myopen(name.c_str(), "r", &piped);
  ASSERT_NE(in, nullptr) << name;
  EXPECT_EQ(piped, 1);
  EXPECT_EQ(slurp(in), kText) << name;
  EXPECT_EQ(vexo_pclose(in), 0) << name;
}

}  // namespace

TEST_F(TempDir, CompressedRoundTripsThroughEverySuffix) {
  for (const RoundTrip &c : kCompressed) {
    std::string name = (dir_ / (kWeird + c.suffix)).string();
    round_trip(name);
    // Exactly this name, and really compressed.
    ASSERT_TRUE(fs::exists(name)) << name;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(file_text(name).rfind(c.magic, 0), 0u) << name;
  }
  ExpectNothingRan();
}

TEST_F(TempDir, CompressedReadOfMissingFileFails) {
  // A missing local file fails at the open, whereas a missing remote one shows only as empty data
  // and a failed close.
  EXPECT_EQ(vexo_gzipopen((dir_ / "absent.gz").c_str(), "r"), nullptr);
  // Appending is not offered for compressed files.
  EXPECT_EQ(vexo_gzipopen((dir_ / "x.gz").c_str(), "a"), nullptr);
}

TEST_F(TempDir, MissingCompressorNeitherSucceedsNorDestroysTheFile) {
  fs::create_directory(dir_ / "empty");
  std::string name = (dir_ / "keep.gz").string();
  write_file(name, "precious");
  {
    ScopedEnv path("PATH", (dir_ / "empty").c_str());
    // The compressor must be known to run before the output file is touched; opening the file
    // first would truncate it and lose the contents checked below.
    EXPECT_EQ(vexo_gzipopen(name.c_str(), "w"), nullptr);
    EXPECT_EQ(vexo_bzip2open(name.c_str(), "r"), nullptr);
  }
  EXPECT_EQ(file_text(name), "precious");

  // bzip is usually not installed: then it must fail, never pass for a
  // success.
  if (!vexo_is_in_path("bzip")) {
    std::string bz = (dir_ / "keep.bz").string();
    write_file(bz, "precious");
    int piped = -1;
    FILE *fp = vexo_myopen(bz.c_str(), "w", &piped);
    EXPECT_EQ(piped, 1);
    // Either outcome is accepted, a null stream or one whose close fails, as long as the caller
    // can see that nothing was written.
    if (fp) {
      EXPECT_NE(vexo_pclose(fp), 0);
    }
    EXPECT_EQ(file_text(bz), "precious");
    fp = vexo_myopen(bz.c_str(), "r", &piped);
    if (fp) {
      EXPECT_NE(vexo_pclose(fp), 0);
    }
  }
}

TEST_F(TempDir, FailingCompressorShowsAsFailedClose) {
  fs::create_directory(dir_ / "bin");
  fs::path fake = dir_ / "bin" / "gzip";
  write_file(fake, "#!/bin/sh\ncat >/dev/null\nexit 1\n");
  fs::permissions(fake, fs::perms::owner_all);
  // The real PATH follows the fake directory because the script itself needs cat.
  std::string path = (dir_ / "bin").string() + ":" + std::getenv("PATH");
  ScopedEnv env("PATH", path.c_str());
  // igzip, when installed, would be chosen before any gzip.
  ScopedEnv named("VEXO_GZIP", "gzip");

  FILE *out = vexo_gzipopen((dir_ / "x.gz").c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs(kText, out);
  EXPECT_NE(vexo_pclose(out), 0);

  FILE *in = vexo_gzipopen((dir_ / "x.gz").c_str(), "r");
  ASSERT_NE(in, nullptr);
  // The script prints nothing, so the data alone looks like an empty file; only the failed close
  // tells the two apart.
  EXPECT_EQ(slurp(in), "");
  EXPECT_NE(vexo_pclose(in), 0);
}

namespace {

// Points VEXO_RSH at the fake remote shell, which logs the hosts it is
// given into `log`.
std::string fake_rsh(const fs::path &log) {
  // The value is split at white space into the command words sh, the script, -l and the log, so
  // the log's path must not contain blanks.
  return std::string("sh ") + VEXO_TEST_SCRIPTS + "/fake_rsh.sh -l " + log.string();
}

}  // namespace

TEST_F(TempDir, RemoteNamesReadAndWriteExactlyThatFile) {
  std::string rsh = fake_rsh(dir_ / "hosts");
  ScopedEnv env("VEXO_RSH", rsh.c_str());
  const char *suffixes[] = {"", ".gz", "-bz2", ".zst"};
  for (const char *suffix : suffixes) {
    // The file is checked under its local path, because the fake shell runs the remote command on
    // this machine.
    std::string path = (dir_ / (kWeird + suffix)).string();
    std::string name = "somehost:" + path;
    round_trip(name);
    EXPECT_TRUE(fs::exists(path)) << path;
    // Only the name without a suffix is stored as plain text; the others hold compressed bytes
    // that cannot be compared directly.
    if (*suffix == '\0') {
      EXPECT_EQ(file_text(path), kText);
    }
  }
  ExpectNothingRan();
  // One call of the remote shell per open, each given the host.
  std::string hosts;
  // Four suffixes, each opened once for writing and once for reading, make eight calls.
  for (int i = 0; i < 8; ++i) hosts += "somehost\n";
  EXPECT_EQ(file_text(dir_ / "hosts"), hosts);
}

TEST_F(TempDir, MissingRemoteFileGivesNoDataAndAFailedClose) {
  std::string rsh = fake_rsh(dir_ / "hosts");
  ScopedEnv env("VEXO_RSH", rsh.c_str());
  for (const char *name : {"h:/vexo/absent", "h:/vexo/absent.gz"}) {
    int piped = 0;
    FILE *fp = vexo_myopen(name, "r", &piped);
    // The open succeeds because the remote shell itself starts. That the file is absent is known
    // only to the far side, so callers have to check the close.
    ASSERT_NE(fp, nullptr) << name;
    EXPECT_EQ(piped, 1);
    EXPECT_EQ(slurp(fp), "") << name;
    EXPECT_NE(vexo_pclose(fp), 0) << name;
  }
}

TEST_F(TempDir, WorksWhenTheCallerClosedItsStandardStreams) {
  // Pipes and files then get descriptors 0 and 1; the children must still
  // find them as their standard input and output.
  std::string name = (dir_ / "std.gz").string();
  // Runs in a child because it closes descriptors 0 and 1. _Exit skips the exit handlers, which
  // would work on those closed streams. Exit codes: 2 opening for writing, 3 closing the writer, 4
  // opening for reading, 5 wrong text or a failed last close.
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        close(STDOUT_FILENO);
        FILE *out = vexo_gzipopen(name.c_str(), "w");
        if (!out) std::_Exit(2);
        std::fputs(kText, out);
        if (vexo_pclose(out) != 0) std::_Exit(3);
        FILE *in = vexo_gzipopen(name.c_str(), "r");
        if (!in) std::_Exit(4);
        bool same = slurp(in) == kText;
        std::_Exit(vexo_pclose(in) == 0 && same ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------- choice of the compressor

namespace {

const vexo::detail::Compressor &row(const char *name) {
  const vexo::detail::Compressor *c = vexo::detail::compressor_named(name);
  // An unknown name is thrown as an exception carrying that name, so the test fails with it
  // instead of dereferencing null.
  if (c == nullptr) throw std::runtime_error(name);
  return *c;
}

// A text long enough to fill several blocks of every compressor.
std::string long_text() {
  std::string text;
  // The numbers change from line to line, for example "HT 3 3.5 0 1 21.25" for i = 3. At 18 bytes
  // or more a line, the text exceeds 3.6 million bytes.
  for (int i = 0; i < 200000; ++i) text += "HT " + std::to_string(i) + " 3.5 0 1 " + std::to_string(i * 7 % 1000) + ".25\n";
  return text;
}

}  // namespace

TEST(CompressorChoice, RecognisesTheFirstBytesOfEachFormat) {
  struct Case {
    // A head made from a bare literal ends at its first zero byte, so the first row passes three
    // bytes, not four.
    std::string head;
    const char *want;  // compressor, or nullptr
  } cases[] = {
      {"\x1f\x8b\x08\x00", "gzip"}, {"\x1f\x8b", "gzip"}, {"\x1f", nullptr},
      {"BZh91AY", "bzip2"}, {"BZ", nullptr}, {std::string("\x28\xb5\x2f\xfd\x04", 5), "zstd"},
      {"\x28\xb5\x2f", nullptr}, {"V 2000.2004.1\n", nullptr}, {"", nullptr},
      {"\x8b\x1f", nullptr},
  };
  for (const Case &c : cases) {
    // The length goes along with the bytes, so a head that stops one byte short of a signature,
    // such as "BZ", must not match.
    const vexo::detail::Compressor *got = vexo::detail::compressor_for_magic(c.head.data(), c.head.size());
    if (c.want == nullptr) {
      EXPECT_EQ(got, nullptr) << testing::PrintToString(c.head);
    } else {
      ASSERT_NE(got, nullptr) << testing::PrintToString(c.head);
      EXPECT_STREQ(got->program, c.want) << testing::PrintToString(c.head);
    }
  }
}

TEST_F(TempDir, FasterProgramsFirstAndTheClassicOnesWithoutThem) {
  // With both variables unset, the choice depends only on which programs PATH offers.
  ScopedEnv gz("VEXO_GZIP", nullptr), bz("VEXO_BZIP2", nullptr);
  struct Case {
    const char *row, *fast, *classic;
  } cases[] = {{"gzip", "igzip", "gzip"}, {"bzip2", "lbzip2", "bzip2"}};
  for (const Case &c : cases) {
    Argv cmd = vexo::detail::compressor_command(row(c.row), true);
    ASSERT_FALSE(cmd.empty()) << c.row;
    // What is expected depends on the machine: the faster program if it is installed, otherwise
    // the classic one.
    EXPECT_EQ(cmd[0], vexo_is_in_path(c.fast) ? c.fast : c.classic) << c.row;
    // Passing true asks for the command that decompresses, whose last word is -dc; false asks for
    // the one that compresses.
    EXPECT_EQ(cmd.back(), "-dc");
  }
  // A PATH with only the classic programs.
  fs::create_directory(dir_ / "classic");
  for (const char *p : {"gzip", "bzip2"}) {
    // Looked up while the full PATH is still in force; after the change below only the linked
    // programs can be found.
    const char *real = vexo_is_in_path(p);
    ASSERT_NE(real, nullptr) << p;
    fs::create_symlink(real, dir_ / "classic" / p);
  }
  ScopedEnv path("PATH", (dir_ / "classic").c_str());
  for (const Case &c : cases) {
    Argv cmd = vexo::detail::compressor_command(row(c.row), false);
    ASSERT_FALSE(cmd.empty()) << c.row;
    EXPECT_EQ(cmd[0], c.classic);
  }
  // With no zstd in this PATH the command comes back empty, which is how a missing compressor is
  // reported.
  EXPECT_TRUE(vexo::detail::compressor_command(row("zstd"), true).empty());
}

TEST_F(TempDir, VariablesNameAnotherProgramWithItsWords) {
  // A wrapper that logs its arguments, then does the work of the real
  // program with the first and last of them; the words of the variable
  // reach it one by one, no shell reads them.
  struct Case {
    const char *var, *suffix, *real;
  } cases[] = {{"VEXO_GZIP", ".gz", "gzip"}, {"VEXO_BZIP2", ".bz2", "bzip2"}};
  for (const Case &c : cases) {
    fs::path wrapper = dir_ / (std::string("wrap-") + c.real);
    fs::path log = dir_ / (std::string(c.real) + ".log");
    // The script writes each argument in angle brackets and ends the line, then lets the loop
    // leave the last argument in `last`. With the words below it runs gzip -9 -c for writing and
    // gzip -9 -dc for reading.
    write_file(wrapper, "#!/bin/sh\nprintf '<%s>' \"$@\" >>'" + log.string() + "'\necho >>'" + log.string() +
                            "'\nfor a; do last=$a; done\nexec " + c.real + " \"$1\" \"$last\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    // Two blanks and a tab separate the words, and the semicolon would start a second command if a
    // shell ever saw this value.
    std::string value = wrapper.string() + "  -9\t;touch pwned";
    ScopedEnv env(c.var, value.c_str());
    round_trip((dir_ / (std::string("named") + c.suffix)).string());
    // One line per run, first the writer's and then the reader's. ";touch" and "pwned" arrive as
    // plain arguments, and the library adds its own option last.
    EXPECT_EQ(file_text(log), "<-9><;touch><pwned><-c>\n<-9><;touch><pwned><-dc>\n") << c.var;
  }
  ExpectNothingRan();
}

TEST_F(TempDir, MissingNamedProgramLeavesTheFileAlone) {
  std::string name = (dir_ / "keep.gz").string();
  write_file(name, "precious");
  // One name has to be searched for in PATH, the other is a path of its own; both must fail the
  // open.
  for (const char *missing : {"no-such-compressor -9", "/no/such/dir/gzip"}) {
    ScopedEnv env("VEXO_GZIP", missing);
    int piped = -1;
    EXPECT_EQ(vexo_myopen(name.c_str(), "w", &piped), nullptr) << missing;
    // Set even though the open failed: it says which kind of stream the name calls for, not that
    // one exists.
    EXPECT_EQ(piped, 1);
  }
  EXPECT_EQ(file_text(name), "precious");
  // An empty variable is no choice: the usual programs run.
  ScopedEnv blank("VEXO_GZIP", " ");
  round_trip((dir_ / "blank.gz").string());
}

TEST_F(TempDir, TruncatedCompressedInputFailsAtClose) {
  const std::string text = long_text();
  struct Case {
    const char *suffix, *var, *program;  // program: nullptr = the default choice
  } cases[] = {
      {".gz", "VEXO_GZIP", nullptr}, {".gz", "VEXO_GZIP", "gzip"},     {".bz2", "VEXO_BZIP2", nullptr},
      {".bz2", "VEXO_BZIP2", "bzip2"}, {".zst", "VEXO_GZIP", nullptr},
  };
  for (const Case &c : cases) {
    const std::string what = std::string(c.suffix) + " " + (c.program ? c.program : "default");
    // A null program unsets the variable, so the default choice applies; a name forces that
    // program.
    ScopedEnv env(c.var, c.program);
    std::string name = (dir_ / (std::string("cut") + c.suffix)).string();
    FILE *out = vexo_myopen(name.c_str(), "w", nullptr);
    ASSERT_NE(out, nullptr) << what;
    std::fwrite(text.data(), 1, text.size(), out);
    ASSERT_EQ(vexo_pclose(out), 0) << what;

    FILE *in = vexo_myopen(name.c_str(), "r", nullptr);
    ASSERT_NE(in, nullptr) << what;
    // Reading the undamaged file first shows that the failure further down comes from the cut
    // alone.
    EXPECT_EQ(slurp(in), text) << what;
    EXPECT_EQ(vexo_pclose(in), 0) << what;

    // Two thirds of the file remain, so the decompressor has valid data to deliver before it meets
    // the cut.
    fs::resize_file(name, fs::file_size(name) * 2 / 3);
    in = vexo_myopen(name.c_str(), "r", nullptr);
    ASSERT_NE(in, nullptr) << what;
    std::string got = slurp(in);
    // The data simply stops early, as at a normal end, and what did arrive must be a true prefix
    // of the text. Only the failed close reveals that the rest is missing, so a reader that
    // ignores it would accept a partial file.
    EXPECT_LT(got.size(), text.size()) << what;
    EXPECT_EQ(text.compare(0, got.size(), got), 0) << what << ": not a prefix";
    EXPECT_NE(vexo_pclose(in), 0) << what;
  }
}
