/**
 * @file io.h
 * @brief Opening files, dispatching header and event I/O.
 *
 * Compressed and remote files are reached through child processes
 * (igzip or gzip, bzip, lbzip2 or bzip2, zstd, a remote shell; the
 * variables VEXO_GZIP and VEXO_BZIP2 may name another gzip or bzip2
 * program, split into words) that are started directly with an
 * argument vector: no file name or environment text is ever handed to a
 * shell on the local side. The first time a pipe for writing is opened,
 * SIGPIPE is set to be ignored if it still has its default disposition, so
 * that a compressor or remote shell that dies early makes the writes fail
 * with EPIPE (and the close report a failure) instead of killing the
 * calling process.
 *
 * Different handles of plain files may be opened, read and written in
 * different threads at once (reading F2000 and morvel files, writing every
 * format); one handle is used by one thread at a time. Functions that return a text in a static
 * buffer are for single-threaded callers.
 */
#ifndef VEXO_IO_H
#define VEXO_IO_H

#include "records.h"

VEXO_BEGIN_DECLS

/** @brief The library's version text, e.g. "0.1.0" (static, never freed). */
VEXO_API const char *vexo_library_version(void);

/* ------------------------------------------------------------- opening */

/**
 * @brief Open an event file.
 *
 * For reading an ASCII format (codes 1, 2, 4) the format is decided by the
 * file's first line, whatever code was given, and the file's preamble is
 * read into the handle. Names ending in ".gz", "-gz", ".GZ", "-GZ", ".bz",
 * "-bz", ".bz2", "-bz2", ".zst" or "-zst" are read or written through the
 * compressor; names of the form host:path through the remote shell. The
 * standard input, when it begins with the bytes of gzip, bzip2 or zstd
 * data, is read through the decompressor.
 *
 * @param[in] name   file name, host:path, or "" for standard input/output.
 * @param[in] mode   "r" to read, "w" to write (a mode without either fails).
 * @param[in] format VEXO_FORMAT_MORVEL, _HALVEK, _QEL or _F2000.
 * A line format is read through the handle's own line reader, which takes
 * the stream's bytes in large blocks through its descriptor: the position
 * and end-of-file flag of the handle's stream do not follow the lines read,
 * and the stream is not to be read by the caller.
 *
 * @return a new handle, owned by the caller and released by vexo_mcclose;
 *         NULL on any failure (unknown format, bad mode, unopenable stream,
 *         morvel from standard input, empty file, unknown first line,
 *         failing preamble read), with nothing left open.
 */
VEXO_API mcfile *vexo_mcopen(const char *name, const char *mode, int format);

/**
 * @brief Open bytes in memory for reading, as vexo_mcopen opens a file.
 *
 * The format is decided as vexo_mcopen decides it (the first line of a line
 * format, the caller's code for morvel) and the preamble is read. The bytes
 * are read in place, not copied: they must stay unchanged until the handle
 * is closed. Fuzzers, tests and language bindings read data this way
 * without a temporary file.
 *
 * @param[in] data   the bytes; may be NULL only when @p size is 0.
 * @param[in] size   their number.
 * @param[in] format VEXO_FORMAT_MORVEL, _HALVEK, _QEL or _F2000.
 * @return a new handle for reading, owned by the caller and released by
 *         vexo_mcclose; NULL on any failure as for vexo_mcopen (unknown
 *         format, no data, unknown first line, failing preamble read).
 */
VEXO_API mcfile *vexo_mcopen_mem(const void *data, size_t size, int format);

/**
 * @brief Close a handle: write the F2000 footer when writing F2000, close
 *        the stream (also a standard stream) and free the handle.
 * @param[in] fp handle from vexo_mcopen or vexo_mcopen_mem; NULL gives -1.
 * @return 0 on success; non-zero when the stream could not be flushed or
 *         closed, when a write on it failed earlier, or when a child process
 *         of a piped stream did not exit with status 0 (its wait status).
 */
VEXO_API int vexo_mcclose(mcfile *fp);

