/* A whole PostgreSQL session driven by slot number from plain C: factory,
 * session, a table, inserts with parameters, a select read by navigation,
 * field values and pumping, keys, catalogue questions, drops.
 * Usage: abi_pg_session_host <path of libvelkor.so>; the server comes from
 * VELKOR_PG_HOST, _PORT, _USER, _PASSWORD and _DATABASE (scripts/pg start). */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vk_host.h"
#include "vk_session.h"

#define SCHEMA "abi_session_host"
#define CYRILLIC_NAME "\xEE\xE4\xE8\xED" /* a name in Windows-1251 */

static void* g_set;

/* A factory for the test server and the schema; NULL when it fails. */
static void* make_factory(const char* schema, const char* extra) {
  char lines[512];
  snprintf(lines, sizeof lines, "Schema=%s\r\n%s", schema, extra);
  return vk_make_pg_factory(g_set, lines);
}

static void* new_value(void) {
  void* v = NULL;
  VK_CHECK_INT(vk_set_create_variant(g_set, &v), VK_S_OK);
  return v;
}

static int32_t integer_of(void* v) {
  int32_t i = -999;
  VK_CHECK_INT(vk_variant_get_integer(v, &i), VK_S_OK);
  return i;
}

static void exec(void* db, const char* sql) { vk_session_exec(db, sql); }

/* The query's pending error text, taken; malloc'ed. */
static char* last_error(void* q) { return vk_session_last_error(g_set, q); }

static int32_t exists(void* db, int32_t kind, const char* name) {
  int32_t answer = 5;
  VK_CHECK_INT(vk_db_object_exists(db, kind, name, &answer), VK_S_OK);
  return answer;
}

static int32_t key(void* db, const char* name, int32_t delta) {
  void* v = NULL;
  VK_CHECK_INT(vk_db_generate_key(db, name, delta, &v), VK_S_OK);
  if (!v) return -999;
  VK_CHECK_INT(vk_variant_get_data_type(v), 2);
  int32_t k = integer_of(v);
  vk_release(v);
  return k;
}

/* ---- A fresh schema, made and dropped through a session of its own ------- */

static void admin(const char* statement) {
  void* factory = make_factory("public", "ACCESSORIAL=YES\r\n");
  if (!factory) return;
  void* db = NULL;
  VK_CHECK_INT(vk_factory_create_session(factory, &db, 0), VK_S_OK);
  if (db) {
    exec(db, statement);
    vk_release(db);
  }
  vk_factory_close(factory);
  vk_release(factory);
}

/* ---- The session's own answers ------------------------------------------ */

static void check_session_interfaces(void* db) {
  void* out = db;
  VK_CHECK_INT(vk_query_interface(db, &VK_IID_ISQLDATABASE2, &out), VK_E_NOINTERFACE);
  VK_CHECK(out == NULL);
  VK_CHECK_INT(vk_query_interface(db, &VK_IID_ISQLDATABASE3, &out), VK_S_OK);
  VK_CHECK(out == db);
  if (out) vk_release(out);
  VK_CHECK_INT(vk_query_interface(db, &VK_IID_ISQLDATABASE, &out), VK_S_OK);
  if (out) vk_release(out);

  VK_CHECK_INT(vk_db_supports(db, 5), VK_TRUE);
  VK_CHECK_INT(vk_db_supports(db, 4), VK_FALSE);
  VK_CHECK_INT(vk_db_reserved_arg(db, VK_DB_RESERVED13, 1), -1);
  VK_CHECK_INT(vk_db_reserved(db, VK_DB_RESERVED14), -1);
  VK_CHECK_INT(vk_db_reserved(db, VK_DB_RESERVED15), -1);
  VK_CHECK_INT(vk_db_reserved(db, VK_DB_RESERVED16), 0);
  VK_CHECK_INT(vk_db_reserved_arg(db, VK_DB_RESERVED17, 1), 1);
  VK_CHECK_INT(vk_db_clear_sql_log(db), VK_S_OK);

  void* text = NULL;
  VK_CHECK_INT(vk_db_get_field_type_sql(db, 10, 20, &text), VK_S_OK);
  if (text) {
    char* type = vk_variant_text(text);
    VK_CHECK_TEXT(type, "varchar(20)");
    free(type);
    vk_release(text);
  }
  VK_CHECK_INT(vk_db_get_drop_column_clause(db, "note", &text), VK_S_OK);
  if (text) {
    char* clause = vk_variant_text(text);
    VK_CHECK_TEXT(clause, "drop note");
    free(clause);
    vk_release(text);
  }

  int32_t counters[3] = {0, 0, 0};
  VK_CHECK_INT(vk_set_get_counters(g_set, &counters[0], &counters[1], &counters[2]), VK_S_OK);
  VK_CHECK(counters[1] >= 1);
}

