/* An ODBC session driven by slot number from plain C, on the PostgreSQL
 * data source of scripts/odbc: a factory that names only the data source,
 * a table, inserts with parameters, a select read by navigation, field
 * values and pumping, the dialect's fixed answers, drops.
 * Usage: abi_odbc_session_host <path of libvelkor.so>; the data source comes
 * from VELKOR_ODBC_PG_DSN (scripts/odbc start). */
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vk_host.h"
#include "vk_session.h"
#include "vk_steps.h"

/* Non-ASCII bytes that must come back byte for byte through the insert and the select by name. */
#define CYRILLIC_NAME "\xEE\xE4\xE8\xED" /* a name in Windows-1251 */

static void* g_set;
/* abi_odbc_<pid>, so runs against the same data source use different tables. */
static char g_table[64];

/* The user name and password given here are deliberately unusable, yet the session is still
   expected to open, so the data source's own settings must be the ones that count. */
static void* make_factory(void) {
  const char* dsn = getenv("VELKOR_ODBC_PG_DSN");
  if (!dsn) {
    fprintf(stderr, "VELKOR_ODBC_PG_DSN is not set: run eval \"$(scripts/odbc start)\"\n");
    exit(1);
  }
  char params[512];
  snprintf(params, sizeof params, "Provider=ODBC\r\nServer=%s\r\nUserName=nobody\r\nPassword=wrong\r\n", dsn);
  return vk_step_factory(g_set, params);
}

/* Prints the statement that failed before counting the failure, so the log shows which table text
   was sent. */
static void exec(void* db, const char* sql) {
  void* q = NULL;
  vk_status status = vk_db_exec_query(db, sql, &q);
  if (status != VK_S_OK) fprintf(stderr, "statement failed: %s\n", sql);
  VK_CHECK_INT(status, VK_S_OK);
  if (q) vk_release(q);
}

/* Takes ownership of v: the variant is released and its text is returned for the caller to free. */
static char* text_of(void* v) {
  char* text = vk_variant_text(v);
  vk_release(v);
  return text;
}

static void check_fixed_answers(void* db) {
  int32_t answer = 5;
  /* This dialect gives a fixed answer: the check reports TRUE even for a table that does not
     exist. */
  VK_CHECK_INT(vk_db_object_exists(db, 0, "no_such_table", &answer), VK_S_OK);
  VK_CHECK_INT(answer, VK_TRUE);
  answer = 5;
  /* Generators are not made: the call answers VK_S_FALSE and leaves the answer at its sentinel of
     5. */
  VK_CHECK_INT(vk_db_create_generator(db, "items", &answer), VK_S_FALSE);
  VK_CHECK_INT(answer, 5);
  void* v = NULL;
  /* The key call succeeds but yields 0, here for a step of 10. */
  VK_CHECK_INT(vk_db_generate_key(db, "items", 10, &v), VK_S_OK);
  if (v) {
    int32_t key = -1;
    VK_CHECK_INT(vk_variant_get_integer(v, &key), VK_S_OK);
    VK_CHECK_INT(key, 0);
    vk_release(v);
  }
  /* The object list is refused outright. */
  VK_CHECK_INT(vk_db_get_object_list(db, 0, &v), VK_E_FAIL);
  VK_CHECK_INT(vk_db_get_field_type_sql(db, 12, 0, &v), VK_S_OK);
  if (v) {
    char* type = text_of(v);
    VK_CHECK_TEXT(type, "blob segment size 4096");
    free(type);
  }
  VK_CHECK_INT(vk_db_get_drop_column_clause(db, "note", &v), VK_S_OK);
  if (v) {
    char* clause = text_of(v);
    VK_CHECK_TEXT(clause, "drop note");
    free(clause);
  }
}

