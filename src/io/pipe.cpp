// Piped streams: compressors and remote shells started as child processes.
//
// Programs are started with posix_spawnp and an argument vector, never
// through a local shell, so that no file name can be taken for shell syntax.
// Only the remote side runs a shell (that is how remote shells work), and
// the path is quoted for it.

#include "io/pipe_internal.h"
#include "io/stream_internal.h"

#include "vexo/io.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <array>
#include <map>
#include <memory>
#include <new>
#include <optional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace vexo::detail {
namespace {

struct PipeEntry {
  std::vector<pid_t> pids;
  bool writing;
  // The stream's buffer: stdio only takes a size together with a buffer
  // (given none, it keeps its 4 kB for a pipe), which must outlive fclose.
  std::unique_ptr<char[]> buffer;
};

// Children of every open piped stream, keyed by the stream handed out.
std::map<FILE *, PipeEntry> &registry() {
  static std::map<FILE *, PipeEntry> r;
  return r;
}

void close_fd(int &fd) {
  if (fd >= 0) {
    while (close(fd) != 0 && errno == EINTR) {
    }
    fd = -1;
  }
}

// A child's standard streams are set up with dup2, which clears the
// close-on-exec flag only when the descriptor changes; a pipe end that
// happens to be 0, 1 or 2 (the caller closed its standard streams) would be
// lost in the child, so such ends are moved above 2.
int lift_fd(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

constexpr int kPipeBytes = 1 << 20;
constexpr std::size_t kStreamBufferBytes = 1 << 17;

bool make_pipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  ends[0] = lift_fd(ends[0]);
  ends[1] = lift_fd(ends[1]);
  if (ends[0] < 0 || ends[1] < 0) {
    close_fd(ends[0]);
    close_fd(ends[1]);
    return false;
  }
#ifdef F_SETPIPE_SZ
  // A deeper pipe lets the compressor run ahead on the other core instead
  // of waiting for every 64 kB the reader takes; failing to get one is fine.
  fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);
#endif
  return true;
}

// A writer whose compressor or remote shell died must see EPIPE, not be
// killed; a handler or ignore set up by the caller is left alone.
void ignore_sigpipe_once() {
  static bool done = false;
  if (done) return;
  done = true;
  struct sigaction old {};
  if (sigaction(SIGPIPE, nullptr, &old) != 0) return;
  if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_DFL) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGPIPE, &ign, nullptr);
  }
}

void reap(pid_t pid, int *status) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) {
      st = -1;
      break;
    }
  }
  if (status) *status = st;
}

// Start one program; its standard input and output become `in` and `out`
// (-1: inherited). Returns the pid or -1 with errno set.
pid_t spawn_one(const Argv &argv, int in, int out) {
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&fa) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&fa);
    return -1;
  }
  int rc = 0;
  if (in >= 0) rc = posix_spawn_file_actions_adddup2(&fa, in, STDIN_FILENO);
  if (rc == 0 && out >= 0) rc = posix_spawn_file_actions_adddup2(&fa, out, STDOUT_FILENO);
  // The children are ordinary programs: they get the default SIGPIPE even
  // if this process ignores it.
  sigset_t def;
  sigemptyset(&def);
  sigaddset(&def, SIGPIPE);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &def);
  if (rc == 0) rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  if (rc == 0) rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool shell_safe(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_@%+:,./-", c) != nullptr;
}

std::string single_quote(std::string_view word) {
  std::string out = "'";
  for (char c : word) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::optional<std::string> find_in_path(const char *program) {
  const char *path = std::getenv("PATH");
  if (!path || !program) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::string candidate(dir);
    candidate += '/';
    candidate += program;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0) return candidate;
  }
  return std::nullopt;
}

std::optional<Argv> &chosen_shell() {
  static std::optional<Argv> shell;
  return shell;
}

const Argv *remote_shell() {
  std::optional<Argv> &shell = chosen_shell();
  if (shell) return &*shell;
  if (const char *env = std::getenv("VEXO_RSH")) {
    Argv words = split_words(env);
    if (!words.empty()) {
      shell = std::move(words);
      return &*shell;
    }
  }
  for (const char *candidate : {"ssh", "rsh", "remsh"}) {
    if (find_in_path(candidate)) {
      shell = Argv{candidate};
      return &*shell;
    }
  }
  return nullptr;
}