/* ---- Inserts with parameters ------------------------------------------- */

static void insert_rows(void* db) {
  void* q = NULL;
  VK_CHECK_INT(vk_db_prepare_query(db, "insert into items values (:id, :name, :amount, :note, :stamp)", &q),
               VK_S_OK);
  if (!q) return;
  struct {
    int32_t id;
    const char* name;
    double amount;
    int has_amount;
    const char* note;
    double stamp;
  } rows[] = {{1, CYRILLIC_NAME, 1.5, 1, "first note", 45293.25},
              {2, "two", 2.5, 1, NULL, 45294.0},
              {3, "three", 0, 0, "third", 45295.5}};
  void* value = NULL;
  VK_CHECK_INT(vk_query_create_variant(q, &value), VK_S_OK);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    VK_CHECK_INT(vk_variant_set_value(value, &rows[i].id, 2, 4, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "id", value), VK_S_OK);
    VK_CHECK_INT(vk_variant_set_value(value, rows[i].name, 10, (int32_t)strlen(rows[i].name), 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "name", value), VK_S_OK);
    VK_CHECK_INT(vk_variant_set_value(value, &rows[i].amount, 6, rows[i].has_amount ? 8 : 0, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "amount", value), VK_S_OK);
    const char* note = rows[i].note ? rows[i].note : "";
    VK_CHECK_INT(vk_variant_set_value(value, note, 10, (int32_t)strlen(note), 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param(q, 3, value), VK_S_OK); /* the fourth parameter by position */
    VK_CHECK_INT(vk_variant_set_value(value, &rows[i].stamp, 16, 8, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "stamp", value), VK_S_OK);
    if (vk_query_run(q) != VK_TRUE) {
      char* text = last_error(q);
      fprintf(stderr, "insert %d failed: %s\n", rows[i].id, text ? text : "");
      free(text);
      ++vk_failures;
    }
  }
  vk_release(value);
  vk_release(q);
}

/* ---- Reading: navigation, field values, the record, pumping -------------- */

static void check_navigation(void* q) {
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_ACTIVE), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_IS_ACTIVE), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_UNI_DIRECTIONAL), VK_FALSE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_RECORD_COUNT), 3);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_REC_NO), 1);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_LAST), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_REC_NO), 3);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_NEXT), VK_FALSE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_PRIOR), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_REC_NO), 2);
  VK_CHECK_INT(vk_query_move_to(q, 0), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_REC_NO), 1);
  VK_CHECK_INT(vk_query_move_to(q, 3), VK_FALSE); /* past the end */
  char* text = last_error(q);
  VK_CHECK(text && text[0] != '\0');
  free(text);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_FIRST), VK_TRUE);
  VK_CHECK_INT(vk_query_reserved_arg(q, VK_QUERY_RESERVED15, 0), VK_E_NOTIMPL);
}

