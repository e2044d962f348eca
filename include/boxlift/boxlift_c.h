/* boxlift's C API: one call converts a text's drawn tables from bytes in
 * memory, and its result holds the output, the messages and the code.
 *
 *   boxlift_result *r = boxlift_convert(text, strlen(text), NULL, 0, "--to=json");
 *   if (r != NULL && boxlift_result_code(r) == BOXLIFT_OK) {
 *     size_t size;
 *     const char *json = boxlift_result_output(r, &size);
 *     ...
 *   }
 *   boxlift_result_free(r);
 */
#ifndef BOXLIFT_BOXLIFT_C_H
#define BOXLIFT_BOXLIFT_C_H

#include <stddef.h>

/* What the library exports; the rest of it stays inside. */
#if defined(_WIN32)
#define BOXLIFT_API
#elif defined(__GNUC__)
#define BOXLIFT_API __attribute__((visibility("default")))
#else
#define BOXLIFT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* What a conversion ended with; the values are the boxlift program's exit
 * codes. Those about files (open, close, read, the same file twice) come
 * from the program alone. */
enum boxlift_code {
  BOXLIFT_OK = 0,
  BOXLIFT_SYNTAX = 1,              /* an option the converter does not know */
  BOXLIFT_SOURCE_OPEN = 2,
  BOXLIFT_DESTINATION_OPEN = 3,
  BOXLIFT_SETTINGS_OPEN = 4,
  BOXLIFT_SETTINGS_REJECTED = 5,   /* the settings hold a line the reader refuses */
  BOXLIFT_STRING_TOO_LONG = 6,
  BOXLIFT_TOO_MANY_STRINGS = 7,
  BOXLIFT_TABLE_NOT_FOUND = 8,
  BOXLIFT_TOO_MANY_CELLS = 9,
  BOXLIFT_TOO_MANY_TABLES = 10,
  BOXLIFT_TOO_MANY_SPACE_CELLS = 11,
  BOXLIFT_WRITE_FAILED = 12,
  BOXLIFT_SOURCE_CLOSE = 13,
  BOXLIFT_DESTINATION_CLOSE = 14,
  BOXLIFT_OUT_OF_MEMORY = 15,
  BOXLIFT_SAME_FILE = 16,
  BOXLIFT_READ_FAILED = 17,
  BOXLIFT_NOT_TEXT = 18            /* the source is a PDF, an archive, a program or an image */
};

typedef struct boxlift_result boxlift_result;

/* Converts the tables drawn in source[0 .. source_size). `settings` holds a
 * settings file's bytes (settings_size of them); NULL picks the settings the
 * program would for the source's encoding. `options` holds the program's
 * options as words separated by spaces ("--to=json --rows=auto"); NULL or
 * "" for none. Returns NULL only when there is no memory for the result. */
BOXLIFT_API boxlift_result *boxlift_convert(const char *source, size_t source_size, const char *settings,
                                              size_t settings_size, const char *options);

/* As boxlift_convert, with the title a --page document gets: the program
 * names it after the source's file ("report.txt"); `title` is UTF-8, NULL
 * or "" for none (what boxlift_convert gives). */
BOXLIFT_API boxlift_result *boxlift_convert_titled(const char *source, size_t source_size, const char *settings,
                                                     size_t settings_size, const char *options, const char *title);

/* The converted output (NUL-terminated too); its size into *size unless
 * size is NULL. Empty after a failure that leaves no table written. */
BOXLIFT_API const char *boxlift_result_output(const boxlift_result *result, size_t *size);

/* The warnings and the error message, one to a line, in UTF-8: what the
 * program shows with --quiet. "" when there are none. */
BOXLIFT_API const char *boxlift_result_messages(const boxlift_result *result);

/* One of enum boxlift_code. */
BOXLIFT_API int boxlift_result_code(const boxlift_result *result);

/* Frees a result; NULL is allowed. */
BOXLIFT_API void boxlift_result_free(boxlift_result *result);

#ifdef __cplusplus
}
#endif

#endif /* BOXLIFT_BOXLIFT_C_H */
