// Child processes behind piped streams: compressors and remote shells.
#ifndef VEXO_IO_PIPE_INTERNAL_H
#define VEXO_IO_PIPE_INTERNAL_H

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vexo::detail {

using Argv = std::vector<std::string>;

// Start the commands of `cmds` as a pipeline, each fed by the previous one,
// and return the stream at its open end: the last command's output when
// reading, the first command's input when writing. `in_fd` (reading) becomes
// the first command's standard input and `out_fd` (writing) the last
// command's standard output; -1 leaves the caller's own stream. Both are
// taken over: closed here whatever happens. NULL when a program cannot be
// started (then nothing is left running). Close the stream with close_pipe.
FILE *spawn_pipeline(const std::vector<Argv> &cmds, bool writing, int in_fd, int out_fd);

// Close a stream of spawn_pipeline, wait for all its children and give the
// combined status (see vexo_pclose).
int close_pipe(FILE *fp);

// /dev/null opened for reading with close-on-exec, or -1.
int open_devnull();

// Number of streams whose children have not yet been waited for.
std::size_t open_pipe_count();

// The words of a text separated by blanks, tabs or newlines.
Argv split_words(std::string_view text);

// One word quoted so that a POSIX shell reads it back unchanged.
std::string shell_quote(std::string_view word);

// A command line that a POSIX shell splits back into exactly `argv`.
std::string shell_join(const Argv &argv);

// The argument vector of the remote shell reading (writing == false) or
// writing a remote file, or an empty vector when `name` is not a remote
// name or there is no remote shell.
Argv remote_argv(const char *name, bool writing);

// Forget the chosen remote shell, so that the next remote name chooses
// again from VEXO_RSH and PATH.
void reset_remote_shell();

}  // namespace vexo::detail

#endif
