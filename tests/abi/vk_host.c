/*
 * Implements the host side declared in vk_host.h. It loads the library with dlopen and takes its
 * single export with dlsym. Each interface operation is called by reading the function pointer at
 * a fixed slot of the object's table, casting it to that operation's exact signature and passing
 * the object as the first argument, so a wrapper is right only while its slot and its cast both
 * match the module. vk_variant_text builds a malloc'ed string from the length-then-buffer
 * protocol. The check functions print a located message for each failure and add to vk_failures,
 * which the tests' main functions turn into their exit status.
 */
#include "vk_host.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Identifiers handed to QueryInterface by address; the tests expect the logger and IVariant ones
   to be recognized and the factory one to be refused on a set. */
const vk_guid VK_IID_IUNKNOWN = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const vk_guid VK_IID_IVARIANT = {0xE1F19E7B, 0x8EC9, 0x40DF, {0xA4, 0x51, 0x84, 0x5C, 0x81, 0xF3, 0x7C, 0x50}};
const vk_guid VK_IID_ISQLWINDOWLOGGER = {0x52076F1F, 0xA373, 0x4E3A, {0x90, 0x39, 0x90, 0x24, 0x61, 0xF3, 0x15, 0x3E}};
const vk_guid VK_IID_ISQLDATABASEFACTORY = {0xF720691A, 0xFCE7, 0x428C,
                                            {0xA8, 0xB9, 0xE7, 0xAF, 0xDA, 0x36, 0xAA, 0xCE}};

/* The function in the given slot of the object's table. */
typedef void (*vk_fn)(void);
/* An object's first word points to its table of function pointers, and the slot is used as an
   index unchanged, so callers pass slots from the enums in vk_host.h. */
static vk_fn vk_slot(void* obj, int slot) {
  const vk_fn* table = *(const vk_fn* const*)obj;
  return table[slot];
}
/* The generic pointer must be cast to the operation's exact type before the call, because calling
   through a mismatched function type is undefined in C. */
#define VK_FN(obj, slot, type) ((type)vk_slot((obj), (slot)))

/* ---- The module ---------------------------------------------------------- */

int vk_load(vk_module* module, const char* path) {
  /* Zeroing first means a failed load leaves both the handle and the export pointer null. */
  memset(module, 0, sizeof *module);
  /* RTLD_NOW resolves all of the library's undefined symbols at load, so a missing dependency
     fails here rather than at a later call; RTLD_LOCAL keeps its symbols out of the global lookup
     scope. */
  module->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module->handle) {
    fprintf(stderr, "dlopen %s: %s\n", path, dlerror());
    return -1;
  }
  void* export = dlsym(module->handle, "GetDatabaseSqlSet");
  if (!export) {
    fprintf(stderr, "dlsym GetDatabaseSqlSet: %s\n", dlerror());
    /* The library is closed again on failure, so a failed load keeps no handle open. */
    dlclose(module->handle);
    module->handle = NULL;
    return -1;
  }
  /* Copying the bytes turns the object pointer from dlsym into a function pointer, a conversion
     that ISO C does not define as a cast. */
  memcpy(&module->get_database_sql_set, &export, sizeof export);
  return 0;
}

int vk_unload(vk_module* module) {
  /* The module is zeroed whatever dlclose answers, so its old export pointer cannot be called
     after unloading; reload_host expects 0 here and no mapping left afterwards. */
  int result = dlclose(module->handle);
  memset(module, 0, sizeof *module);
  return result;
}

/* ---- IUnknown ------------------------------------------------------------ */

vk_status vk_query_interface(void* obj, const vk_guid* iid, void** out) {
  /* QueryInterface, AddRef and Release sit in slots 0 to 2 of every table, so these three work on
     any object the module hands out. */
  return VK_FN(obj, VK_QUERY_INTERFACE, vk_status(*)(void*, const vk_guid*, void**))(obj, iid, out);
}
/* Returns the count the module reports after the change, which the tests compare, e.g. 2 after one
   add_ref on a fresh value. */
uint32_t vk_add_ref(void* obj) { return VK_FN(obj, VK_ADD_REF, uint32_t(*)(void*))(obj); }
uint32_t vk_release(void* obj) { return VK_FN(obj, VK_RELEASE, uint32_t(*)(void*))(obj); }

/* ---- ISqlDatabaseSet ----------------------------------------------------- */

typedef vk_status (*vk_fn_i1)(void*, int32_t);
/* Shared signatures for operations that differ only in how many int32 arguments they take; op4,
   op5 and op8 all use vk_fn_i4, each at its own slot. */
typedef vk_status (*vk_fn_i2)(void*, int32_t, int32_t);
typedef vk_status (*vk_fn_i3)(void*, int32_t, int32_t, int32_t);
typedef vk_status (*vk_fn_i4)(void*, int32_t, int32_t, int32_t, int32_t);
typedef vk_status (*vk_fn_i5)(void*, int32_t, int32_t, int32_t, int32_t, int32_t);
typedef vk_status (*vk_fn_out)(void*, void**);
/* Used both for the int32 stamp and for close_all's status, since both take only the object and
   return 32 bits. */
