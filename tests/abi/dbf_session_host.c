/* A DBF session driven by slot number from plain C: a factory on a folder
 * of its own, column types from the session, a table made, filled through
 * parameters and read back, the dialect's fixed answers, drops, errors.
 * Usage: abi_dbf_session_host <path of libvelkor.so>; no server needed. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vk_host.h"
#include "vk_session.h"
#include "vk_steps.h"

/* Four bytes outside ASCII that must come back from the table byte for byte. */
#define CYRILLIC_NAME "\xEE\xE4\xE8\xED" /* a name in Windows-1251 */

static void* g_set;
/* The folder mkdtemp makes; every file path is built under it. */
static char g_folder[512];

static int file_exists(const char* name) {
  char path[600];
  snprintf(path, sizeof path, "%s/%s", g_folder, name);
  return access(path, F_OK) == 0;
}

static void remove_folder(void) {
  /* Only these two files are removed, so rmdir fails the check if the session left anything else
     behind. */
  static const char* const files[] = {"items.dbf", "items.fpt"};
  char path[600];
  for (size_t i = 0; i < sizeof files / sizeof files[0]; ++i) {
    snprintf(path, sizeof path, "%s/%s", g_folder, files[i]);
    unlink(path);
  }
  VK_CHECK_INT(rmdir(g_folder), 0);
}

static void* make_factory(void) {
  char params[1024];
  /* User name and password do not reach the connection; the legacy driver name picks the provider. */
  snprintf(params, sizeof params, "DRIVER NAME=DBF\r\nDataBase=%s\r\nUserName=u\r\nPassword=p\r\n", g_folder);
  return vk_step_factory(g_set, params);
}

static void exec(void* db, const char* sql) { vk_step_exec(db, sql); }

/* The session's column type for a value type code; malloc'ed. */
static char* type_sql(void* db, int32_t code, int32_t size) {
  void* text = NULL;
  VK_CHECK_INT(vk_db_get_field_type_sql(db, code, size, &text), VK_S_OK);
  char* type = text ? vk_variant_text(text) : NULL;
  if (text) vk_release(text);
  /* An absent text becomes an empty malloc'ed string, so callers can always print and free it. */
  return type ? type : calloc(1, 1);
}

static char* last_error(void* q) { return vk_step_last_error(g_set, q); }

/* ---- A table from the session's column types ----------------------------- */

static void create_table(void* db) {
  char* integer = type_sql(db, 2, 0);
  char* name = type_sql(db, 10, 20);
  char* amount = type_sql(db, 6, 0);
  char* note = type_sql(db, 12, 0);
  char* day = type_sql(db, 14, 0);
  /* Text with size 20 must give VarChar(20) and a blob (code 12) the segment-size form. */
  VK_CHECK_TEXT(name, "VarChar(20)");
  VK_CHECK_TEXT(note, "blob segment size 4096");
  char sql[512];
  snprintf(sql, sizeof sql, "create table items (id %s, name %s, amount %s, note %s, day %s)", integer, name, amount,
           note, day);
  exec(db, sql);
  VK_CHECK(file_exists("items.dbf"));
  /* The blob column needs the memo file next to the table file. */
  VK_CHECK(file_exists("items.fpt"));
  free(integer);
  free(name);
  free(amount);
  free(note);
  free(day);
}

static const char* const g_names[] = {CYRILLIC_NAME, "two", "three"};
/* The NULL note of the second row checks that an empty text parameter reads back as null. */
static const char* const g_notes[] = {"first note", NULL, "third"};

static void insert_rows(void* db) {
  void* q = NULL;
  VK_CHECK_INT(vk_db_prepare_query(db, "insert into items values (:id, :name, :amount, :note, :day)", &q), VK_S_OK);
  if (!q) return;
  void* value = NULL;
  VK_CHECK_INT(vk_query_create_variant(q, &value), VK_S_OK);
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t id = i + 1;
    const double amount = 1.5 + i;
    const double day = 45000 + i;
    /* An empty note is stored with size 0, which clears the value, so the parameter is null. */
    const char* note = g_notes[i] ? g_notes[i] : "";
    VK_CHECK_INT(vk_variant_set_value(value, &id, 2, 4, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "id", value), VK_S_OK);
    VK_CHECK_INT(vk_variant_set_value(value, g_names[i], 10, (int32_t)strlen(g_names[i]), 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "name", value), VK_S_OK);
    /* The third row's size 0 makes its amount null, which read_rows checks. */
    VK_CHECK_INT(vk_variant_set_value(value, &amount, 6, i == 2 ? 0 : 8, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "amount", value), VK_S_OK);
    VK_CHECK_INT(vk_variant_set_value(value, note, 10, (int32_t)strlen(note), 0), VK_S_OK);
    /* The note is set by position 3 to cover the by-index call. */
    VK_CHECK_INT(vk_query_set_param(q, 3, value), VK_S_OK);
    VK_CHECK_INT(vk_variant_set_value(value, &day, 16, 8, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "day", value), VK_S_OK);
    if (vk_query_run(q) != VK_TRUE) {
      char* text = last_error(q);
      fprintf(stderr, "insert %d failed: %s\n", id, text ? text : "");
      free(text);
      /* A failed row is counted and the loop goes on with the next rows. */
      ++vk_failures;
    }
  }
  vk_release(value);
  vk_release(q);
}

