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
#include "vk_items.h"
#include "vk_steps.h"

/* The schema under test; main drops it before and after the run, so a leftover copy does not
   matter. */
#define SCHEMA "abi_session_host"

/* The same three slots as the Firebird host, in lower case, with a probe that needs no FROM
   clause. */
static const vk_items_dialect kPgItems = {"name", "no_such_table", "select 7"};

static void* g_set;

/* A factory for the test server and the schema; NULL when it fails. */
static void* make_factory(const char* schema, const char* extra) {
  /* The schema line goes first and the caller's lines follow, so any extra text must end in CRLF
     itself. */
  char lines[512];
  snprintf(lines, sizeof lines, "Schema=%s\r\n%s", schema, extra);
  return vk_make_pg_factory(g_set, lines);
}

/* ---- A fresh schema, made and dropped through a session of its own ------- */

static void admin(const char* statement) {
  /* Each admin statement runs in public through a factory of its own, which is closed every time,
     so it never shares a session with the one under test. */
  void* factory = make_factory("public", "ACCESSORIAL=YES\r\n");
  if (!factory) return;
  void* db = NULL;
  VK_CHECK_INT(vk_factory_create_session(factory, &db, 0), VK_S_OK);
  if (db) {
    vk_step_exec(db, statement);
    vk_release(db);
  }
  vk_factory_close(factory);
  vk_release(factory);
}

/* ---- The session's own answers ------------------------------------------ */

static void check_session_interfaces(void* db) {
  /* out starts non-null so the next check shows that a refused interface clears it. */
  void* out = db;
  /* The session answers the first and third database interfaces but not the second. */
  VK_CHECK_INT(vk_query_interface(db, &VK_IID_ISQLDATABASE2, &out), VK_E_NOINTERFACE);
  VK_CHECK(out == NULL);
  /* The third interface is the same object with an added reference, so it is released. */
  VK_CHECK_INT(vk_query_interface(db, &VK_IID_ISQLDATABASE3, &out), VK_S_OK);
  VK_CHECK(out == db);
  if (out) vk_release(out);
  VK_CHECK_INT(vk_query_interface(db, &VK_IID_ISQLDATABASE, &out), VK_S_OK);
  if (out) vk_release(out);

  VK_CHECK_INT(vk_db_supports(db, 5), VK_TRUE);
  VK_CHECK_INT(vk_db_supports(db, 4), VK_FALSE);
  /* Reserved slots give fixed answers: -1 from 13, 14 and 15, 0 from 16, and 1 from 17 when given
     1. */
  VK_CHECK_INT(vk_db_reserved_arg(db, VK_DB_RESERVED13, 1), -1);
  VK_CHECK_INT(vk_db_reserved(db, VK_DB_RESERVED14), -1);
  VK_CHECK_INT(vk_db_reserved(db, VK_DB_RESERVED15), -1);
  VK_CHECK_INT(vk_db_reserved(db, VK_DB_RESERVED16), 0);
  VK_CHECK_INT(vk_db_reserved_arg(db, VK_DB_RESERVED17, 1), 1);
  VK_CHECK_INT(vk_db_clear_sql_log(db), VK_S_OK);

  void* text = NULL;
  /* This dialect spells the varying-text type in lower case, where the Firebird host expects
     VarChar(20). */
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

  /* With this session open, the second of the set's three counters must be at least 1. */
  int32_t counters[3] = {0, 0, 0};
  VK_CHECK_INT(vk_set_get_counters(g_set, &counters[0], &counters[1], &counters[2]), VK_S_OK);
  VK_CHECK(counters[1] >= 1);
}

/* ---- Keys, catalogue, drops, errors ------------------------------------- */

