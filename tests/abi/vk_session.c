/*
 * Calls the methods of the factory, session, query, record, record-source and field objects by
 * their position in each object's function table, with one typed C wrapper per operation, and
 * builds a PostgreSQL factory from the VELKOR_PG_* variables. Each wrapper looks up its slot
 * through vk_slot, casts it to the method's exact signature and forwards its arguments, with the
 * object itself first. No wrapper checks a status or releases anything; that is left to callers
 * such as vk_steps.c. The wrappers fill in the reserved words and trailing zeros themselves, so
 * callers never pass them.
 */
#include "vk_session.h"
#include "vk_steps.h"

#include <stdio.h>
#include <stdlib.h>

/* Builds one interface identifier from a shared pattern; only the second byte of the eight-byte
   group (last) and its final byte (tail) differ between the identifiers below. */
#define VK_IID_E1F1(last, tail)                                  \
  {                                                              \
    0xE1F19E7B, 0x8EC9, 0x40DF, { 0xA4, last, 0x84, 0x5C, 0x81, 0xF3, 0x7C, tail } \
  }

const vk_guid VK_IID_ISQLDATABASE = VK_IID_E1F1(0x51, 0x54);
const vk_guid VK_IID_ISQLDATABASE2 = VK_IID_E1F1(0x52, 0x54);
const vk_guid VK_IID_ISQLDATABASE3 = VK_IID_E1F1(0x53, 0x54);
const vk_guid VK_IID_ISQLQUERY = VK_IID_E1F1(0x51, 0x53);
const vk_guid VK_IID_ISQLRECORD = VK_IID_E1F1(0x51, 0x52);
const vk_guid VK_IID_ISQLRECORDSOURCE = VK_IID_E1F1(0x51, 0x56);
/* ISQLField's identifier does not follow the shared pattern, so it is spelled out in full. */
const vk_guid VK_IID_ISQLFIELD = {0x5D4F6D55, 0x1CFC, 0x4548, {0x91, 0x6D, 0x73, 0x10, 0xB6, 0xCE, 0x8B, 0xE7}};

/* The function in the given slot of the object's table. */
typedef void (*vk_fn)(void);
/* Treats the object's first pointer-sized word as the address of its function table and returns
   the entry at slot; the object must be a live interface pointer and slot must lie within its
   table, and neither is checked. */
static vk_fn vk_slot(void* obj, int slot) {
  const vk_fn* table = *(const vk_fn* const*)obj;
  return table[slot];
}
/* The cast must match the method's real parameters exactly, since calling through a mismatched
   function type is undefined in C; this is why each wrapper names its full type. */
#define VK_FN(obj, slot, type) ((type)vk_slot((obj), (slot)))

/* Every text argument is followed by one reserved 32-bit word. */
typedef int32_t (*vk_fn_none)(void*);
typedef int32_t (*vk_fn_int)(void*, int32_t);
typedef vk_status (*vk_fn_out)(void*, void**);
typedef vk_status (*vk_fn_int_out)(void*, int32_t, void**);
/* The wrappers always pass 0 as the reserved word that follows the text. */
typedef vk_status (*vk_fn_text_out)(void*, const char*, int32_t, void**);
typedef vk_status (*vk_fn_text_int)(void*, const char*, int32_t, int32_t*);

/* ---- The test server ---------------------------------------------------- */

static const char* vk_env(const char* name) {
  /* Ends the whole run with status 1 instead of returning NULL, so every caller can use the result
     directly. */
  const char* value = getenv(name);
  if (!value) {
    fprintf(stderr, "%s is not set: start the server with eval \"$(scripts/pg start)\"\n", name);
    exit(1);
  }
  return value;
}

void* vk_make_pg_factory(void* set, const char* extra) { return vk_make_pg_factory_ident(set, extra, NULL); }

