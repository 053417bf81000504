/* A whole Firebird session driven by slot number from plain C, twice: on a
 * new database file through the server ("Server=LocalHost": the server
 * makes the file and owns it) and with the in-process engine (no server
 * name, the older keys, a folder that does not exist yet). Each run: the
 * database made on first use, a session, a table, rows written through
 * parameters and read back by navigation, field values and pumping, a blob,
 * keys from generators, catalogue questions, drops and a server error.
 * Usage: abi_ib_session_host <path of libvelkor.so>; the server and its
 * SYSDBA come from VELKOR_FB_USER, _PASSWORD and _DIR (scripts/fb start). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vk_host.h"
#include "vk_items.h"
#include "vk_session.h"
#include "vk_steps.h"

/* The set filled in main; every factory and blank value in this file comes from it, so it must be
   set before either run_session call and released only after both. */
static void* g_set;

/* The strings the shared vk_items steps use for this dialect: an upper-case field name, a missing
   table for the error step, and a probe statement that needs a FROM clause here. */
static const vk_items_dialect kIbItems = {"NAME", "NO_SUCH_TABLE", "select 7 from rdb$database"};

/* Returns a required environment setting or ends the process with status 1, so no caller ever
   formats a NULL into the connection text. */
static const char* env(const char* name) {
  const char* value = getenv(name);
  if (!value) {
    fprintf(stderr, "%s is not set: start the server with eval \"$(scripts/fb start)\"\n", name);
    exit(1);
  }
  return value;
}

/* ---- The session's own answers ------------------------------------------ */

static void check_type_sql(void* db, int32_t code, int32_t size, const char* expected) {
  void* value = NULL;
  /* The type text comes back as a variant; vk_step_text turns it into malloc'ed text, which is why
     it is freed here. */
  const vk_status status = vk_db_get_field_type_sql(db, code, size, &value);
  char* text = vk_step_text(status, value);
  VK_CHECK_TEXT(text, expected);
  free(text);
}

static void check_answers(void* db) {
  /* Capability slot 5 must be reported as supported; the PostgreSQL host checks the same slot. */
  VK_CHECK_INT(vk_db_supports(db, 5), VK_TRUE);
  check_type_sql(db, 16, 0, "TIMESTAMP");
  check_type_sql(db, 14, 0, "date");
  /* Code 12 is also the type check_blob stores and reads back; this dialect spells that column
     type with a segment size. */
  check_type_sql(db, 12, 0, "blob segment size 4096");
  /* Only this code uses the size argument: 20 becomes VarChar(20), while the other codes pass 0. */
  check_type_sql(db, 10, 20, "VarChar(20)");
  check_type_sql(db, 4, 0, "bigint");
}

/* ---- A blob both ways ---------------------------------------------------- */

static void check_blob(void* db) {
  /* Six bytes with embedded zeros and a 0xFF byte, so the round trip fails if the value is cut at
     the first zero or if any byte changes. */
  static const char bytes[] = {'b', 0, 'l', '\xFF', 0, 'b'};
  vk_step_exec(db, "create table files (id integer, data blob)");
  void* q = NULL;
  VK_CHECK_INT(vk_db_prepare_query(db, "insert into files values (1, :data)", &q), VK_S_OK);
  /* A failed prepare has already been counted; returning avoids using a null query. */
  if (!q) return;
  void* value = vk_step_value(g_set);
  /* Type 12 with an explicit length of 6, the same type the select must report back. */
  VK_CHECK_INT(vk_variant_set_value(value, bytes, 12, (int32_t)sizeof bytes, 0), VK_S_OK);
  VK_CHECK_INT(vk_query_set_param_by_name(q, "data", value), VK_S_OK);
  /* Running a prepared statement answers VK_TRUE on success, not VK_S_OK. */
  VK_CHECK_INT(vk_query_run(q), VK_TRUE);
  vk_release(value);
  vk_release(q);

  /* Reset so that a failed exec_query cannot leave the already released pointer in q. */
  q = NULL;
  VK_CHECK_INT(vk_db_exec_query(db, "select data from files", &q), VK_S_OK);
  if (!q) return;
  void* data = NULL;
  VK_CHECK_INT(vk_query_get_field_value(q, 0, &data), VK_S_OK);
  if (data) {
    VK_CHECK_INT(vk_variant_get_data_type(data), 12);
    int32_t size = 0;
    /* The first call, with no buffer, only asks for the size; the second call fills a buffer of
       exactly that size. */
    VK_CHECK_INT(vk_variant_get_blob(data, NULL, &size), VK_S_OK);
    VK_CHECK_INT(size, (int32_t)sizeof bytes);
    /* Zero-filled so that a copy shorter than six bytes still fails the memcmp. */
    char buffer[sizeof bytes] = {0};
    VK_CHECK_INT(vk_variant_get_blob(data, buffer, &size), VK_S_OK);
    VK_CHECK(memcmp(buffer, bytes, sizeof bytes) == 0);
    vk_release(data);
  }
  vk_release(q);
  /* Dropped here so that the table list in check_catalogue holds only ITEMS. */
  vk_step_exec(db, "drop table files");
}

