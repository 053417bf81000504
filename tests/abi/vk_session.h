/* Slot calls of the interfaces behind a factory: the factory, the session,
 * the query object with its record and record source, and the field. Same
 * conventions as vk_host.h: slot numbers as enums, one typed wrapper per
 * operation, no header of the module. */
#ifndef VK_SESSION_H
#define VK_SESSION_H

#include <stdint.h>

#include "vk_host.h"

extern const vk_guid VK_IID_ISQLDATABASE;
extern const vk_guid VK_IID_ISQLDATABASE2;
extern const vk_guid VK_IID_ISQLDATABASE3;
extern const vk_guid VK_IID_ISQLQUERY;
extern const vk_guid VK_IID_ISQLRECORD;
extern const vk_guid VK_IID_ISQLRECORDSOURCE;
extern const vk_guid VK_IID_ISQLFIELD;

/* ---- Slots --------------------------------------------------------------- */

enum vk_factory_slot {
  VK_FACTORY_CREATE_SESSION = 3,
  VK_FACTORY_GET_CONNECTION_INFO = 4,
  VK_FACTORY_SET_LOG_DATABASE = 5,
  VK_FACTORY_GET_ERROR_TEXT = 6,
  VK_FACTORY_CLOSE = 7
};

enum vk_database_slot {
  VK_DB_SUPPORTS = 3,
  VK_DB_PREPARE_QUERY = 4,
  VK_DB_EXEC_QUERY = 5,
  VK_DB_CREATE_QUERY = 6,
  VK_DB_OBJECT_EXISTS = 7,
  VK_DB_DROP_OBJECT = 8,
  VK_DB_GET_OBJECT_LIST = 9,
  VK_DB_GET_DROP_COLUMN_CLAUSE = 10,
  VK_DB_GET_FIELD_TYPE_SQL = 11,
  VK_DB_CREATE_GENERATOR = 12,
  VK_DB_GENERATE_KEY = 13,
  VK_DB_SET_GENERATOR_VALUE = 14,
  VK_DB_RESERVED13 = 15,
  VK_DB_RESERVED14 = 16,
  VK_DB_RESERVED15 = 17,
  VK_DB_RESERVED16 = 18,
  VK_DB_RESERVED17 = 19,
  VK_DB_CLEAR_SQL_LOG = 20
};

enum vk_query_slot {
  VK_QUERY_FIRST = 3,
  VK_QUERY_LAST = 4,
  VK_QUERY_NEXT = 5,
  VK_QUERY_PRIOR = 6,
  VK_QUERY_MOVE_TO = 7,
  VK_QUERY_GET_RECORD_COUNT = 8,
  VK_QUERY_GET_REC_NO = 9,
  VK_QUERY_GET_ACTIVE = 10,
  VK_QUERY_GET_UNI_DIRECTIONAL = 11,
  VK_QUERY_IS_FIELD_NULL_BY_NAME = 12,
  VK_QUERY_IS_FIELD_NULL = 13,
  VK_QUERY_IS_UNI_DIRECTIONAL = 14,
  VK_QUERY_IS_ACTIVE = 15,
  VK_QUERY_GET_LAST_ERROR = 16,
  VK_QUERY_RESERVED15 = 17,
  VK_QUERY_RESERVED16 = 18,
  VK_QUERY_RESERVED17 = 19,
  VK_QUERY_SET_UNI_DIRECTIONAL = 20,
  VK_QUERY_SET_PARAM_BY_NAME = 21,
  VK_QUERY_SET_PARAM = 22,
  VK_QUERY_RESERVED21 = 23,
  VK_QUERY_RESERVED22 = 24,
  VK_QUERY_GET_FIELD_VALUE_BY_NAME = 25,
  VK_QUERY_GET_FIELD_VALUE = 26,
  VK_QUERY_SET_SQL = 27,
  VK_QUERY_RUN_SQL = 28,
  VK_QUERY_RUN = 29,
  VK_QUERY_GET_RECORD = 30,
  VK_QUERY_GET_RECORD_SOURCE = 31,
  VK_QUERY_CREATE_VARIANT = 32
};

enum vk_record_slot {
  VK_RECORD_GET_FIELD_COUNT = 3,
  VK_RECORD_FIELD_EXISTS = 4,
  VK_RECORD_GET_FIELD_INDEX = 5,
  VK_RECORD_GET_FIELD_NAME = 6,
  VK_RECORD_RESERVED5 = 7,
  VK_RECORD_RESERVED6 = 8,
  VK_RECORD_IS_FIELD_NULL_BY_NAME = 9,
  VK_RECORD_IS_FIELD_NULL = 10,
  VK_RECORD_GET_FIELD_VALUE_BY_NAME = 11,
  VK_RECORD_GET_FIELD_VALUE = 12,
  VK_RECORD_GET_FIELD_BY_NAME = 13,
  VK_RECORD_GET_FIELD = 14
};

enum vk_source_slot {
  VK_SOURCE_ADD_PUMP_FIELD = 3,
  VK_SOURCE_PUMP_RECORD = 4,
  VK_SOURCE_RESERVED3 = 5,
  VK_SOURCE_GET_PUMP_DATA = 6
};