static void check_field_values(void* q) {
  void* id = NULL;
  void* name = NULL;
  void* amount = NULL;
  VK_CHECK_INT(vk_query_get_field_value(q, 0, &id), VK_S_OK);
  VK_CHECK_INT(vk_query_get_field_value_by_name(q, "NAME", &name), VK_S_OK);
  VK_CHECK_INT(vk_query_get_field_value_by_name(q, "amount", &amount), VK_S_OK);
  if (!id || !name || !amount) return;
  static const char* const names[] = {CYRILLIC_NAME, "two", "three"};
  int32_t row = 0;
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_FIRST), VK_TRUE);
  do {
    VK_CHECK_INT(integer_of(id), row + 1); /* live views: taken once, read per row */
    char* text = vk_variant_text(name);
    VK_CHECK_TEXT(text, names[row]);
    free(text);
    double f = -1;
    int32_t is_null = 5;
    VK_CHECK_INT(vk_query_is_field_null_by_name(q, "amount", &is_null), VK_S_OK);
    VK_CHECK_INT(is_null, row == 2 ? VK_TRUE : VK_FALSE);
    VK_CHECK_INT(vk_variant_is_null(amount), row == 2 ? VK_TRUE : VK_FALSE);
    if (row < 2) {
      VK_CHECK_INT(vk_variant_get_float(amount, &f), VK_S_OK);
      VK_CHECK(f == 1.5 + row);
    }
    VK_CHECK_INT(vk_query_is_field_null(q, 3), row == 1 ? VK_TRUE : VK_FALSE);
    ++row;
  } while (vk_query_call(q, VK_QUERY_NEXT) == VK_TRUE);
  VK_CHECK_INT(row, 3);

  void* none = (void*)&row;
  VK_CHECK_INT(vk_query_get_field_value_by_name(q, "missing", &none), VK_E_FAIL);
  VK_CHECK(none == NULL);
  vk_release(amount);
  vk_release(name);
  vk_release(id);
}

static void check_record(void* q) {
  void* record = NULL;
  VK_CHECK_INT(vk_query_get_record(q, &record), VK_S_OK);
  if (!record) return;
  VK_CHECK_INT(vk_record_get_field_count(record), 5);
  int32_t index = -7;
  VK_CHECK_INT(vk_record_get_field_index(record, "Note", &index), VK_S_OK);
  VK_CHECK_INT(index, 3);
  int32_t found = 5;
  VK_CHECK_INT(vk_record_field_exists(record, "nothing", &found), VK_S_OK);
  VK_CHECK_INT(found, VK_FALSE);
  VK_CHECK_INT(vk_record_get_field_name(record, 4), VK_S_OK);
  VK_CHECK_INT(vk_record_get_field_name(record, 5), VK_E_FAIL);

  void* field = NULL;
  VK_CHECK_INT(vk_record_get_field(record, 1, &field), VK_S_OK);
  if (field) {
    VK_CHECK_INT(vk_field_call(field, VK_FIELD_GET_SIZE), 20);
    VK_CHECK_INT(vk_field_call(field, VK_FIELD_GET_DATA_TYPE), 10);
    VK_CHECK_INT(vk_field_call(field, VK_FIELD_IS_NULL), VK_FALSE);
    VK_CHECK_INT(vk_field_call(field, VK_FIELD_RESERVED_FLAG5), VK_TRUE);
    void* text = NULL;
    VK_CHECK_INT(vk_field_get_name(field, &text), VK_S_OK);
    if (text) {
      char* name = vk_variant_text(text);
      VK_CHECK_TEXT(name, "name");
      free(name);
      vk_release(text);
    }
    void* value = NULL;
    VK_CHECK_INT(vk_field_get_value(field, &value), VK_S_OK);
    void* same = NULL;
    VK_CHECK_INT(vk_query_interface(field, &VK_IID_IVARIANT, &same), VK_S_OK);
    VK_CHECK(value != NULL && value == same);
    if (same) vk_release(same);
    if (value) vk_release(value);
    vk_release(field);
  }
  VK_CHECK_INT(vk_record_get_field(record, 5, &field), VK_E_FAIL);
  vk_release(record);
}

#pragma pack(push, 1)
typedef struct {
  int32_t id; uint8_t id_present;
  double amount; uint8_t amount_present;
  double stamp; uint8_t stamp_present;
  int32_t name_length; uint8_t name_present;
  int32_t note_length; uint8_t note_present;
} item_record;
#pragma pack(pop)