typedef int32_t (*vk_fn_none)(void*);

int32_t vk_set_get_stamp(void* set) { return VK_FN(set, VK_SET_GET_STAMP, vk_fn_none)(set); }
vk_status vk_set_reserved_op2(void* set, int32_t a, int32_t b) {
  return VK_FN(set, VK_SET_RESERVED_OP2, vk_fn_i2)(set, a, b);
}
vk_status vk_set_create_variant(void* set, void** value) {
  return VK_FN(set, VK_SET_CREATE_VARIANT, vk_fn_out)(set, value);
}
vk_status vk_set_reserved_op4(void* set, int32_t a, int32_t b, int32_t c, int32_t d) {
  return VK_FN(set, VK_SET_RESERVED_OP4, vk_fn_i4)(set, a, b, c, d);
}
vk_status vk_set_reserved_op5(void* set, int32_t a, int32_t b, int32_t c, int32_t d) {
  return VK_FN(set, VK_SET_RESERVED_OP5, vk_fn_i4)(set, a, b, c, d);
}
vk_status vk_set_reserved_op6(void* set, int32_t a, int32_t b, int32_t c) {
  return VK_FN(set, VK_SET_RESERVED_OP6, vk_fn_i3)(set, a, b, c);
}
vk_status vk_set_reserved_op7(void* set, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
  return VK_FN(set, VK_SET_RESERVED_OP7, vk_fn_i5)(set, a, b, c, d, e);
}
vk_status vk_set_reserved_op8(void* set, int32_t a, int32_t b, int32_t c, int32_t d) {
  return VK_FN(set, VK_SET_RESERVED_OP8, vk_fn_i4)(set, a, b, c, d);
}
vk_status vk_set_get_status_text(void* set, int32_t kind, int32_t reserved, void** text) {
  /* kind selects the status text; the tests use 0 and expect 1 to be refused. */
  return VK_FN(set, VK_SET_GET_STATUS_TEXT, vk_status(*)(void*, int32_t, int32_t, void**))(set, kind, reserved, text);
}
vk_status vk_set_reserved_op10(void* set, int32_t a, int32_t b) {
  return VK_FN(set, VK_SET_RESERVED_OP10, vk_fn_i2)(set, a, b);
}
vk_status vk_set_reserved_op11(void* set, int32_t a) { return VK_FN(set, VK_SET_RESERVED_OP11, vk_fn_i1)(set, a); }
vk_status vk_set_get_counters(void* set, int32_t* connections, int32_t* sessions, int32_t* queries) {
  return VK_FN(set, VK_SET_GET_COUNTERS, vk_status(*)(void*, int32_t*, int32_t*, int32_t*))(set, connections,
                                                                                          sessions, queries);
}
vk_status vk_set_create_factory(void* set, const char* params, void** factory, void** info) {
  return VK_FN(set, VK_SET_CREATE_FACTORY, vk_status(*)(void*, const char*, void**, void**))(set, params, factory,
                                                                                            info);
}
vk_status vk_set_close_all(void* set) { return VK_FN(set, VK_SET_CLOSE_ALL, vk_fn_none)(set); }

/* ---- ISQLWindowLogger ---------------------------------------------------- */

vk_status vk_logger_set_log_window(void* logger, uintptr_t wnd) {
  /* The handle is pointer-sized so that the address of a host-owned vk_log_window fits in it. */
  return VK_FN(logger, VK_LOGGER_SET_LOG_WINDOW, vk_status(*)(void*, uintptr_t))(logger, wnd);
}

/* ---- IVariant ------------------------------------------------------------ */

typedef vk_status (*vk_fn_double)(void*, double*);
/* get_text and get_string share this shape: buffer, in-out size, reserved. */
typedef vk_status (*vk_fn_chars)(void*, char*, int32_t*, int32_t);