/**
 * @brief Open a stream by name: compressed by suffix, remote by host:path,
 *        else a plain file.
 * @param[in]  name  file name.
 * @param[in]  mode  stream mode ("r", "w", ...).
 * @param[out] piped set to 1 for a pipe (close it with vexo_pclose), 0 for a
 *                   plain file (close it with fclose). May be NULL.
 * @return the stream, or NULL.
 */
VEXO_API FILE *vexo_myopen(const char *name, const char *mode, int *piped);

/**
 * @brief Close a stream opened through a pipe and wait for its processes.
 * @param[in] fp stream from vexo_myopen, vexo_gzipopen, vexo_bzipopen or
 *               vexo_bzip2open. A stream that is not a pipe is fclose'd.
 * @return 0 when the stream closed cleanly and every child exited with 0;
 *         otherwise non-zero: the wait status of the first child that
 *         failed, or -1. A child of a read pipe that ended by SIGPIPE
 *         because the stream was closed before its end counts as success.
 */
VEXO_API int vexo_pclose(FILE *fp);

/**
 * @brief 1 when @p str ends with @p suf (byte-wise, case-sensitive), else 0.
 *        An empty suffix matches; NULL arguments give 0.
 */
VEXO_API int vexo_strsuf(const char *str, const char *suf);

/**
 * @brief Open a gzip-compressed file (local or host:path) through igzip or
 *        gzip (or the program VEXO_GZIP names).
 * @param[in] name file name.
 * @param[in] mode contains 'w' to write (compress), else 'r' to read.
 * @return a pipe stream to close with vexo_pclose, or NULL (no such file,
 *         gzip not found, mode with neither 'r' nor 'w').
 */
VEXO_API FILE *vexo_gzipopen(const char *name, const char *mode);
/** @brief As vexo_gzipopen, through bzip. */
VEXO_API FILE *vexo_bzipopen(const char *name, const char *mode);
/** @brief As vexo_gzipopen, through lbzip2 or bzip2 (or VEXO_BZIP2). */
VEXO_API FILE *vexo_bzip2open(const char *name, const char *mode);

/**
 * @brief Find a program in the directories of PATH.
 * @param[in] program program name.
 * @return the path "dir/program" of the first PATH entry where it exists,
 *         in a static buffer valid until the next call; NULL when none.
 */
VEXO_API const char *vexo_is_in_path(const char *program);

/**
 * @brief The shell command that reads or writes a remote file host:path.
 *
 * The remote shell is VEXO_RSH (split into words at white space, so it may
 * carry options) or the first of ssh, rsh, remsh found on PATH, chosen at
 * the first successful call. Every word is quoted for a POSIX shell and the
 * path is quoted once more for the remote shell. The library itself runs
 * the same words without a local shell.
 *
 * @param[in] name a name holding ':'; a host that is empty or starts with
 *                 '-' is not taken as remote.
 * @param[in] mode contains 'r' (read) or else 'w' (write).
 * @return the command text in a static buffer valid until the next call, or
 *         NULL when the name is not remote, no remote shell is available,
 *         or the mode has neither 'r' nor 'w'.
 */
VEXO_API const char *vexo_remote_pipe(const char *name, const char *mode);

/* ---------------------------------------------------------- the handle */

/**
 * @brief Set a handle's common fields and its format's defaults.
 *
 * creator and comment are set to NULL without being freed and last_line is
 * left as it is. For F2000 a new block buffer is allocated, owned by the
 * handle. The line formats are read only through handles of vexo_mcopen
 * and vexo_mcopen_mem, which carry the line reader: their readers refuse a
 * caller's own mcfile with VEXO_LIBRARY_ERROR (writing and the morvel
 * format work on any initialised handle).
 * @param[out] fp     the handle.
 * @param[in]  format format code.
 * @param[in]  mode   0 reading, 1 writing.
 * @param[in]  tf     the stream.
 */
VEXO_API void vexo_init_mcfile(mcfile *fp, int format, int mode, FILE *tf);

