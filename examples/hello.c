/* A host's first steps: load the module, make a factory from a parameter
 * text, run a select with a parameter and print what it returns.
 *
 *   hello [PARAMETER-TEXT [SQL [VALUE]]]
 *
 * Without arguments it opens the embedded default, a Firebird database file
 * hello.fdb in the working directory (made on first use, no server), and
 * lists the first system tables. The module is libvelkor.so beside this
 * program, or the file VELKOR_LIB names. Texts are Windows-1251 both ways.
 *
 * The interfaces are tables of functions in COM layout: the first word of
 * an object points to its table, slot 0-2 are QueryInterface, AddRef and
 * Release, and every call passes the object first. The slot numbers below
 * are those of include/velkor (ISqlDatabaseSet, ISqlQuery, ...). */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int32_t HRESULT; /* 0 S_OK; failures are negative */
typedef void (*Fn)(void);

/* The function in slot n of the object's table. */
static Fn slot(void* obj, int n) { return (*(Fn**)obj)[n]; }

#define CALL(obj, n, type, ...) ((type)slot((obj), (n)))((obj), __VA_ARGS__)
#define CALL0(obj, n, type) ((type)slot((obj), (n)))(obj)

typedef uint32_t (*Release)(void*);
typedef int32_t (*NoArg)(void*);
typedef HRESULT (*OutObject)(void*, void**);
typedef HRESULT (*CreateFactory)(void*, const char*, void**, void**);
typedef HRESULT (*CreateSession)(void*, void**, int32_t);
typedef HRESULT (*SetValue)(void*, const void*, int32_t, int32_t, int32_t);
typedef HRESULT (*GetString)(void*, char*, int32_t*, int32_t);
typedef HRESULT (*SetParam)(void*, int32_t, void*, int32_t);
typedef HRESULT (*RunSQL)(void*, const char*, int32_t, int32_t*);
typedef HRESULT (*IndexOut)(void*, int32_t, void**);

/* A value's text, read as hosts read it: the length first, then the copy.
 * The caller frees it. */
static char* text_of(void* value) {
  int32_t size = 0;
  if (CALL(value, 16, GetString, NULL, &size, 0) != 0) return NULL;
  char* text = calloc((size_t)size + 1, 1);
  if (size > 0 && CALL(value, 16, GetString, text, &size, 0) != 0) text[0] = 0;
  return text;
}

static void print_value(void* value) {
  char* text = CALL0(value, 7, NoArg) ? NULL : text_of(value); /* 7: IsNull */
  printf("%s", text ? text : "NULL");
  free(text);
}

int main(int argc, char** argv) {
  const char* params = argc > 1 ? argv[1] : "Provider=Interbase\r\nDataBase=hello.fdb\r\nUserName=SYSDBA\r\n";
  const char* sql = argc > 2 ? argv[2] : "select rdb$relation_id, rdb$relation_name from rdb$relations "
                                         "where rdb$relation_id < ? order by 1";
  int32_t parameter = argc > 3 ? atoi(argv[3]) : 4;

  /* The module: beside this program unless VELKOR_LIB names it. */
  char path[4096];
  const char* env = getenv("VELKOR_LIB");
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
  if (env) {
    snprintf(path, sizeof path, "%s", env);
  } else if (n > 0) {
    path[n] = 0;
    strcpy(strrchr(path, '/') + 1, "libvelkor.so");
  }
  void* library = dlopen(path, RTLD_NOW);
  if (!library) {
    fprintf(stderr, "hello: %s\n", dlerror());
    return 1;
  }
  HRESULT (*get_set)(void**);
  *(void**)&get_set = dlsym(library, "GetDatabaseSqlSet");
  void* set = NULL;
  if (!get_set || get_set(&set) != 0) return 1;

  /* The factory: one configured database; its pool lends connections. */
  void *factory = NULL, *info = NULL;
  if (CALL(set, 15, CreateFactory, params, &factory, &info) != 0) { /* 15: CreateFactory */
    char* message = info ? text_of(info) : NULL;
    fprintf(stderr, "hello: %s\n", message ? message : "no factory");
    return 1;
  }
  CALL0(info, 2, Release);
  void* session = NULL;
  CALL(factory, 3, CreateSession, &session, 0); /* 3: CreateSession for user 0 */

  /* The query: its parameter is a free value holding a 32-bit integer. */
  void *query = NULL, *value = NULL;
  CALL(session, 6, OutObject, &query); /* 6: CreateQuery */
  CALL(set, 5, OutObject, &value);     /* 5: CreateVariant */
  CALL(value, 12, SetValue, &parameter, 2, 4, 0); /* 12: SetValue, type 2 integer, 4 bytes */
  CALL(query, 22, SetParam, 0, value, 0);         /* 22: SetParam, the first "?" */
  int32_t done = 0;
  if (CALL(query, 28, RunSQL, sql, 0, &done) != 0) { /* 28: RunSQL */
    void* error = value; /* 16: GetLastError fills a value the host holds */
    CALL(query, 16, OutObject, &error);
    char* message = text_of(value);
    fprintf(stderr, "hello: %s\n", message ? message : "the select failed");
    return 1;
  }

  /* The rows: field values are live views of the current row. */
  void* record = NULL;
  CALL(query, 30, OutObject, &record); /* 30: GetRecord */
  int32_t columns = CALL0(record, 3, NoArg); /* 3: GetFieldCount */
  for (int32_t c = 0; c < columns; ++c) {
    void *field = NULL, *name = NULL;
    CALL(record, 14, IndexOut, c, &field); /* 14: GetField */
    CALL(field, 9, OutObject, &name);      /* 9: GetName */
    char* text = text_of(name);
    printf("%s%s", c ? "\t" : "", text ? text : "?");
    free(text);
    CALL0(name, 2, Release);
    CALL0(field, 2, Release);
  }
  printf("\n");
  for (int32_t more = CALL0(query, 3, NoArg); more; more = CALL0(query, 5, NoArg)) { /* 3: First, 5: Next */
    for (int32_t c = 0; c < columns; ++c) {
      void* field = NULL;
      CALL(query, 26, IndexOut, c, &field); /* 26: GetFieldValue */
      printf("%s", c ? "\t" : "");
      print_value(field);
      CALL0(field, 2, Release);
    }
    printf("\n");
  }

  /* Every reference goes back before the module is unloaded. */
  CALL0(record, 2, Release);
  CALL0(value, 2, Release);
  CALL0(query, 2, Release);
  CALL0(session, 2, Release);
  CALL0(factory, 2, Release);
  CALL0(set, 2, Release);
  dlclose(library);
  return 0;
}