static void check_pumping(void* q) {
  void* source = NULL;
  VK_CHECK_INT(vk_query_get_record_source(q, &source), VK_S_OK);
  if (!source) return;
  VK_CHECK_INT(vk_source_add_pump_field(source, 0, offsetof(item_record, id), 4, 0), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 2, offsetof(item_record, amount), 8, 0), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 4, offsetof(item_record, stamp), 8, 0), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 1, offsetof(item_record, name_length), 4, 1), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 3, offsetof(item_record, note_length), 4, 1), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 0, 0, 2, 0), VK_FALSE); /* slot too narrow */

  static const char* const names[] = {CYRILLIC_NAME, "two", "three"};
  static const char* const notes[] = {"first note", NULL, "third"};
  static const double stamps[] = {45293.25, 45294.0, 45295.5};
  int32_t row = 0;
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_FIRST), VK_TRUE);
  do {
    item_record r;
    memset(&r, 0, sizeof r);
    VK_CHECK_INT(vk_source_pump_record(source, &r), VK_S_OK);
    VK_CHECK_INT(r.id, row + 1);
    VK_CHECK_INT(r.id_present, 1);
    VK_CHECK_INT(r.amount_present, row == 2 ? 0 : 1);
    if (row < 2) VK_CHECK(r.amount == 1.5 + row);
    VK_CHECK(r.stamp == stamps[row]);
    char bytes[32] = {0};
    VK_CHECK_INT(r.name_length, (int32_t)strlen(names[row]));
    VK_CHECK_INT(vk_source_get_pump_data(source, bytes, 1, r.name_length), VK_S_OK);
    VK_CHECK_TEXT(bytes, names[row]);
    VK_CHECK_INT(r.note_present, notes[row] ? 1 : 0);
    if (notes[row]) {
      memset(bytes, 0, sizeof bytes);
      VK_CHECK_INT(r.note_length, (int32_t)strlen(notes[row]));
      VK_CHECK_INT(vk_source_get_pump_data(source, bytes, 3, r.note_length), VK_S_OK);
      VK_CHECK_TEXT(bytes, notes[row]);
    }
    ++row;
  } while (vk_query_call(q, VK_QUERY_NEXT) == VK_TRUE);
  VK_CHECK_INT(row, 3);
  char byte;
  VK_CHECK_INT(vk_source_get_pump_data(source, &byte, 0, 1), VK_E_FAIL); /* a direct field */
  vk_release(source);
}

static void read_rows(void* db) {
  void* q = NULL;
  VK_CHECK_INT(vk_db_exec_query(db, "select id, name, amount, note, stamp from items order by id", &q), VK_S_OK);
  if (!q) return;
  check_navigation(q);
  check_field_values(q);
  check_record(q);
  check_pumping(q);
  vk_release(q);
}

/* ---- Keys, catalogue, drops, errors ------------------------------------- */

static void check_keys(void* db) {
  int32_t created = 5;
  VK_CHECK_INT(vk_db_create_generator(db, "items", &created), VK_S_OK);
  VK_CHECK_INT(created, VK_TRUE);
  VK_CHECK_INT(vk_db_create_generator(db, "items", &created), VK_S_OK);
  VK_CHECK_INT(created, VK_FALSE);
  VK_CHECK_INT(key(db, "items", 1), 101);
  VK_CHECK_INT(key(db, "items", 1), 102);
  VK_CHECK_INT(key(db, "items", 0), 102);
  void* value = new_value();
  const int32_t five_hundred = 500;
  vk_variant_set_value(value, &five_hundred, 2, 4, 0);
  VK_CHECK_INT(vk_db_set_generator_value(db, "items", value), VK_S_OK);
  VK_CHECK_INT(key(db, "items", 1), 501);
  VK_CHECK_INT(vk_db_set_generator_value(db, "missing", value), VK_E_FAIL);
  vk_release(value);
  VK_CHECK_INT(exists(db, 4, "seq_items"), VK_TRUE);
}