/* ---- Keys, catalogue, drops ---------------------------------------------- */

static void check_keys(void* db) {
  /* 5 is neither VK_TRUE nor VK_FALSE, so the check shows whether the call wrote the flag. */
  int32_t created = 5;
  VK_CHECK_INT(vk_db_create_generator(db, "items", &created), VK_S_OK);
  VK_CHECK_INT(created, VK_TRUE);
  /* The upper-case name finds the same generator, so the second creation reports VK_FALSE. */
  VK_CHECK_INT(vk_db_create_generator(db, "ITEMS", &created), VK_S_OK);
  VK_CHECK_INT(created, VK_FALSE);
  /* vk_step_key advances by the step and returns the new value: a step of 1 gives 101, a step of 0
     reads 101 back, and a step of 10 gives 111. */
  VK_CHECK_INT(vk_step_key(db, "items", 1), 101);
  VK_CHECK_INT(vk_step_key(db, "items", 0), 101);
  VK_CHECK_INT(vk_step_key(db, "items", 10), 111);
  void* value = vk_step_value(g_set);
  const int32_t five_hundred = 500;
  /* Sets 500 as a 4-byte value of type 2, so the next step of 1 yields 501. */
  vk_variant_set_value(value, &five_hundred, 2, 4, 0);
  VK_CHECK_INT(vk_db_set_generator_value(db, "items", value), VK_S_OK);
  VK_CHECK_INT(vk_step_key(db, "items", 1), 501);
  /* A name carrying a second statement is refused with VK_E_FAIL. */
  VK_CHECK_INT(vk_db_set_generator_value(db, "items; drop table items", value), VK_E_FAIL);
  vk_release(value);
  /* Kind 3 finds sp_dgn_items, while kind 4 answers VK_FALSE because this dialect has no lookup
     statement for it. */
  VK_CHECK_INT(vk_step_exists(db, 3, "sp_dgn_items"), VK_TRUE);
  VK_CHECK_INT(vk_step_exists(db, 4, "gen_items"), VK_FALSE); /* no statement for kind 4 */
}

static void check_catalogue(void* db) {
  /* The index gives kind 1 something to find and check_drops something to drop. */
  vk_step_exec(db, "create index items_name on items (name)");
  VK_CHECK_INT(vk_step_exists(db, 0, "items"), VK_TRUE);
  /* The index was created in lower case and is found here by its upper-case name. */
  VK_CHECK_INT(vk_step_exists(db, 1, "ITEMS_NAME"), VK_TRUE);
  /* Kind 2 takes a table.column name; a bare table name answers VK_FALSE. */
  VK_CHECK_INT(vk_step_exists(db, 2, "items.note"), VK_TRUE);
  VK_CHECK_INT(vk_step_exists(db, 2, "items"), VK_FALSE);
  /* The quoted text must be looked up as one literal name, so it finds nothing. */
  VK_CHECK_INT(vk_step_exists(db, 0, "x' or '1'='1"), VK_FALSE);
  void* list = NULL;
  const vk_status status = vk_db_get_object_list(db, 0, &list);
  char* tables = vk_step_text(status, list);
  VK_CHECK_TEXT(tables, "ITEMS");
  free(tables);
  /* Reset so the check below shows that the refused list leaves the pointer null. */
  list = NULL;
  VK_CHECK_INT(vk_db_get_object_list(db, 1, &list), VK_E_FAIL);
  VK_CHECK(list == NULL);
}

static void check_drops(void* db) {
  /* The compound name is refused; the plain drop of items succeeding later also shows the table
     was still there. */
  VK_CHECK_INT(vk_db_drop_object(db, 0, "items; drop table items"), VK_E_FAIL);
  VK_CHECK_INT(vk_db_drop_object(db, 1, "items_name"), VK_S_OK);
  VK_CHECK_INT(vk_step_exists(db, 1, "items_name"), VK_FALSE);
  VK_CHECK_INT(vk_db_drop_object(db, 2, "items.note"), VK_S_OK);
  VK_CHECK_INT(vk_step_exists(db, 2, "items.note"), VK_FALSE);
  VK_CHECK_INT(vk_db_drop_object(db, 0, "items"), VK_S_OK);
  VK_CHECK_INT(vk_step_exists(db, 0, "items"), VK_FALSE);
}

