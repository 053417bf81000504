/* A host that knows the module only by its binary interface: it loads the
 * library with dlopen, finds the one export and calls every operation
 * through the object's table of function pointers by slot number. It shares
 * no header with the module, so a slot or signature that moved in the
 * module's declarations makes these calls fail.
 *
 * Layout: slot numbers per interface (enums), one typed call wrapper per
 * operation (vk_<interface>_<operation>), and a tiny check reporter. To
 * drive more of the module, add the interface's slot enum and wrappers here
 * and in vk_host.c. */
#ifndef VK_HOST_H
#define VK_HOST_H

#include <stdint.h>

/* ---- Binary conventions ------------------------------------------------ */

typedef int32_t vk_status;

#define VK_S_OK ((vk_status)0)
#define VK_S_FALSE ((vk_status)1)
#define VK_E_NOTIMPL ((vk_status)0x80004001u)
#define VK_E_NOINTERFACE ((vk_status)0x80004002u)
#define VK_E_FAIL ((vk_status)0x80004005u)
#define VK_TRUE ((int32_t)-1)
#define VK_FALSE ((int32_t)0)

typedef struct {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} vk_guid;

extern const vk_guid VK_IID_IUNKNOWN;
extern const vk_guid VK_IID_IVARIANT;
extern const vk_guid VK_IID_ISQLWINDOWLOGGER;
extern const vk_guid VK_IID_ISQLDATABASEFACTORY;