static void check_keys(void* db) {
  int32_t created = 5;
  VK_CHECK_INT(vk_db_create_generator(db, "items", &created), VK_S_OK);
  VK_CHECK_INT(created, VK_TRUE);
  /* A second creation under the same name reports VK_FALSE. */
  VK_CHECK_INT(vk_db_create_generator(db, "items", &created), VK_S_OK);
  VK_CHECK_INT(created, VK_FALSE);
  /* Steps of 1 give 101 and then 102; a step of 0 reads 102 without advancing. */
  VK_CHECK_INT(vk_step_key(db, "items", 1), 101);
  VK_CHECK_INT(vk_step_key(db, "items", 1), 102);
  VK_CHECK_INT(vk_step_key(db, "items", 0), 102);
  void* value = vk_step_value(g_set);
  const int32_t five_hundred = 500;
  vk_variant_set_value(value, &five_hundred, 2, 4, 0);
  VK_CHECK_INT(vk_db_set_generator_value(db, "items", value), VK_S_OK);
  VK_CHECK_INT(vk_step_key(db, "items", 1), 501);
  /* Setting a generator that does not exist fails. */
  VK_CHECK_INT(vk_db_set_generator_value(db, "missing", value), VK_E_FAIL);
  vk_release(value);
  /* The generator made as items appears as kind 4 under the name seq_items. */
  VK_CHECK_INT(vk_step_exists(db, 4, "seq_items"), VK_TRUE);
}

static void check_catalogue(void* db) {
  /* Table names match without regard to case: ITEMS finds items. */
  VK_CHECK_INT(vk_step_exists(db, 0, "ITEMS"), VK_TRUE);
  VK_CHECK_INT(vk_step_exists(db, 2, "items.note"), VK_TRUE);
  VK_CHECK_INT(vk_step_exists(db, 0, "x' or '1'='1"), VK_FALSE);
  void* list = NULL;
  VK_CHECK_INT(vk_db_get_object_list(db, 0, &list), VK_S_OK);
  if (list) {
    char* text = vk_variant_text(list);
    /* Two tables, items and versioninfo, in either order, since the order is not fixed. */
    VK_CHECK(text && (strcmp(text, "versioninfo,items") == 0 || strcmp(text, "items,versioninfo") == 0));
    free(text);
    vk_release(list);
  }
  VK_CHECK_INT(vk_db_get_object_list(db, 1, &list), VK_S_OK);
  if (list) {
    char* text = vk_variant_text(list);
    /* The kind 1 list must include items_pkey, the index of the primary key. */
    VK_CHECK(text && strstr(text, "items_pkey") != NULL);
    free(text);
    vk_release(list);
  }
}

static void check_drops(void* db) {
  /* Kind 2 needs a table.column name, so a bare table name fails. */
  VK_CHECK_INT(vk_db_drop_object(db, 2, "items"), VK_E_FAIL);
  /* The compound name is refused; the final check confirms that versioninfo survived it. */
  VK_CHECK_INT(vk_db_drop_object(db, 0, "items; drop table versioninfo"), VK_E_FAIL);
  VK_CHECK_INT(vk_db_drop_object(db, 2, "items.note"), VK_S_OK);
  VK_CHECK_INT(vk_step_exists(db, 2, "items.note"), VK_FALSE);
  VK_CHECK_INT(vk_db_drop_object(db, 0, "items"), VK_S_OK);
  VK_CHECK_INT(vk_step_exists(db, 0, "items"), VK_FALSE);
  VK_CHECK_INT(vk_step_exists(db, 0, "versioninfo"), VK_TRUE);
}

static void run_session(void* factory) {
  void* db = NULL;
  VK_CHECK_INT(vk_factory_create_session(factory, &db, 7), VK_S_OK);
  if (!db) return;
  check_session_interfaces(db);
  /* The table that the shared item steps and every check after them work on. */
  vk_step_exec(db, "create table items (id int4 primary key, name varchar(20), amount float8, note text, stamp timestamp)");
  vk_items_insert(g_set, db);
  vk_items_read(g_set, db, &kPgItems);
  check_keys(db);
  check_catalogue(db);
  check_drops(db);
  /* The server error comes last, after items is dropped, using the dialect's missing-table name. */
  vk_items_statement_error(g_set, db, &kPgItems);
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
    /* Dropped first in case a copy is left over, then created empty. */
    admin("drop schema if exists " SCHEMA " cascade");
    admin("create schema " SCHEMA);
    void* factory = make_factory(SCHEMA, "");
    if (factory) {
      run_session(factory);
      /* The factory is closed before the schema is dropped through the admin session. */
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