vk_status vk_variant_reserved1(void* v, int32_t a, int32_t b) {
  return VK_FN(v, VK_VARIANT_RESERVED1, vk_fn_i2)(v, a, b);
}
int32_t vk_variant_reserved2(void* v, int32_t a) { return VK_FN(v, VK_VARIANT_RESERVED2, vk_fn_i1)(v, a); }
int32_t vk_variant_set_data_type(void* v, int16_t code) {
  /* The code parameter is 16 bits wide to match the module; the int32 return is a flag, VK_TRUE in
     the tests. */
  return VK_FN(v, VK_VARIANT_SET_DATA_TYPE, int32_t(*)(void*, int16_t))(v, code);
}
/* Clear returns nothing, so its pointer type has a void result. */
void vk_variant_clear(void* v) { VK_FN(v, VK_VARIANT_CLEAR, void (*)(void*))(v); }
int32_t vk_variant_is_null(void* v) { return VK_FN(v, VK_VARIANT_IS_NULL, vk_fn_none)(v); }
int32_t vk_variant_reserved3(void* v) { return VK_FN(v, VK_VARIANT_RESERVED3, vk_fn_none)(v); }
int32_t vk_variant_get_data_type(void* v) { return VK_FN(v, VK_VARIANT_GET_DATA_TYPE, vk_fn_none)(v); }
vk_status vk_variant_reserved4(void* v, int32_t a) { return VK_FN(v, VK_VARIANT_RESERVED4, vk_fn_i1)(v, a); }
vk_status vk_variant_reserved5(void* v, int32_t a) { return VK_FN(v, VK_VARIANT_RESERVED5, vk_fn_i1)(v, a); }
vk_status vk_variant_set_value(void* v, const void* data, int32_t type, int32_t size, int32_t reserved) {
  return VK_FN(v, VK_VARIANT_SET_VALUE, vk_status(*)(void*, const void*, int32_t, int32_t, int32_t))(v, data, type,
                                                                                                   size, reserved);
}
vk_status vk_variant_get_boolean(void* v, int32_t* value) {
  return VK_FN(v, VK_VARIANT_GET_BOOLEAN, vk_status(*)(void*, int32_t*))(v, value);
}
vk_status vk_variant_get_blob(void* v, void* buffer, int32_t* size) {
  return VK_FN(v, VK_VARIANT_GET_BLOB, vk_status(*)(void*, void*, int32_t*))(v, buffer, size);
}
vk_status vk_variant_get_text(void* v, char* buffer, int32_t* size, int32_t reserved) {
  return VK_FN(v, VK_VARIANT_GET_TEXT, vk_fn_chars)(v, buffer, size, reserved);
}
vk_status vk_variant_get_string(void* v, char* buffer, int32_t* size, int32_t reserved) {
  return VK_FN(v, VK_VARIANT_GET_STRING, vk_fn_chars)(v, buffer, size, reserved);
}
vk_status vk_variant_get_date_time(void* v, double* value) {
  return VK_FN(v, VK_VARIANT_GET_DATE_TIME, vk_fn_double)(v, value);
}
vk_status vk_variant_get_date(void* v, double* value) { return VK_FN(v, VK_VARIANT_GET_DATE, vk_fn_double)(v, value); }
vk_status vk_variant_get_time(void* v, double* value) { return VK_FN(v, VK_VARIANT_GET_TIME, vk_fn_double)(v, value); }
vk_status vk_variant_get_float(void* v, double* value) {
  return VK_FN(v, VK_VARIANT_GET_FLOAT, vk_fn_double)(v, value);
}
vk_status vk_variant_get_integer(void* v, int32_t* value) {
  return VK_FN(v, VK_VARIANT_GET_INTEGER, vk_status(*)(void*, int32_t*))(v, value);
}
vk_status vk_variant_get_int64(void* v, int64_t* value) {
  return VK_FN(v, VK_VARIANT_GET_INT64, vk_status(*)(void*, int64_t*))(v, value);
}
vk_status vk_variant_reserved_ref(void* v, int slot, void* ref, int32_t a) {
  /* slot comes straight from the caller; vk_host.h limits it to 23 to 28. */
  return VK_FN(v, slot, vk_status(*)(void*, void*, int32_t))(v, ref, a);
}

char* vk_variant_text(void* v) {
  int32_t size = 0;
  /* The first call passes no buffer and only learns the length; a negative length is treated like
     a failure so it never reaches malloc. */
  if (vk_variant_get_string(v, NULL, &size, 0) != VK_S_OK || size < 0) return NULL;
  /* One byte more than the reported length, e.g. 3 bytes for "ab". */
  char* text = malloc((size_t)size + 1);
  if (!text) return NULL;
  text[0] = '\0';
  /* A buffer call with Size 0 is refused: an empty text needs no second call. */
  if (size > 0 && vk_variant_get_string(v, text, &size, 0) != VK_S_OK) {
    free(text);
    return NULL;
  }
  return text;
}

/* ---- Checks -------------------------------------------------------------- */

int vk_failures = 0;

/* Each failed check increments vk_failures and prints file, line and the check's source text;
   passing checks print nothing. */
void vk_check(int ok, const char* what, const char* file, int line) {
  if (ok) return;
  ++vk_failures;
  fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
}

/* Both values are printed in decimal and in hex, since status codes such as VK_E_FAIL read better
   in hex; int64 holds every 32-bit status and count without loss. */
void vk_check_int(int64_t actual, int64_t expected, const char* what, const char* file, int line) {
  if (actual == expected) return;
  ++vk_failures;
  fprintf(stderr, "%s:%d: %s is %lld (0x%llx), expected %lld (0x%llx)\n", file, line, what, (long long)actual,
          (unsigned long long)actual, (long long)expected, (unsigned long long)expected);
}

void vk_check_text(const char* actual, const char* expected, const char* what, const char* file, int line) {
  /* A null actual text, for instance from a failed vk_variant_text, counts as a failure and prints
     as (null). */
  if (actual && strcmp(actual, expected) == 0) return;
  ++vk_failures;
  fprintf(stderr, "%s:%d: %s is \"%s\", expected \"%s\"\n", file, line, what, actual ? actual : "(null)", expected);
}