static void check_catalogue(void* db) {
  VK_CHECK_INT(exists(db, 0, "ITEMS"), VK_TRUE);
  VK_CHECK_INT(exists(db, 2, "items.note"), VK_TRUE);
  VK_CHECK_INT(exists(db, 0, "x' or '1'='1"), VK_FALSE);
  void* list = NULL;
  VK_CHECK_INT(vk_db_get_object_list(db, 0, &list), VK_S_OK);
  if (list) {
    char* text = vk_variant_text(list);
    VK_CHECK(text && (strcmp(text, "versioninfo,items") == 0 || strcmp(text, "items,versioninfo") == 0));
    free(text);
    vk_release(list);
  }
  VK_CHECK_INT(vk_db_get_object_list(db, 1, &list), VK_S_OK);
  if (list) {
    char* text = vk_variant_text(list);
    VK_CHECK(text && strstr(text, "items_pkey") != NULL);
    free(text);
    vk_release(list);
  }
}

static void check_drops(void* db) {
  VK_CHECK_INT(vk_db_drop_object(db, 2, "items"), VK_E_FAIL);
  VK_CHECK_INT(vk_db_drop_object(db, 0, "items; drop table versioninfo"), VK_E_FAIL);
  VK_CHECK_INT(vk_db_drop_object(db, 2, "items.note"), VK_S_OK);
  VK_CHECK_INT(exists(db, 2, "items.note"), VK_FALSE);
  VK_CHECK_INT(vk_db_drop_object(db, 0, "items"), VK_S_OK);
  VK_CHECK_INT(exists(db, 0, "items"), VK_FALSE);
  VK_CHECK_INT(exists(db, 0, "versioninfo"), VK_TRUE);
}

static void check_statement_error(void* db) {
  void* q = NULL;
  VK_CHECK_INT(vk_db_create_query(db, &q), VK_S_OK);
  if (!q) return;
  int32_t done = 5;
  VK_CHECK_INT(vk_query_run_sql(q, "select * from no_such_table", &done), VK_E_FAIL);
  VK_CHECK_INT(done, 5);
  char* text = last_error(q);
  VK_CHECK(text && strstr(text, "no_such_table") != NULL);
  free(text);
  VK_CHECK_INT(vk_query_run_sql(q, "select 7", &done), VK_S_OK);
  VK_CHECK_INT(done, VK_TRUE);
  vk_release(q);
}

static void run_session(void* factory) {
  void* db = NULL;
  VK_CHECK_INT(vk_factory_create_session(factory, &db, 7), VK_S_OK);
  if (!db) return;
  check_session_interfaces(db);
  exec(db, "create table items (id int4 primary key, name varchar(20), amount float8, note text, stamp timestamp)");
  insert_rows(db);
  read_rows(db);
  check_keys(db);
  check_catalogue(db);
  check_drops(db);
  check_statement_error(db);
  vk_release(db);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <libvelkor.so>\n", argv[0]);
    return 2;
  }
  vk_module module;
  if (vk_load(&module, argv[1]) != 0) return 1;
  VK_CHECK_INT(module.get_database_sql_set(&g_set), VK_S_OK);
  if (g_set) {
    admin("drop schema if exists " SCHEMA " cascade");
    admin("create schema " SCHEMA);
    void* factory = make_factory(SCHEMA, "");
    if (factory) {
      run_session(factory);
      VK_CHECK_INT(vk_factory_close(factory), VK_S_OK);
      vk_release(factory);
    }
    admin("drop schema if exists " SCHEMA " cascade");
    VK_CHECK_INT(vk_set_close_all(g_set), VK_S_OK);
    vk_release(g_set);
  }
  VK_CHECK_INT(vk_unload(&module), 0);
  if (vk_failures) fprintf(stderr, "%d check(s) failed\n", vk_failures);
  return vk_failures ? 1 : 0;
}
