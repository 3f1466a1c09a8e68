/**
 * @file messages.h
 * @brief Message printers, error explanations, history and comment texts.
 *
 * Every message of the library and of its programs goes through one of the
 * three printers below. Each call prints exactly one line to the standard
 * error stream, so lines of all three printers appear in call order:
 *
 *     <program_name>: <message>\n
 *
 * The prefix "<program_name>: " is left out while program_name is NULL or
 * empty (the default). The severity is told by the choice of printer only;
 * no severity word is added.
 */
#ifndef VEXO_MESSAGES_H
#define VEXO_MESSAGES_H

#include "records.h"

VEXO_BEGIN_DECLS

#if defined(__GNUC__)
#  define VEXO_PRINTF_LIKE(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#  define VEXO_PRINTF_LIKE(fmt, args)
#endif

/**
 * @brief Name of the running program, shown in front of every message.
 *
 * NULL (no prefix) until a program sets it, e.g. `program_name = "zavelt";`.
 * The text is not copied: it must stay valid while messages are printed.
 * The library's own definition is weak, so a program may also define the
 * variable itself (`const char *program_name = "zavelt";`).
 */
VEXO_API extern const char *program_name;

/**
 * @brief Print an information line to standard error.
 * @param[in] format printf format without a line ending; one is added.
 */
VEXO_API void vexo_msgprintf(const char *format, ...) VEXO_PRINTF_LIKE(1, 2);

/**
 * @brief Print a warning line to standard error.
 * @param[in] format printf format without a line ending; one is added.
 */
VEXO_API void vexo_warnprintf(const char *format, ...) VEXO_PRINTF_LIKE(1, 2);

/**
 * @brief Print an error line to standard error.
 * @param[in] format printf format without a line ending; one is added.
 */
VEXO_API void vexo_errorprintf(const char *format, ...) VEXO_PRINTF_LIKE(1, 2);

/**
 * @brief Explain a result code and tell where in the file it arose.
 *
 * Prints the explanation of @p ierr and, for every code other than
 * VEXO_IO_OK and VEXO_EOF, a report of the handle's format, version, mode,
 * last line read (and for F2000 the first line that failed to parse).
 * @param[in] fp   the handle the error arose on; may be NULL. Not changed.
 * @param[in] ierr the result code to explain.
 */
VEXO_API void vexo_err_print(mcfile *fp, VEXO_ERROR_T ierr);

/**
 * @brief A short description of a result code.
 *
 * Knows VEXO_ERROR_T and the published codes of the formats
 * (VEXO_MORVEL_*, VEXO_HALVEK_*, VEXO_QEL_*). The value -321 is both
 * VEXO_MORVEL_KRAVIN_BAD_FIT and VEXO_QEL_GEO_DIFFERS; its text names both.
 * @param[in] code a result code.
 * @return a constant text of the library, never NULL and never freed
 *         ("unknown result code" for a value that no code has); safe to
 *         call from any thread.
 */
VEXO_API const char *vexo_strerror(int code);

/**
 * @brief Append a text to a growing heap text.
 *
 * A NULL @p comment or a NULL @p s does nothing. When *comment is NULL a
 * copy of @p s is made. The text is reallocated to the exact new length and
 * is owned by the record that holds the pointer (release it with free()).
 * If memory runs out the text is left as it was.
 * @param[in,out] comment address of the text pointer.
 * @param[in]     s       the text to append.
 */
VEXO_API void vexo_append_comment(char **comment, const char *s);

/**
 * @brief Append a comment line in its file form: "!" followed by @p s.
 * @param[in,out] comment address of the text pointer (see vexo_append_comment).
 * @param[in]     s       the comment text.
 * @param[in]     form    a format code; it does not change the result.
 */
VEXO_API void vexo_concat_comment(char **comment, const char *s, int form);

/**
 * @brief Add the calling program's command line to the handle's history.
 *
 * Appends " <basename of argv[0]>", then " (<str>) " when @p str is given,
 * then " <argument>" for every further argument, and a newline to
 * fp->creator. Before an argument that would make the physical line longer
 * than 9936 characters a backslash and a newline are inserted.
 * A NULL @p fp or @p argv does nothing; NULL arguments are skipped.
 * @param[in,out] fp   the handle whose history grows.
 * @param[in]     argc number of entries of @p argv.
 * @param[in]     argv the program's arguments.
 * @param[in]     str  the program's version text, or NULL.
 */
VEXO_API void vexo_write_parameters(mcfile *fp, int argc, char **argv, const char *str);

/**
 * @brief One of nineteen short sayings, chosen at random.
 *
 * Seeds the standard generator (srand) with the current time at the first
 * call and draws from rand() on every call.
 * @return a constant text; never freed by the caller.
 */
VEXO_API const char *vexo_poem(void);

VEXO_END_DECLS

#endif
