/* The C API as a C program uses it: <boxlift/boxlift.h> alone, built in
 * the tree and against an installed copy (install_test.sh). Without
 * arguments it checks a few conversions; with them it converts a file, for
 * same_as_program_test.py. */
#include <boxlift/boxlift.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    ++failures;
  }
}

/* c_api_test SOURCE SETTINGS|- [OPTION...]: converts SOURCE with the
 * settings file SETTINGS (or "-": the default) to standard output, the
 * messages to standard error; the result's code is the exit code. */
static char *slurp(const char *name, size_t *size) {
  FILE *f = fopen(name, "rb");
  char *bytes = NULL;
  size_t n = 0, got;
  char chunk[65536];
  if (f == NULL) return NULL;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
    char *grown = realloc(bytes, n + got + 1);
    if (grown == NULL) break;
    bytes = grown;
    memcpy(bytes + n, chunk, got);
    n += got;
  }
  fclose(f);
  if (bytes == NULL) bytes = calloc(1, 1);
  *size = n;
  return bytes;
}

static int convert_files(int argc, char **argv) {
  size_t source_size = 0, settings_size = 0, size = 0, length = 0;
  char *source = slurp(argv[1], &source_size);
  char *settings = strcmp(argv[2], "-") == 0 ? NULL : slurp(argv[2], &settings_size);
  char options[4096] = "";
  const char *out;
  int i, code;
  boxlift_result *r;
  for (i = 3; i < argc && length + strlen(argv[i]) + 2 < sizeof options; ++i) {
    strcat(options, i > 3 ? " " : "");
    strcat(options, argv[i]);
    length = strlen(options);
  }
  r = boxlift_convert(source, source_size, settings, settings_size, options);
  out = boxlift_result_output(r, &size);
  fwrite(out, 1, size, stdout);
  fputs(boxlift_result_messages(r), stderr);
  code = boxlift_result_code(r);
  boxlift_result_free(r);
  free(source);
  free(settings);
  return code;
}

int main(int argc, char **argv) {
  if (argc >= 3) return convert_files(argc, argv);
  const char table[] = "+---+---+\n| a | b |\n+===+===+\n| 1 | 2 |\n+---+---+\n";
  const char json[] =
      "{\"tables\": [\n"
      "{\"caption\": null, \"header_rows\": 1, \"header_columns\": 0,\n"
      "\"rows\": [\n"
      "[\"a\", \"b\"],\n"
      "[\"1\", \"2\"]],\n"
      "\"joined\": []}\n"
      "]}\n";
  size_t size = 0;
  boxlift_result *r = boxlift_convert(table, strlen(table), NULL, 0, "--to=json");
  check(r != NULL && boxlift_result_code(r) == BOXLIFT_OK, "an ASCII grid converts");
  const char *out = boxlift_result_output(r, &size);
  check(size == strlen(json) && memcmp(out, json, size) == 0, "to the program's JSON");
  check(strcmp(boxlift_result_messages(r), "") == 0, "with no messages");
  boxlift_result_free(r);

  r = boxlift_convert(table, strlen(table), NULL, 0, "--to=yaml");
  check(boxlift_result_code(r) == BOXLIFT_SYNTAX, "an unknown option word is a syntax error");
  check(strstr(boxlift_result_messages(r), "yaml") != NULL, "whose message names it");
  boxlift_result_free(r);

  r = boxlift_convert("", 0, NULL, 0, NULL);
  check(boxlift_result_code(r) == BOXLIFT_TABLE_NOT_FOUND, "nothing to convert");
  check(strcmp(boxlift_result_messages(r), "Error: table not found!\n") == 0, "said as the program says it");
  check(boxlift_result_output(r, &size)[0] == '\0' && size == 0, "and no output");
  boxlift_result_free(r);
  boxlift_result_free(NULL);

  /* Files that are no text, by their first bytes, whatever --from says; a
   * drawn table after the signature changes nothing. */
  static const struct {
    const char *bytes;
    size_t size;
    const char *kind;
  } binaries[] = {
      {"%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", 15, "(PDF document)"},
      {"PK\x03\x04\x14\x00\x06\x00", 8, "(ZIP archive)"},
      {"\x1F\x8B\x08\x00", 4, "(gzip archive)"},
      {"\x7F" "ELF\x02\x01\x01", 7, "(ELF program)"},
      {"\x89PNG\r\n\x1A\n\x00\x00", 10, "(PNG image)"},
      {"\xFF\xD8\xFF\xE0", 4, "(JPEG image)"},
  };
  for (size_t k = 0; k < sizeof binaries / sizeof binaries[0]; ++k) {
    char bytes[128];
    memcpy(bytes, binaries[k].bytes, binaries[k].size);
    memcpy(bytes + binaries[k].size, table, sizeof table);
    for (int forced = 0; forced < 2; ++forced) {
      r = boxlift_convert(bytes, binaries[k].size + strlen(table), NULL, 0, forced ? "--from=cp866" : NULL);
      check(boxlift_result_code(r) == BOXLIFT_NOT_TEXT, "a file that is no text is refused");
      check(strstr(boxlift_result_messages(r), "Error: source is not text!") != NULL &&
                strstr(boxlift_result_messages(r), binaries[k].kind) != NULL,
            "naming its kind");
      boxlift_result_free(r);
    }
  }
  /* A signature cut short is text. */
  {
    const char almost[] = "%PDF\n+---+---+\n| a | b |\n+---+---+\n";
    r = boxlift_convert(almost, strlen(almost), NULL, 0, NULL);
  }
  check(boxlift_result_code(r) == BOXLIFT_OK, "a text that starts like a PDF converts");
  boxlift_result_free(r);

  /* A page takes the title it is given, written as HTML text; without one
   * it has none, as boxlift_convert writes it. */
  r = boxlift_convert_titled(table, strlen(table), NULL, 0, "--page", "Q1 & \xD0\x91.txt");
  check(strstr(boxlift_result_output(r, NULL), "<title>Q1 &amp; \xD0\x91.txt</title>") != NULL, "a titled page");
  boxlift_result_free(r);
  r = boxlift_convert_titled(table, strlen(table), NULL, 0, "--page", NULL);
  check(strstr(boxlift_result_output(r, NULL), "<title></title>") != NULL, "a page without a title");
  boxlift_result_free(r);
  r = boxlift_convert_titled(table, strlen(table), NULL, 0, "--to=json", "ignored");
  out = boxlift_result_output(r, &size);
  check(size == strlen(json) && memcmp(out, json, size) == 0, "a title changes no other format");
  boxlift_result_free(r);

  if (failures == 0) printf("c_api_test: all passed\n");
  return failures == 0 ? 0 : 1;
}