// A program word that names a file (it holds a '/') runs when executable;
// any other is looked up on PATH.
bool runnable(const std::string &program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  return find_in_path(program.c_str()).has_value();
}

}  // namespace

Argv compressor_command(const Compressor &c, bool reading) {
  Argv argv;
  if (c.env != nullptr) {
    if (const char *named = std::getenv(c.env)) argv = split_words(named);
  }
  if (argv.empty()) {
    for (const char *const *p = c.programs; *p != nullptr && argv.empty(); ++p)
      if (find_in_path(*p)) argv.emplace_back(*p);
  }
  if (argv.empty() || !runnable(argv[0])) return {};
  for (const char *const *a = reading ? c.read_args : c.write_args; *a != nullptr; ++a)
    argv.emplace_back(*a);
  return argv;
}

FILE *open_compressed(const Compressor &c, const char *name, const char *mode) {
  if (!name || !mode) return nullptr;
  bool writing;
  if (std::strchr(mode, 'w'))
    writing = true;
  else if (std::strchr(mode, 'r'))
    writing = false;
  else
    return nullptr;
  // A missing compressor must not cost the caller an existing file, which
  // opening for writing would truncate.
  Argv command = compressor_command(c, !writing);
  if (command.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  Argv remote = remote_argv(name, writing);
  if (writing) {
    if (!remote.empty()) return spawn_pipeline({command, remote}, true, -1, -1);
    int out = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) return nullptr;
    return spawn_pipeline({command}, true, -1, out);
  }
  if (!remote.empty()) {
    // The remote shell must not eat the caller's standard input.
    int devnull = open_devnull();
    if (devnull < 0) return nullptr;
    return spawn_pipeline({remote, command}, false, devnull, -1);
  }
  // The compressor reads the file from its standard input, so that the name
  // is never taken for an option or get a suffix added by the compressor.
  int in = open(name, O_RDONLY | O_CLOEXEC);
  if (in < 0) return nullptr;
  return spawn_pipeline({command}, false, in, -1);
}

namespace {

// The feeder of a decompressor whose input was partly read already: a
// child that writes the bytes read so far, then copies the rest of `fd`.
// It runs between fork and _exit, so it uses system calls only, and it
// keeps no other descriptor of this process (a pipe end held there would
// keep another child from ever seeing its end of input).
[[noreturn]] void feed(int fd, int to, const char *head, std::size_t n) {
  if (fd != STDIN_FILENO && dup2(fd, STDIN_FILENO) < 0) _exit(1);
  if (to != STDOUT_FILENO && dup2(to, STDOUT_FILENO) < 0) _exit(1);
  if (close_range(3, ~0U, 0) != 0) {
    for (int d = 3; d < 65536; ++d) close(d);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGPIPE, &dfl, nullptr);
  auto put = [](const char *p, std::size_t k) {
    while (k > 0) {
      ssize_t w = write(STDOUT_FILENO, p, k);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) _exit(1);
      p += w;
      k -= static_cast<std::size_t>(w);
    }
  };
  put(head, n);
  static char block[1 << 16];
  for (;;) {
    ssize_t r = read(STDIN_FILENO, block, sizeof block);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) _exit(1);
    if (r == 0) _exit(0);
    put(block, static_cast<std::size_t>(r));
  }
}

}  // namespace

FILE *open_decompressing_fd(const Compressor &c, int fd, const char *head, std::size_t n) {
  Argv command = compressor_command(c, true);
  if (command.empty() || fd < 0) {
    errno = ENOENT;
    return nullptr;
  }
  // A file can be read again from where the bytes already read began: the
  // decompressor then takes the descriptor itself.
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at >= 0 && static_cast<std::size_t>(at) >= n &&
      lseek(fd, at - static_cast<off_t>(n), SEEK_SET) == at - static_cast<off_t>(n)) {
    int in = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (in < 0) return nullptr;
    return spawn_pipeline({command}, false, in, -1);
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return nullptr;
  ends[0] = lift_fd(ends[0]);
  ends[1] = lift_fd(ends[1]);
  if (ends[0] < 0 || ends[1] < 0) {
    close_fd(ends[0]);
    close_fd(ends[1]);
    return nullptr;
  }
  const pid_t feeder = fork();
  if (feeder == 0) feed(fd, ends[1], head, n);
  int saved = errno;
  close_fd(ends[1]);
  if (feeder < 0) {
    close_fd(ends[0]);
    errno = saved;
    return nullptr;
  }
  FILE *fp = spawn_pipeline({command}, false, ends[0], -1);
  if (!fp) {
    saved = errno;
    kill(feeder, SIGTERM);
    reap(feeder, nullptr);
    errno = saved;
    return nullptr;
  }
  // The feeder is waited for with the decompressor: a failed read of the
  // input fails the close.
  registry()[fp].pids.insert(registry()[fp].pids.begin(), feeder);
  return fp;
}