static void insert_rows(void* db) {
  char sql[128];
  /* Named parameters :id, :name and :amount; the third is set by position 2 below, so positions
     count from 0. */
  snprintf(sql, sizeof sql, "insert into %s values (:id, :name, :amount)", g_table);
  void* q = NULL;
  VK_CHECK_INT(vk_db_prepare_query(db, sql, &q), VK_S_OK);
  if (!q) return;
  static const char* const names[] = {CYRILLIC_NAME, "two", "three"};
  void* value = NULL;
  /* A single variant is refilled for every parameter of every row and released once after the
     loop. */
  VK_CHECK_INT(vk_query_create_variant(q, &value), VK_S_OK);
  for (int32_t id = 1; id <= 3; ++id) {
    /* For rows 1 and 2 the amount becomes 1.5 and 2.5. */
    const double amount = id + 0.5;
    VK_CHECK_INT(vk_variant_set_value(value, &id, 2, 4, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "id", value), VK_S_OK);
    VK_CHECK_INT(vk_variant_set_value(value, names[id - 1], 10, (int32_t)strlen(names[id - 1]), 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "name", value), VK_S_OK);
    /* Row 3 passes length 0 for the double, and read_rows expects that row's amount to be NULL. */
    VK_CHECK_INT(vk_variant_set_value(value, &amount, 6, id == 3 ? 0 : 8, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param(q, 2, value), VK_S_OK);
    /* Running a prepared statement answers VK_TRUE on success. */
    VK_CHECK_INT(vk_query_run(q), VK_TRUE);
  }
  vk_release(value);
  vk_release(q);
}

#pragma pack(push, 1)
/* Packed so the offsets are fixed, with no padding (id at 0, amount at 5, size 14); each presence
   byte must read 1 when the field has a value and 0 when it is NULL. */
typedef struct {
  int32_t id; uint8_t id_present;
  double amount; uint8_t amount_present;
} item_record;
#pragma pack(pop)

static void read_rows(void* db) {
  char sql[128];
  snprintf(sql, sizeof sql, "select id, name, amount from %s order by id", g_table);
  void* q = NULL;
  VK_CHECK_INT(vk_db_exec_query(db, sql, &q), VK_S_OK);
  if (!q) return;
  /* Three rows; LAST moves to row 3, whose amount (field 2) is the NULL written with length 0. */
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_RECORD_COUNT), 3);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_LAST), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_REC_NO), 3);
  VK_CHECK_INT(vk_query_is_field_null(q, 2), VK_TRUE);
  /* Moves back to row 1, where the name lookup and the pump loop both start. */
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_FIRST), VK_TRUE);
  void* name = NULL;
  /* Looked up by the upper-case NAME even though the column was created in lower case. */
  VK_CHECK_INT(vk_query_get_field_value_by_name(q, "NAME", &name), VK_S_OK);
  if (name) {
    char* text = text_of(name);
    VK_CHECK_TEXT(text, CYRILLIC_NAME);
    free(text);
  }
  void* source = NULL;
  VK_CHECK_INT(vk_query_get_record_source(q, &source), VK_S_OK);
  if (source) {
    /* Field 0 goes to offset 0 (4 bytes) and field 2 to offset 5 (8 bytes); the name is not
       pumped. */
    VK_CHECK_INT(vk_source_add_pump_field(source, 0, offsetof(item_record, id), 4, 0), VK_TRUE);
    VK_CHECK_INT(vk_source_add_pump_field(source, 2, offsetof(item_record, amount), 8, 0), VK_TRUE);
    int32_t row = 0;
    /* The loop pumps the current row before moving, so starting from FIRST it reads rows 1, 2 and
       3 and stops when NEXT no longer answers VK_TRUE. */
    do {
      item_record r;
      memset(&r, 0, sizeof r);
      VK_CHECK_INT(vk_source_pump_record(source, &r), VK_S_OK);
      VK_CHECK_INT(r.id, row + 1);
      VK_CHECK_INT(r.amount_present, row == 2 ? 0 : 1);
      /* 1.5 and 2.5 are exact in binary, so == can be used; row 3 is skipped because its amount is
         NULL. */
      if (row < 2) VK_CHECK(r.amount == row + 1.5);
      ++row;
    } while (vk_query_call(q, VK_QUERY_NEXT) == VK_TRUE);
    VK_CHECK_INT(row, 3);
    vk_release(source);
  }
  vk_release(q);
}

static void check_drops(void* db) {
  char name[96];
  snprintf(name, sizeof name, "%s.amount", g_table);
  /* Kind 2 with table.column drops the amount column; the select below must then see only 2
     fields. */
  VK_CHECK_INT(vk_db_drop_object(db, 2, name), VK_S_OK);
  void* q = NULL;
  char sql[128];
  snprintf(sql, sizeof sql, "select * from %s", g_table);
  VK_CHECK_INT(vk_db_exec_query(db, sql, &q), VK_S_OK);
  if (q) {
    void* record = NULL;
    VK_CHECK_INT(vk_query_get_record(q, &record), VK_S_OK);
    if (record) {
      VK_CHECK_INT(vk_record_get_field_count(record), 2);
      vk_release(record);
    }
    vk_release(q);
  }
  VK_CHECK_INT(vk_db_drop_object(db, 0, g_table), VK_S_OK);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <libvelkor.so>\n", argv[0]);
    return 2;
  }
  /* The process id keeps the table name distinct between concurrent runs. */
  snprintf(g_table, sizeof g_table, "abi_odbc_%ld", (long)getpid());
  /* The ODBC driver manager keeps what it caches until the process ends;
   * loaded here too (and never closed), it stays when the module is
   * unloaded, and so does its cache, which a leak check would otherwise
   * count as lost. */
  void* driver_manager = dlopen("libodbc.so.2", RTLD_NOW);
  /* The run continues even when the driver manager cannot be loaded; only the check fails. */
  VK_CHECK(driver_manager != NULL);
  vk_module module;
  if (vk_load(&module, argv[1]) != 0) return 1;
  VK_CHECK_INT(module.get_database_sql_set(&g_set), VK_S_OK);
  if (g_set) {
    void* factory = make_factory();
    void* db = NULL;
    /* A session is tried only with a factory; otherwise db stays NULL and every table step is
       skipped. */
    if (factory) VK_CHECK_INT(vk_factory_create_session(factory, &db, 7), VK_S_OK);
    if (db) {
      char sql[160];
      snprintf(sql, sizeof sql, "create table %s (id int4 primary key, name varchar(20), amount float8)", g_table);
      exec(db, sql);
      /* Runs on the empty new table, before the rows are inserted, read and dropped in that order. */
      check_fixed_answers(db);
      insert_rows(db);
      read_rows(db);
      check_drops(db);
      vk_release(db);
    }
    if (factory) {
      VK_CHECK_INT(vk_factory_close(factory), VK_S_OK);
      vk_release(factory);
    }
    /* All of the set's factories are closed before the set is released and the module unloaded. */
    VK_CHECK_INT(vk_set_close_all(g_set), VK_S_OK);
    vk_release(g_set);
  }
  VK_CHECK_INT(vk_unload(&module), 0);
  if (vk_failures) fprintf(stderr, "%d check(s) failed\n", vk_failures);
  return vk_failures ? 1 : 0;
}