void* vk_make_pg_factory_ident(void* set, const char* extra, char** ident) {
  char params[1024];
  /* Each parameter is one line ended by CR LF, and extra follows the last one verbatim; for host
     db and port 5432 the second line reads Server=db:5432. snprintf cuts text beyond 1023
     characters. C leaves the order of the five vk_env calls unspecified, so when several variables
     are missing, which one is reported is not fixed. */
  snprintf(params, sizeof params, "Provider=PostgreSQL\r\nServer=%s:%s\r\nDataBase=%s\r\nUserName=%s\r\nPassword=%s\r\n%s",
           vk_env("VELKOR_PG_HOST"), vk_env("VELKOR_PG_PORT"), vk_env("VELKOR_PG_DATABASE"), vk_env("VELKOR_PG_USER"),
           vk_env("VELKOR_PG_PASSWORD"), extra);
  /* The failure check and the message on a failed CreateFactory happen inside
     vk_step_factory_ident. */
  return vk_step_factory_ident(set, params, ident);
}

/* ---- ISqlDatabaseFactory ------------------------------------------------- */

vk_status vk_factory_create_session(void* factory, void** session, int32_t user_id) {
  /* The session comes back through session; user_id is forwarded unchanged, and the status
     returned is the factory's own. */
  return VK_FN(factory, VK_FACTORY_CREATE_SESSION, vk_status(*)(void*, void**, int32_t))(factory, session, user_id);
}
vk_status vk_factory_get_connection_info(void* factory, void** text) {
  return VK_FN(factory, VK_FACTORY_GET_CONNECTION_INFO, vk_fn_out)(factory, text);
}
vk_status vk_factory_set_log_database(void* factory, const char* ident) {
  /* Unlike the text wrappers below, this call passes no reserved word after ident. */
  return VK_FN(factory, VK_FACTORY_SET_LOG_DATABASE, vk_status(*)(void*, const char*))(factory, ident);
}
vk_status vk_factory_get_error_text(void* factory, void** text) {
  return VK_FN(factory, VK_FACTORY_GET_ERROR_TEXT, vk_fn_out)(factory, text);
}
vk_status vk_factory_close(void* factory) { return VK_FN(factory, VK_FACTORY_CLOSE, vk_fn_none)(factory); }

/* ---- ISqlDatabase, ISqlDatabase2, ISqlDatabase3 --------------------------- */

int32_t vk_db_supports(void* db, int32_t code) { return VK_FN(db, VK_DB_SUPPORTS, vk_fn_int)(db, code); }
vk_status vk_db_prepare_query(void* db, const char* sql, void** query) {
  /* Prepare and Exec share one signature and differ only in slot; the 0 fills the reserved word
     after sql. */
  return VK_FN(db, VK_DB_PREPARE_QUERY, vk_fn_text_out)(db, sql, 0, query);
}
vk_status vk_db_exec_query(void* db, const char* sql, void** query) {
  return VK_FN(db, VK_DB_EXEC_QUERY, vk_fn_text_out)(db, sql, 0, query);
}
vk_status vk_db_create_query(void* db, void** query) { return VK_FN(db, VK_DB_CREATE_QUERY, vk_fn_out)(db, query); }
vk_status vk_db_object_exists(void* db, int32_t kind, const char* name, int32_t* exists) {
  return VK_FN(db, VK_DB_OBJECT_EXISTS, vk_status(*)(void*, int32_t, const char*, int32_t, int32_t*))(db, kind, name,
                                                                                                     0, exists);
}
vk_status vk_db_drop_object(void* db, int32_t kind, const char* name) {
  /* Two zeros follow name: its reserved word and a final int32 argument that this wrapper always
     sets to 0. */
  return VK_FN(db, VK_DB_DROP_OBJECT, vk_status(*)(void*, int32_t, const char*, int32_t, int32_t))(db, kind, name, 0,
                                                                                                  0);
}
vk_status vk_db_get_object_list(void* db, int32_t kind, void** list) {
  return VK_FN(db, VK_DB_GET_OBJECT_LIST, vk_fn_int_out)(db, kind, list);
}
vk_status vk_db_get_drop_column_clause(void* db, const char* name, void** clause) {
  return VK_FN(db, VK_DB_GET_DROP_COLUMN_CLAUSE, vk_fn_text_out)(db, name, 0, clause);
}
vk_status vk_db_get_field_type_sql(void* db, int32_t type_code, int32_t size, void** text) {
  return VK_FN(db, VK_DB_GET_FIELD_TYPE_SQL, vk_status(*)(void*, int32_t, int32_t, void**))(db, type_code, size, text);
}
vk_status vk_db_create_generator(void* db, const char* name, int32_t* created) {
  return VK_FN(db, VK_DB_CREATE_GENERATOR, vk_fn_text_int)(db, name, 0, created);
}
vk_status vk_db_generate_key(void* db, const char* name, int32_t delta, void** key) {
  /* The reserved word sits between name and delta, so the order of arguments here differs from the
     wrapper's own. */
  return VK_FN(db, VK_DB_GENERATE_KEY, vk_status(*)(void*, const char*, int32_t, int32_t, void**))(db, name, 0, delta,
                                                                                                   key);
}
vk_status vk_db_set_generator_value(void* db, const char* name, void* value) {
  return VK_FN(db, VK_DB_SET_GENERATOR_VALUE, vk_status(*)(void*, const char*, int32_t, void*))(db, name, 0, value);
}
/* The caller picks the slot, and nothing limits it to the reserved range; any slot of the same
   shape can be reached. */