FILE *spawn_pipeline(const std::vector<Argv> &cmds, bool writing, int in_fd, int out_fd) {
  // A descriptor that cannot be moved must fail the open: -1 would give
  // the child this process's own standard stream instead.
  const bool had_in = in_fd >= 0, had_out = out_fd >= 0;
  in_fd = lift_fd(in_fd);
  out_fd = lift_fd(out_fd);
  const std::size_t n = cmds.size();
  bool ok = n > 0 && (in_fd >= 0) == had_in && (out_fd >= 0) == had_out;
  for (const Argv &a : cmds) ok = ok && !a.empty() && !a[0].empty();
  if (!ok) {
    close_fd(in_fd);
    close_fd(out_fd);
    errno = EINVAL;
    return nullptr;
  }
  if (writing) ignore_sigpipe_once();

  // n pipes: reading, pipe i carries the output of command i (the last one
  // to us); writing, pipe i carries the input of command i (the first one
  // from us).
  std::vector<std::array<int, 2>> pipes(n, {-1, -1});
  std::vector<pid_t> pids;
  int saved = 0;
  for (std::size_t i = 0; i < n && ok; ++i) ok = make_pipe(pipes[i].data());
  if (!ok) saved = errno;

  for (std::size_t i = 0; i < n && ok; ++i) {
    int in, out;
    if (writing) {
      in = pipes[i][0];
      out = i + 1 < n ? pipes[i + 1][1] : out_fd;
    } else {
      in = i == 0 ? in_fd : pipes[i - 1][0];
      out = pipes[i][1];
    }
    pid_t pid = spawn_one(cmds[i], in, out);
    if (pid < 0) {
      saved = errno;
      ok = false;
    } else {
      pids.push_back(pid);
    }
  }

  int mine = -1;
  if (ok) {
    int &end = writing ? pipes[0][1] : pipes[n - 1][0];
    mine = end;
    end = -1;
  }
  for (auto &p : pipes) {
    close_fd(p[0]);
    close_fd(p[1]);
  }
  close_fd(in_fd);
  close_fd(out_fd);

  FILE *fp = nullptr;
  std::unique_ptr<char[]> buffer;
  if (ok) {
    fp = fdopen(mine, writing ? "w" : "r");
    if (!fp) {
      saved = errno;
      close_fd(mine);
    } else {
      // stdio gives a pipe a 4 kB buffer: one system call, and for a reader
      // that waits on the compressor one wake-up, per 4 kB of data.
      buffer.reset(new (std::nothrow) char[kStreamBufferBytes]);
      if (buffer) setvbuf(fp, buffer.get(), _IOFBF, kStreamBufferBytes);
    }
  }
  if (!fp) {
    // Whatever was started has lost its partner; make sure it ends and is
    // not left as a zombie.
    for (pid_t pid : pids) {
      kill(pid, SIGTERM);
      reap(pid, nullptr);
    }
    errno = saved ? saved : EIO;
    return nullptr;
  }
  auto &reg = registry();
  auto stale = reg.find(fp);
  if (stale != reg.end()) {
    // The stream that last had this address was closed without
    // vexo_pclose; its children have lost their pipe and are ending.
    for (pid_t pid : stale->second.pids) reap(pid, nullptr);
    reg.erase(stale);
  }
  reg[fp] = PipeEntry{std::move(pids), writing, std::move(buffer)};
  return fp;
}