/* The host-owned record a log window handle points to off Windows. */
typedef struct {
  void (*send)(void* ctx, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  void* ctx;
} vk_log_window;

/* ---- Slots --------------------------------------------------------------- */

enum vk_unknown_slot { VK_QUERY_INTERFACE = 0, VK_ADD_REF = 1, VK_RELEASE = 2 };

enum vk_set_slot {
  VK_SET_GET_STAMP = 3,
  VK_SET_RESERVED_OP2 = 4,
  VK_SET_CREATE_VARIANT = 5,
  VK_SET_RESERVED_OP4 = 6,
  VK_SET_RESERVED_OP5 = 7,
  VK_SET_RESERVED_OP6 = 8,
  VK_SET_RESERVED_OP7 = 9,
  VK_SET_RESERVED_OP8 = 10,
  VK_SET_GET_STATUS_TEXT = 11,
  VK_SET_RESERVED_OP10 = 12,
  VK_SET_RESERVED_OP11 = 13,
  VK_SET_GET_COUNTERS = 14,
  VK_SET_CREATE_FACTORY = 15,
  VK_SET_CLOSE_ALL = 16
};

enum vk_logger_slot { VK_LOGGER_SET_LOG_WINDOW = 3 };

enum vk_variant_slot {
  VK_VARIANT_RESERVED1 = 3,
  VK_VARIANT_RESERVED2 = 4,
  VK_VARIANT_SET_DATA_TYPE = 5,
  VK_VARIANT_CLEAR = 6,
  VK_VARIANT_IS_NULL = 7,
  VK_VARIANT_RESERVED3 = 8,
  VK_VARIANT_GET_DATA_TYPE = 9,
  VK_VARIANT_RESERVED4 = 10,
  VK_VARIANT_RESERVED5 = 11,
  VK_VARIANT_SET_VALUE = 12,
  VK_VARIANT_GET_BOOLEAN = 13,
  VK_VARIANT_GET_BLOB = 14,
  VK_VARIANT_GET_TEXT = 15,
  VK_VARIANT_GET_STRING = 16,
  VK_VARIANT_GET_DATE_TIME = 17,
  VK_VARIANT_GET_DATE = 18,
  VK_VARIANT_GET_TIME = 19,
  VK_VARIANT_GET_FLOAT = 20,
  VK_VARIANT_GET_INTEGER = 21,
  VK_VARIANT_GET_INT64 = 22,
  VK_VARIANT_RESERVED6 = 23,  /* ... to RESERVED11 = 28 */
  VK_VARIANT_RESERVED11 = 28
};

/* ---- The module ---------------------------------------------------------- */

typedef struct {
  void* handle;                                 /* from dlopen */
  int32_t (*get_database_sql_set)(void** set);  /* the export */
} vk_module;

/* Loads the library at path and finds the export; 0 on success. */
int vk_load(vk_module* module, const char* path);
/* dlclose; 0 on success. */
int vk_unload(vk_module* module);

/* ---- IUnknown ------------------------------------------------------------ */

vk_status vk_query_interface(void* obj, const vk_guid* iid, void** out);
uint32_t vk_add_ref(void* obj);
uint32_t vk_release(void* obj);

/* ---- ISqlDatabaseSet ----------------------------------------------------- */

int32_t vk_set_get_stamp(void* set);
vk_status vk_set_reserved_op2(void* set, int32_t a, int32_t b);
vk_status vk_set_create_variant(void* set, void** value);
vk_status vk_set_reserved_op4(void* set, int32_t a, int32_t b, int32_t c, int32_t d);
vk_status vk_set_reserved_op5(void* set, int32_t a, int32_t b, int32_t c, int32_t d);
vk_status vk_set_reserved_op6(void* set, int32_t a, int32_t b, int32_t c);
vk_status vk_set_reserved_op7(void* set, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);
vk_status vk_set_reserved_op8(void* set, int32_t a, int32_t b, int32_t c, int32_t d);
vk_status vk_set_get_status_text(void* set, int32_t kind, int32_t reserved, void** text);
vk_status vk_set_reserved_op10(void* set, int32_t a, int32_t b);
vk_status vk_set_reserved_op11(void* set, int32_t a);
vk_status vk_set_get_counters(void* set, int32_t* connections, int32_t* sessions, int32_t* queries);
vk_status vk_set_create_factory(void* set, const char* params, void** factory, void** info);
vk_status vk_set_close_all(void* set);

/* ---- ISQLWindowLogger ---------------------------------------------------- */

vk_status vk_logger_set_log_window(void* logger, uintptr_t wnd);

/* ---- IVariant ------------------------------------------------------------ */

vk_status vk_variant_reserved1(void* v, int32_t a, int32_t b);
int32_t vk_variant_reserved2(void* v, int32_t a);
int32_t vk_variant_set_data_type(void* v, int16_t code);
void vk_variant_clear(void* v);
int32_t vk_variant_is_null(void* v);
int32_t vk_variant_reserved3(void* v);
int32_t vk_variant_get_data_type(void* v);
vk_status vk_variant_reserved4(void* v, int32_t a);
vk_status vk_variant_reserved5(void* v, int32_t a);
vk_status vk_variant_set_value(void* v, const void* data, int32_t type, int32_t size, int32_t reserved);
vk_status vk_variant_get_boolean(void* v, int32_t* value);
vk_status vk_variant_get_blob(void* v, void* buffer, int32_t* size);
vk_status vk_variant_get_text(void* v, char* buffer, int32_t* size, int32_t reserved);
vk_status vk_variant_get_string(void* v, char* buffer, int32_t* size, int32_t reserved);
vk_status vk_variant_get_date_time(void* v, double* value);
vk_status vk_variant_get_date(void* v, double* value);
vk_status vk_variant_get_time(void* v, double* value);
vk_status vk_variant_get_float(void* v, double* value);
vk_status vk_variant_get_integer(void* v, int32_t* value);
vk_status vk_variant_get_int64(void* v, int64_t* value);
/* Reserved6 to Reserved11 share one signature; slot is one of 23 to 28. */
vk_status vk_variant_reserved_ref(void* v, int slot, void* ref, int32_t a);

/* The value's text read the way a host reads it (length query, then a
 * buffer of length plus one); malloc'ed, the caller frees it. Null when a
 * step answers an unexpected status. */
char* vk_variant_text(void* v);

/* ---- Checks -------------------------------------------------------------- */

/* Failed checks so far; main returns non-zero when there were any. */
extern int vk_failures;

void vk_check(int ok, const char* what, const char* file, int line);
void vk_check_int(int64_t actual, int64_t expected, const char* what, const char* file, int line);
void vk_check_text(const char* actual, const char* expected, const char* what, const char* file, int line);

#define VK_CHECK(cond) vk_check((cond) != 0, #cond, __FILE__, __LINE__)
#define VK_CHECK_INT(actual, expected) vk_check_int((int64_t)(actual), (int64_t)(expected), #actual, __FILE__, __LINE__)
#define VK_CHECK_TEXT(actual, expected) vk_check_text((actual), (expected), #actual, __FILE__, __LINE__)

#endif