int32_t vk_db_reserved_arg(void* db, int slot, int32_t a) { return VK_FN(db, slot, vk_fn_int)(db, a); }
int32_t vk_db_reserved(void* db, int slot) { return VK_FN(db, slot, vk_fn_none)(db); }
vk_status vk_db_clear_sql_log(void* db) { return VK_FN(db, VK_DB_CLEAR_SQL_LOG, vk_fn_none)(db); }

/* ---- ISqlQuery ----------------------------------------------------------- */

int32_t vk_query_call(void* q, int slot) { return VK_FN(q, slot, vk_fn_none)(q); }
int32_t vk_query_move_to(void* q, int32_t index) {
  /* A zero follows index as a second int32 argument. */
  return VK_FN(q, VK_QUERY_MOVE_TO, int32_t(*)(void*, int32_t, int32_t))(q, index, 0);
}
vk_status vk_query_is_field_null_by_name(void* q, const char* name, int32_t* is_null) {
  return VK_FN(q, VK_QUERY_IS_FIELD_NULL_BY_NAME, vk_fn_text_int)(q, name, 0, is_null);
}
int32_t vk_query_is_field_null(void* q, int32_t index) {
  return VK_FN(q, VK_QUERY_IS_FIELD_NULL, vk_fn_int)(q, index);
}
vk_status vk_query_get_last_error(void* q, void** value) {
  return VK_FN(q, VK_QUERY_GET_LAST_ERROR, vk_fn_out)(q, value);
}
vk_status vk_query_reserved_arg(void* q, int slot, int32_t a) { return VK_FN(q, slot, vk_fn_int)(q, a); }
void vk_query_set_uni_directional(void* q, int32_t value) {
  /* The slot is called as returning nothing, so no status reaches the caller. */
  VK_FN(q, VK_QUERY_SET_UNI_DIRECTIONAL, void (*)(void*, int32_t))(q, value);
}
vk_status vk_query_set_param_by_name(void* q, const char* name, void* value) {
  /* Besides name's reserved word, a trailing 0 follows value. */
  return VK_FN(q, VK_QUERY_SET_PARAM_BY_NAME, vk_status(*)(void*, const char*, int32_t, void*, int32_t))(q, name, 0,
                                                                                                        value, 0);
}
vk_status vk_query_set_param(void* q, int32_t index, void* value) {
  /* The same trailing 0 as the by-name form, with no reserved word because index is not text. */
  return VK_FN(q, VK_QUERY_SET_PARAM, vk_status(*)(void*, int32_t, void*, int32_t))(q, index, value, 0);
}
vk_status vk_query_get_field_value_by_name(void* q, const char* name, void** value) {
  return VK_FN(q, VK_QUERY_GET_FIELD_VALUE_BY_NAME, vk_fn_text_out)(q, name, 0, value);
}
vk_status vk_query_get_field_value(void* q, int32_t index, void** value) {
  return VK_FN(q, VK_QUERY_GET_FIELD_VALUE, vk_fn_int_out)(q, index, value);
}
vk_status vk_query_set_sql(void* q, const char* sql, int32_t* done) {
  /* SetSQL and RunSQL share one signature, and only the slot decides which one runs; the flag
     comes back through done. */
  return VK_FN(q, VK_QUERY_SET_SQL, vk_fn_text_int)(q, sql, 0, done);
}
vk_status vk_query_run_sql(void* q, const char* sql, int32_t* done) {
  return VK_FN(q, VK_QUERY_RUN_SQL, vk_fn_text_int)(q, sql, 0, done);
}
int32_t vk_query_run(void* q) { return VK_FN(q, VK_QUERY_RUN, vk_fn_none)(q); }
vk_status vk_query_get_record(void* q, void** record) { return VK_FN(q, VK_QUERY_GET_RECORD, vk_fn_out)(q, record); }
vk_status vk_query_get_record_source(void* q, void** source) {
  return VK_FN(q, VK_QUERY_GET_RECORD_SOURCE, vk_fn_out)(q, source);
}
vk_status vk_query_create_variant(void* q, void** value) {
  return VK_FN(q, VK_QUERY_CREATE_VARIANT, vk_fn_out)(q, value);
}