enum vk_field_slot {
  VK_FIELD_IS_AUTO_INCREMENT = 3,
  VK_FIELD_RESERVED_FLAG2 = 4,
  VK_FIELD_IS_NULL = 5,
  VK_FIELD_RESERVED_FLAG4 = 6,
  VK_FIELD_RESERVED_FLAG5 = 7,
  VK_FIELD_GET_SIZE = 8,
  VK_FIELD_GET_NAME = 9,
  VK_FIELD_GET_PRECISION = 10,
  VK_FIELD_IS_REQUIRED = 11,
  VK_FIELD_GET_DATA_TYPE = 12,
  VK_FIELD_GET_VALUE = 13
};

/* ---- The test server ---------------------------------------------------- */

/* A PostgreSQL factory of the set for the server that VELKOR_PG_HOST, _PORT,
 * _USER, _PASSWORD and _DATABASE describe (scripts/pg start), with the
 * parameter lines of extra (each ended by CR LF) added; NULL, after a
 * failed check and the module's message, when CreateFactory fails. Exits
 * when the server is not described. */
void* vk_make_pg_factory(void* set, const char* extra);
/* The same, and the factory's identifier text (vk_step_factory_ident). */
void* vk_make_pg_factory_ident(void* set, const char* extra, char** ident);

/* ---- ISqlDatabaseFactory ------------------------------------------------- */

vk_status vk_factory_create_session(void* factory, void** session, int32_t user_id);
vk_status vk_factory_get_connection_info(void* factory, void** text);
vk_status vk_factory_set_log_database(void* factory, const char* ident);
vk_status vk_factory_get_error_text(void* factory, void** text);
vk_status vk_factory_close(void* factory);

/* ---- ISqlDatabase, ISqlDatabase2, ISqlDatabase3 --------------------------- */

int32_t vk_db_supports(void* db, int32_t code);
vk_status vk_db_prepare_query(void* db, const char* sql, void** query);
vk_status vk_db_exec_query(void* db, const char* sql, void** query);
vk_status vk_db_create_query(void* db, void** query);
vk_status vk_db_object_exists(void* db, int32_t kind, const char* name, int32_t* exists);
vk_status vk_db_drop_object(void* db, int32_t kind, const char* name);
vk_status vk_db_get_object_list(void* db, int32_t kind, void** list);
vk_status vk_db_get_drop_column_clause(void* db, const char* name, void** clause);
vk_status vk_db_get_field_type_sql(void* db, int32_t type_code, int32_t size, void** text);
vk_status vk_db_create_generator(void* db, const char* name, int32_t* created);
vk_status vk_db_generate_key(void* db, const char* name, int32_t delta, void** key);
vk_status vk_db_set_generator_value(void* db, const char* name, void* value);
/* Reserved13 (int32 argument) and Reserved17; 14 to 16 take none. */
int32_t vk_db_reserved_arg(void* db, int slot, int32_t a);
int32_t vk_db_reserved(void* db, int slot);
vk_status vk_db_clear_sql_log(void* db);

/* ---- ISqlQuery ----------------------------------------------------------- */

/* First, Last, Next, Prior, GetRecordCount, GetRecNo, GetActive,
 * GetUniDirectional, IsUniDirectional, IsActive: no argument, int32 answer. */
int32_t vk_query_call(void* q, int slot);
int32_t vk_query_move_to(void* q, int32_t index);
vk_status vk_query_is_field_null_by_name(void* q, const char* name, int32_t* is_null);
int32_t vk_query_is_field_null(void* q, int32_t index);
vk_status vk_query_get_last_error(void* q, void** value);
vk_status vk_query_reserved_arg(void* q, int slot, int32_t a);
void vk_query_set_uni_directional(void* q, int32_t value);
vk_status vk_query_set_param_by_name(void* q, const char* name, void* value);
vk_status vk_query_set_param(void* q, int32_t index, void* value);
vk_status vk_query_get_field_value_by_name(void* q, const char* name, void** value);
vk_status vk_query_get_field_value(void* q, int32_t index, void** value);
vk_status vk_query_set_sql(void* q, const char* sql, int32_t* done);
vk_status vk_query_run_sql(void* q, const char* sql, int32_t* done);
int32_t vk_query_run(void* q);
vk_status vk_query_get_record(void* q, void** record);
vk_status vk_query_get_record_source(void* q, void** source);
vk_status vk_query_create_variant(void* q, void** value);

/* ---- ISqlRecord ---------------------------------------------------------- */

int32_t vk_record_get_field_count(void* r);
vk_status vk_record_field_exists(void* r, const char* name, int32_t* exists);
vk_status vk_record_get_field_index(void* r, const char* name, int32_t* index);
vk_status vk_record_get_field_name(void* r, int32_t index);
vk_status vk_record_get_field_by_name(void* r, const char* name, void** field);
vk_status vk_record_get_field(void* r, int32_t index, void** field);

/* ---- ISqlRecordSource ---------------------------------------------------- */

int32_t vk_source_add_pump_field(void* s, int32_t field_index, int32_t offset, int32_t size, int32_t indirect);
vk_status vk_source_pump_record(void* s, void* buffer);
vk_status vk_source_get_pump_data(void* s, void* dest, int32_t field_index, int32_t count);

/* ---- ISQLField ----------------------------------------------------------- */

/* IsAutoIncrement, the reserved flags, IsNull, GetSize, GetPrecision,
 * IsRequired, GetDataType: no argument, int32 answer. */
int32_t vk_field_call(void* f, int slot);
vk_status vk_field_get_name(void* f, void** value);
vk_status vk_field_get_value(void* f, void** value);

#endif
