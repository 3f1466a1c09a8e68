/* Export and linkage macros shared by every public vexo header. */
#ifndef VEXO_DEFS_H
#define VEXO_DEFS_H

#if defined(_WIN32)
#  define VEXO_API
#elif defined(__GNUC__) && __GNUC__ >= 4
#  define VEXO_API __attribute__((visibility("default")))
#else
#  define VEXO_API
#endif

#ifdef __cplusplus
#  define VEXO_BEGIN_DECLS extern "C" {
#  define VEXO_END_DECLS }
#else
#  define VEXO_BEGIN_DECLS
#  define VEXO_END_DECLS
#endif

#endif