/* ---- ISqlRecord ---------------------------------------------------------- */

int32_t vk_record_get_field_count(void* r) { return VK_FN(r, VK_RECORD_GET_FIELD_COUNT, vk_fn_none)(r); }
vk_status vk_record_field_exists(void* r, const char* name, int32_t* exists) {
  return VK_FN(r, VK_RECORD_FIELD_EXISTS, vk_fn_text_int)(r, name, 0, exists);
}
vk_status vk_record_get_field_index(void* r, const char* name, int32_t* index) {
  return VK_FN(r, VK_RECORD_GET_FIELD_INDEX, vk_fn_text_int)(r, name, 0, index);
}
vk_status vk_record_get_field_name(void* r, int32_t index) {
  /* The third argument is pointer-sized and passed as zero, so the status is the only result this
     wrapper returns. */
  return VK_FN(r, VK_RECORD_GET_FIELD_NAME, vk_status(*)(void*, int32_t, intptr_t))(r, index, 0);
}
vk_status vk_record_get_field_by_name(void* r, const char* name, void** field) {
  return VK_FN(r, VK_RECORD_GET_FIELD_BY_NAME, vk_fn_text_out)(r, name, 0, field);
}
vk_status vk_record_get_field(void* r, int32_t index, void** field) {
  return VK_FN(r, VK_RECORD_GET_FIELD, vk_fn_int_out)(r, index, field);
}

/* ---- ISqlRecordSource ---------------------------------------------------- */

int32_t vk_source_add_pump_field(void* s, int32_t field_index, int32_t offset, int32_t size, int32_t indirect) {
  /* Forwards the field index, buffer offset, size and indirect flag unchanged; the answer is an
     int32, not a status. */
  return VK_FN(s, VK_SOURCE_ADD_PUMP_FIELD, int32_t(*)(void*, int32_t, int32_t, int32_t, int32_t))(
      s, field_index, offset, size, indirect);
}
vk_status vk_source_pump_record(void* s, void* buffer) {
  return VK_FN(s, VK_SOURCE_PUMP_RECORD, vk_status(*)(void*, void*, int32_t))(s, buffer, 0);
}
vk_status vk_source_get_pump_data(void* s, void* dest, int32_t field_index, int32_t count) {
  /* The arguments go out as dest, field_index, count, then a trailing 0. */
  return VK_FN(s, VK_SOURCE_GET_PUMP_DATA, vk_status(*)(void*, void*, int32_t, int32_t, int32_t))(s, dest,
                                                                                                 field_index, count, 0);
}

/* ---- ISQLField ----------------------------------------------------------- */

int32_t vk_field_call(void* f, int slot) { return VK_FN(f, slot, vk_fn_none)(f); }
/* Name and value share the out-pointer shape and differ only in slot. */
vk_status vk_field_get_name(void* f, void** value) { return VK_FN(f, VK_FIELD_GET_NAME, vk_fn_out)(f, value); }
vk_status vk_field_get_value(void* f, void** value) { return VK_FN(f, VK_FIELD_GET_VALUE, vk_fn_out)(f, value); }