/** @brief F2000 defaults: empty parse_line, flags 0, a new block buffer. */
VEXO_API void vexo_init_mcfile_f2000(f2000_fp_t *t);
/** @brief halvek defaults (mc_vers is left as it is). */
VEXO_API void vexo_init_mcfile_halvek(halvek_fp_t *t);
/** @brief qel defaults: mc_id 'U', mc_vers "0.". */
VEXO_API void vexo_init_mcfile_qel(qel_fp_t *t);
/** @brief morvel defaults: Monte Carlo, Fortran records, New Kravin. */
VEXO_API void vexo_init_mcfile_morvel(morvel_fp_t *t);

/** @brief Release the F2000 block buffer; the pointer becomes NULL. */
VEXO_API void vexo_free_mcfile_f2000(f2000_fp_t *t);

/**
 * @brief Release a handle: its F2000 block buffer, creator, comment and the
 *        handle itself (one of vexo_mcopen, or one the caller allocated with
 *        malloc or calloc). The stream is not touched. NULL is ignored.
 */
VEXO_API void vexo_free_mcfile(mcfile *fp);

/**
 * @brief Carry file-level information from an input to an output handle:
 *        last_line, creator and comment (appended) and the per-format
 *        identification, converted between formats (into F2000 as comment
 *        lines).
 * @param[in]     src  input handle.
 * @param[in,out] dest output handle.
 * @return 0; -1 when a handle is NULL; VEXO_UNKNOWN_FORMAT when a format
 *         code is not one of the four.
 */
VEXO_API int vexo_mccpfp(const mcfile *src, mcfile *dest);

/**
 * @brief Name of a handle's format: "morvel-binary", "halvek-brisel",
 *        "qel-solvar", "ovanta-f2000", or "unknown" (also for NULL).
 * @return a static buffer, valid until the next call.
 */
VEXO_API const char *vexo_which_format(const mcfile *fp);

/* ------------------------------------------------------------ dispatch */

/**
 * @brief Read the detector header into @p ar with the handle's format.
 * @return VEXO_IO_OK, VEXO_EOF or an error code, which is also stored in
 *         fp->errline; VEXO_UNKNOWN_FORMAT for a format code outside the
 *         four; VEXO_LIBRARY_ERROR for a NULL argument.
 */
VEXO_API int vexo_rarr(mcfile *fp, array *ar);

/**
 * @brief Write the detector header with the handle's format.
 * @return VEXO_IO_OK or an error code (VEXO_UNKNOWN_FORMAT,
 *         VEXO_LIBRARY_ERROR for a NULL argument, VEXO_WRITE_ERROR when the
 *         stream refuses data, or the format writer's own code).
 */
VEXO_API int vexo_warr(mcfile *fp, const array *ar);

/**
 * @brief Read the next event into @p ev (the previous content is cleared).
 *
 * Reading event after event into the same record is the fast way: the
 * F2000 reader keeps the record's list blocks for the next event instead
 * of allocating them anew (vexo_free_mevt releases them as always).
 * At the end of the stream VEXO_EOF comes without a read. An error is
 * stored in fp->errline and, when fp->sloppy is set, the rest of the bad
 * event is skipped; the error is returned either way.
 * @return VEXO_IO_OK, VEXO_EOF or an error code.
 */
VEXO_API int vexo_revt(mcfile *fp, array *ar, mevt *ev);

/** @brief Skip the next event. @return VEXO_IO_OK, VEXO_EOF or an error. */
VEXO_API int vexo_skipevt(mcfile *fp);

/**
 * @brief Write one event with the handle's format.
 * @return VEXO_IO_OK or an error code: VEXO_LIBRARY_ERROR for a NULL
 *         argument, VEXO_WRITE_ERROR once the stream has refused data (the
 *         stream's buffer may hold a failure back until a later write or
 *         the close), or the format writer's own code.
 */
VEXO_API int vexo_wevt(mcfile *fp, const mevt *ev, const array *ar);

VEXO_END_DECLS

#endif