/* ---- One run ------------------------------------------------------------- */

static void run_session(const char* params) {
  /* vk_step_factory gives NULL on failure; the run is then skipped with nothing to close. */
  void* factory = vk_step_factory(g_set, params);
  if (!factory) return;
  void* db = NULL;
  VK_CHECK_INT(vk_factory_create_session(factory, &db, 7), VK_S_OK);
  if (db) {
    void* page_size = NULL;
    /* Both runs must create the database with a 4096-byte page size, read back from the monitoring
       table. */
    VK_CHECK_INT(vk_db_exec_query(db, "select mon$page_size from mon$database", &page_size), VK_S_OK);
    if (page_size) {
      void* v = NULL;
      VK_CHECK_INT(vk_query_get_field_value(page_size, 0, &v), VK_S_OK);
      if (v) {
        VK_CHECK_INT(vk_step_integer(v), 4096); /* the database the factory made */
        vk_release(v);
      }
      vk_release(page_size);
    }
    check_answers(db);
    vk_step_exec(db,
                 "create table items (id integer not null primary key, name varchar(20), amount double precision, "
                 "note blob sub_type text, stamp timestamp)");
    /* Order matters: rows are written before they are read, the keys and index need items, and the
       drops remove what earlier steps made. */
    vk_items_insert(g_set, db);
    vk_items_read(g_set, db, &kIbItems);
    check_blob(db);
    check_keys(db);
    check_catalogue(db);
    check_drops(db);
    /* The server error comes last, after items is gone, using the dialect's missing-table name. */
    vk_items_statement_error(g_set, db, &kIbItems);
    vk_release(db);
  }
  /* The factory is closed even when no session could be made. */
  VK_CHECK_INT(vk_factory_close(factory), VK_S_OK);
  vk_release(factory);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <libvelkor.so>\n", argv[0]);
    return 2;
  }
  char server_file[512];
  /* The file sits in the server's own folder and is unlinked first, so the factory has to create
     it. */
  snprintf(server_file, sizeof server_file, "%s/abi_session.fdb", env("VELKOR_FB_DIR"));
  /* mkdtemp fills in the XXXXXX in place; the db folder under it is not created, so the in-process
     run must make that folder itself. */
  char local_dir[] = "/tmp/velkor-abi-ib.XXXXXX";
  if (!mkdtemp(local_dir)) return 1;
  /* The 25-character folder name grows to 28 characters with /db and to 40 with /session.fdb,
     which fits in 64 and 96 bytes. */
  char local_folder[64];
  char local_file[96];
  snprintf(local_folder, sizeof local_folder, "%s/db", local_dir);
  snprintf(local_file, sizeof local_file, "%s/session.fdb", local_folder);
  unlink(server_file);

  vk_module module;
  if (vk_load(&module, argv[1]) != 0) return 1;
  VK_CHECK_INT(module.get_database_sql_set(&g_set), VK_S_OK);
  if (g_set) {
    char params[1024];
    snprintf(params, sizeof params,
             "Provider=Interbase\r\nServer=LocalHost\r\nDataBase=%s\r\nUserName=%s\r\nPassword=%s\r\nSQLLOG=NO\r\n",
             server_file, env("VELKOR_FB_USER"), env("VELKOR_FB_PASSWORD"));
    run_session(params);
    /* Second run: the older SERVER NAME and USER NAME keys with a bare file path and no host. */
    snprintf(params, sizeof params, "Provider=Interbase\r\nSERVER NAME=%s\r\nUSER NAME=%s\r\nPassword=%s\r\nSQLLOG=NO\r\n",
             local_file, env("VELKOR_FB_USER"), env("VELKOR_FB_PASSWORD"));
    run_session(params);
    /* All of the set's factories are closed before the set is released and the module unloaded. */
    VK_CHECK_INT(vk_set_close_all(g_set), VK_S_OK);
    vk_release(g_set);
  }
  VK_CHECK_INT(vk_unload(&module), 0);
  unlink(server_file);
  /* The file is removed before the folders, because rmdir only removes an empty folder: first db,
     then the temporary folder. */
  unlink(local_file);
  rmdir(local_folder);
  rmdir(local_dir);
  if (vk_failures) fprintf(stderr, "%d check(s) failed\n", vk_failures);
  return vk_failures ? 1 : 0;
}