static void read_rows(void* db) {
  void* q = NULL;
  VK_CHECK_INT(vk_db_exec_query(db, "select id, name, amount, note, day from items order by id", &q), VK_S_OK);
  if (!q) return;
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_RECORD_COUNT), 3);
  void* fields[5] = {NULL, NULL, NULL, NULL, NULL};
  /* The field values are fetched once before the loop; they must show each new row after NEXT. */
  for (int32_t k = 0; k < 5; ++k) VK_CHECK_INT(vk_query_get_field_value(q, k, &fields[k]), VK_S_OK);
  int32_t row = 0;
  do {
    int32_t id = -1;
    VK_CHECK_INT(vk_variant_get_integer(fields[0], &id), VK_S_OK);
    VK_CHECK_INT(id, row + 1);
    char* name = vk_variant_text(fields[1]);
    VK_CHECK_TEXT(name, g_names[row]);
    free(name);
    VK_CHECK_INT(vk_variant_is_null(fields[2]), row == 2 ? VK_TRUE : VK_FALSE);
    VK_CHECK_INT(vk_query_is_field_null(q, 3), g_notes[row] ? VK_FALSE : VK_TRUE);
    if (g_notes[row]) {
      char bytes[32] = {0};
      int32_t size = -1;
      /* A null buffer asks only for the blob's size. */
      VK_CHECK_INT(vk_variant_get_blob(fields[3], NULL, &size), VK_S_OK);
      VK_CHECK_INT(size, (int32_t)strlen(g_notes[row]));
      VK_CHECK_INT(vk_variant_get_blob(fields[3], bytes, &size), VK_S_OK);
      VK_CHECK(memcmp(bytes, g_notes[row], strlen(g_notes[row])) == 0);
    }
    double day = 0;
    VK_CHECK_INT(vk_variant_get_date_time(fields[4], &day), VK_S_OK);
    VK_CHECK(day == 45000 + row);
    ++row;
  } while (vk_query_call(q, VK_QUERY_NEXT) == VK_TRUE);
  VK_CHECK_INT(row, 3);
  for (int32_t k = 0; k < 5; ++k) {
    if (fields[k]) vk_release(fields[k]);
  }
  vk_release(q);
}

/* ---- The dialect's fixed answers, drops, errors ---------------------------- */

static void check_fixed_answers(void* db) {
  int32_t answer = 5;
  /* The DBF dialect answers true for any name, even one that does not exist. */
  VK_CHECK_INT(vk_db_object_exists(db, 0, "no_such_table", &answer), VK_S_OK);
  VK_CHECK_INT(answer, VK_TRUE);
  int32_t created = 5;
  /* Generators are not supported: creation answers S_FALSE and a generated key reads 0. */
  VK_CHECK_INT(vk_db_create_generator(db, "items", &created), VK_S_FALSE);
  void* key = NULL;
  VK_CHECK_INT(vk_db_generate_key(db, "items", 1, &key), VK_S_OK);
  if (key) {
    int32_t k = -1;
    VK_CHECK_INT(vk_variant_get_integer(key, &k), VK_S_OK);
    VK_CHECK_INT(k, 0);
    vk_release(key);
  }
  void* list = NULL;
  VK_CHECK_INT(vk_db_get_object_list(db, 0, &list), VK_E_FAIL);
  VK_CHECK_INT(vk_db_set_generator_value(db, "items", NULL), VK_E_FAIL);
}

static void check_drops_and_errors(void* db) {
  /* Kind 2 drops a column given as table.column; with no blob column left, the memo file must go. */
  VK_CHECK_INT(vk_db_drop_object(db, 2, "items.note"), VK_S_OK);
  void* q = NULL;
  VK_CHECK_INT(vk_db_create_query(db, &q), VK_S_OK);
  if (!q) return;
  int32_t done = 5;
  VK_CHECK_INT(vk_query_run_sql(q, "select note from items", &done), VK_E_FAIL);
  char* text = last_error(q);
  /* The failure message must name the dropped column. */
  VK_CHECK(text && strstr(text, "note") != NULL);
  free(text);
  VK_CHECK_INT(vk_query_run_sql(q, "select count(*) from items", &done), VK_S_OK);
  VK_CHECK_INT(done, VK_TRUE);
  vk_release(q);
  VK_CHECK(!file_exists("items.fpt"));
  /* Kind 0 drops the table, which removes its file. */
  VK_CHECK_INT(vk_db_drop_object(db, 0, "items"), VK_S_OK);
  VK_CHECK(!file_exists("items.dbf"));
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <libvelkor.so>\n", argv[0]);
    return 2;
  }
  const char* tmp = getenv("TMPDIR");
  /* Without TMPDIR, or with it empty, the folder goes under /tmp. */
  snprintf(g_folder, sizeof g_folder, "%s/velkor-abi-dbf-XXXXXX", tmp && *tmp ? tmp : "/tmp");
  if (!mkdtemp(g_folder)) {
    perror("mkdtemp");
    return 1;
  }
  vk_module module;
  if (vk_load(&module, argv[1]) != 0) return 1;
  VK_CHECK_INT(module.get_database_sql_set(&g_set), VK_S_OK);
  if (g_set) {
    void* factory = make_factory();
    if (factory) {
      void* db = NULL;
      VK_CHECK_INT(vk_factory_create_session(factory, &db, 7), VK_S_OK);
      if (db) {
        create_table(db);
        insert_rows(db);
        read_rows(db);
        check_fixed_answers(db);
        check_drops_and_errors(db);
        vk_release(db);
      }
      /* The factory is closed and released before the set closes all, and the module is unloaded
         before the folder is removed. */
      VK_CHECK_INT(vk_factory_close(factory), VK_S_OK);
      vk_release(factory);
    }
    VK_CHECK_INT(vk_set_close_all(g_set), VK_S_OK);
    vk_release(g_set);
  }
  VK_CHECK_INT(vk_unload(&module), 0);
  remove_folder();
  if (vk_failures) fprintf(stderr, "%d check(s) failed\n", vk_failures);
  return vk_failures ? 1 : 0;
}
