/* A host attaches a log database by slot number, from plain C: the
 * identifier text CreateFactory handed out names the log database to
 * SetLogDatabase of a logging factory; the statements of that factory then
 * land as rows of SQLLogDB there; a factory is refused as its own log
 * database and GetErrorText says why; a null identifier detaches.
 * Usage: abi_log_database_host <path of libvelkor.so>; the server comes
 * from VELKOR_PG_* (scripts/pg start). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vk_host.h"
#include "vk_session.h"
#include "vk_steps.h"

static void* session(void* factory) {
  void* db = NULL;
  VK_CHECK_INT(vk_factory_create_session(factory, &db, 3), VK_S_OK);
  return db;
}

/* The first column of the first row of a statement; malloc'ed. */
static char* first_value(void* db, const char* sql) {
  void* q = NULL;
  VK_CHECK_INT(vk_db_exec_query(db, sql, &q), VK_S_OK);
  if (!q) return NULL;
  void* v = NULL;
  char* text = vk_query_get_field_value(q, 0, &v) == VK_S_OK && v ? vk_variant_text(v) : NULL;
  if (v) vk_release(v);
  vk_release(q);
  return text;
}

static void run(void* set) {
  char schema[64], extra[256], sql[256];
  snprintf(schema, sizeof schema, "abi_logdb_%d", (int)getpid());
  char* admin_ident = NULL;
  void* admin = vk_make_pg_factory_ident(set, "ACCESSORIAL=YES\r\nSQLLOG=NO\r\n", &admin_ident);
  void* admin_db = admin ? session(admin) : NULL;
  if (!admin_db) return;
  snprintf(sql, sizeof sql, "create schema %s", schema);
  vk_step_exec(admin_db, sql);

  char* log_ident = NULL;
  snprintf(extra, sizeof extra, "Schema=%s\r\nSQLLOG=NO\r\nIdentifier=abi log\r\n", schema);
  void* log = vk_make_pg_factory_ident(set, extra, &log_ident);
  char* logging_ident = NULL;
  void* logging = vk_make_pg_factory_ident(set, "ACCESSORIAL=YES\r\nSQLLOG=full\r\nIdentifier=abi host\r\n", &logging_ident);
  if (log && logging && log_ident) {
    VK_CHECK_INT(vk_factory_set_log_database(log, log_ident), VK_S_FALSE);
    void* why = NULL;
    VK_CHECK_INT(vk_factory_get_error_text(log, &why), VK_S_OK);
    char* text = why ? vk_variant_text(why) : NULL;
    VK_CHECK(text && strstr(text, "own log database"));
    free(text);
    if (why) vk_release(why);

    VK_CHECK_INT(vk_factory_set_log_database(logging, log_ident), VK_S_OK);
    void* db = session(logging);
    if (db) {
      vk_step_exec(db, "select 42 as abi_logged");
      vk_release(db);
    }
    snprintf(sql, sizeof sql,
             "select d.Query || '|' || c.CfgName from %s.SQLLogDB d join %s.SQLLogCfg c on c.ID = d.CfgID", schema,
             schema);
    char* row = first_value(admin_db, sql);
    VK_CHECK_TEXT(row, "select 42 as abi_logged|abi host");
    free(row);
    VK_CHECK_INT(vk_factory_set_log_database(logging, NULL), VK_S_FALSE);
  }
  if (log) vk_release(log);
  if (logging) vk_release(logging);
  free(log_ident);
  free(logging_ident);
  free(admin_ident);
  VK_CHECK_INT(vk_set_close_all(set), VK_S_OK);
  snprintf(sql, sizeof sql, "drop schema %s cascade", schema);
  vk_step_exec(admin_db, sql);
  vk_release(admin_db);
  vk_release(admin);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <libvelkor.so>\n", argv[0]);
    return 2;
  }
  vk_module module;
  if (vk_load(&module, argv[1]) != 0) return 1;
  void* set = NULL;
  VK_CHECK_INT(module.get_database_sql_set(&set), VK_S_OK);
  if (set) {
    run(set);
    vk_release(set);
  }
  VK_CHECK_INT(vk_unload(&module), 0);
  if (vk_failures) fprintf(stderr, "%d check(s) failed\n", vk_failures);
  return vk_failures ? 1 : 0;
}