int close_pipe(FILE *fp) {
  if (!fp) return -1;
  auto it = registry().find(fp);
  if (it == registry().end()) return std::fclose(fp) == 0 ? 0 : -1;
  PipeEntry entry = std::move(it->second);
  registry().erase(it);

  // Closing first lets a compressor see the end of its input, and a
  // producer that we stopped reading see a broken pipe.
  // Data lost to an earlier failed write (a reader that died) must not
  // pass for a clean close.
  bool lost = entry.writing && std::ferror(fp);
  int result = std::fclose(fp) == 0 && !lost ? 0 : -1;
  int first_failure = 0;
  for (pid_t pid : entry.pids) {
    int st = 0;
    reap(pid, &st);
    bool good = st != -1 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    // A reader may stop before the end; the producer then ends by SIGPIPE,
    // which is the stream's close, not the command's failure.
    if (!good && !entry.writing && st != -1 && WIFSIGNALED(st) && WTERMSIG(st) == SIGPIPE)
      good = true;
    if (!good && first_failure == 0) first_failure = st == 0 ? -1 : st;
  }
  if (first_failure != 0) return first_failure;
  return result;
}

int open_devnull() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

std::size_t open_pipe_count() { return registry().size(); }

Argv split_words(std::string_view text) {
  Argv words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_blank(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !is_blank(text[i])) ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::string shell_quote(std::string_view word) {
  if (word.empty()) return "''";
  bool safe = true;
  for (char c : word) safe = safe && shell_safe(c);
  if (safe) return std::string(word);
  if (word.find_first_of("\"$`\\!") == std::string_view::npos) return "\"" + std::string(word) + "\"";
  return single_quote(word);
}

std::string shell_join(const Argv &argv) {
  std::string out;
  for (const std::string &word : argv) {
    if (!out.empty()) out += ' ';
    out += shell_quote(word);
  }
  return out;
}

Argv remote_argv(const char *name, bool writing) {
  if (!name) return {};
  const char *colon = std::strchr(name, ':');
  if (!colon) return {};
  std::string host(name, colon);
  // A host the remote shell would take for an option is no host.
  if (host.empty() || host[0] == '-') return {};
  const Argv *shell = remote_shell();
  if (!shell) return {};
  Argv argv = *shell;
  argv.push_back(host);
  // The remote side hands this word to its shell: the path is quoted there.
  argv.push_back((writing ? "cat > " : "cat ") + single_quote(colon + 1));
  return argv;
}

void reset_remote_shell() { chosen_shell().reset(); }

}  // namespace vexo::detail

using namespace vexo::detail;

extern "C" {

VEXO_API int vexo_pclose(FILE *fp) {
  try {
    return close_pipe(fp);
  } catch (...) {
    return -1;
  }
}

VEXO_API FILE *vexo_gzipopen(const char *name, const char *mode) {
  try {
    return open_compressed(*compressor_named("gzip"), name, mode);
  } catch (...) {
    return nullptr;
  }
}

VEXO_API FILE *vexo_bzipopen(const char *name, const char *mode) {
  try {
    return open_compressed(*compressor_named("bzip"), name, mode);
  } catch (...) {
    return nullptr;
  }
}

VEXO_API FILE *vexo_bzip2open(const char *name, const char *mode) {
  try {
    return open_compressed(*compressor_named("bzip2"), name, mode);
  } catch (...) {
    return nullptr;
  }
}

VEXO_API const char *vexo_is_in_path(const char *program) {
  static char found[VEXO_MAXLINE];
  try {
    std::optional<std::string> path = find_in_path(program);
    if (!path || path->size() >= sizeof found) return nullptr;
    std::memcpy(found, path->c_str(), path->size() + 1);
    return found;
  } catch (...) {
    return nullptr;
  }
}

VEXO_API const char *vexo_remote_pipe(const char *name, const char *mode) {
  static std::string command;
  try {
    if (!name || !mode) return nullptr;
    bool writing;
    if (std::strchr(mode, 'r'))
      writing = false;
    else if (std::strchr(mode, 'w'))
      writing = true;
    else
      return nullptr;
    Argv argv = remote_argv(name, writing);
    if (argv.empty()) return nullptr;
    command = shell_join(argv);
    return command.c_str();
  } catch (...) {
    return nullptr;
  }
}

}  // extern "C"
