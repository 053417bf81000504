/* The database set and a free value, called by slot number from plain C.
 * Usage: abi_set_host <path of libvelkor.so> */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vk_host.h"

/* The export hands out one shared set: a null out pointer is answered with VK_S_FALSE, and the
   sentinel in first shows whether the call really writes it. With the two calls held, vk_add_ref
   gives 4 and the release 3; the two releases at the end drop the calls' references, leaving only
   the module's own. */
static void check_export(vk_module* module) {
  VK_CHECK_INT(module->get_database_sql_set(NULL), VK_S_FALSE);
  void* first = (void*)0x5A5A;
  void* second = NULL;
  VK_CHECK_INT(module->get_database_sql_set(&first), VK_S_OK);
  VK_CHECK_INT(module->get_database_sql_set(&second), VK_S_OK);
  VK_CHECK(first != NULL && first == second);
  /* The module holds one reference, each call one more. */
  VK_CHECK_INT(vk_add_ref(first), 4);
  VK_CHECK_INT(vk_release(first), 3);
  vk_release(second);
  vk_release(first);
}

static void check_fixed_operations(void* set) {
  /* Each operation is called with exactly its own argument count, so a slot that moved in the
     table shows up as an unexpected status instead of these fixed answers. */
  VK_CHECK_INT(vk_set_get_stamp(set), 0x049AC182);
  VK_CHECK_INT(vk_set_reserved_op2(set, 1, 2), VK_E_FAIL);
  VK_CHECK_INT(vk_set_reserved_op4(set, 1, 2, 3, 4), VK_E_NOTIMPL);
  VK_CHECK_INT(vk_set_reserved_op5(set, 1, 2, 3, 4), VK_E_FAIL);
  VK_CHECK_INT(vk_set_reserved_op6(set, 1, 2, 3), VK_E_FAIL);
  VK_CHECK_INT(vk_set_reserved_op7(set, 1, 2, 3, 4, 5), VK_E_FAIL);
  VK_CHECK_INT(vk_set_reserved_op8(set, 1, 2, 3, 4), VK_E_FAIL);
  VK_CHECK_INT(vk_set_reserved_op10(set, 1, 2), VK_E_NOTIMPL);
  VK_CHECK_INT(vk_set_reserved_op11(set, 1), VK_E_FAIL);
}

static void check_status_and_counters(void* set) {
  void* text = NULL;
  /* A fresh set reports all-zero counts in its status text, which comes back as a value with data
     type 10, the code the text values in this file also use. */
  VK_CHECK_INT(vk_set_get_status_text(set, 0, 0, &text), VK_S_OK);
  if (text) {
    char* status = vk_variant_text(text);
    VK_CHECK_TEXT(status, "SqlDb: 0, Conns: 0, Query: 0");
    VK_CHECK_INT(vk_variant_get_data_type(text), 10);
    free(status);
    vk_release(text);
  }
  /* Kind 1 is refused, and the sentinel proves that a refused call leaves the out pointer as it
     was. */
  void* untouched = (void*)0x5A5A;
  text = untouched;
  VK_CHECK_INT(vk_set_get_status_text(set, 1, 0, &text), VK_E_FAIL);
  VK_CHECK(text == untouched);

  /* -7 in each place shows which counter the call failed to write; the second call shows that null
     pointers are accepted. */
  int32_t counters[3] = {-7, -7, -7};
  VK_CHECK_INT(vk_set_get_counters(set, &counters[0], &counters[1], &counters[2]), VK_S_OK);
  VK_CHECK_INT(counters[0], 0);
  VK_CHECK_INT(counters[1], 0);
  VK_CHECK_INT(counters[2], 0);
  VK_CHECK_INT(vk_set_get_counters(set, NULL, NULL, NULL), VK_S_OK);
}

static void check_log_window(void* set) {
  void* logger = NULL;
  /* The logger is a separate interface pointer on the same object: it differs from set, yet asking
     it for IUnknown yields set itself. */
  VK_CHECK_INT(vk_query_interface(set, &VK_IID_ISQLWINDOWLOGGER, &logger), VK_S_OK);
  if (!logger) return;
  VK_CHECK(logger != set);
  vk_log_window window = {NULL, NULL};
  /* The handle is the address of a host-owned vk_log_window; the second call passes 0, so the last
     handle given is not this stack record, which dies when the function returns. */
  VK_CHECK_INT(vk_logger_set_log_window(logger, (uintptr_t)&window), VK_S_OK);
  VK_CHECK_INT(vk_logger_set_log_window(logger, 0), VK_S_OK);

  void* identity = NULL;
  VK_CHECK_INT(vk_query_interface(logger, &VK_IID_IUNKNOWN, &identity), VK_S_OK);
  VK_CHECK(identity == set);
  if (identity) vk_release(identity);
  /* Pre-set to a non-null value so the check below proves that VK_E_NOINTERFACE also clears the
     out pointer. */
  void* none = set;
  VK_CHECK_INT(vk_query_interface(set, &VK_IID_ISQLDATABASEFACTORY, &none), VK_E_NOINTERFACE);
  VK_CHECK(none == NULL);
  vk_release(logger);
}

static void check_create_factory_failures(void* set) {
  /* Null, empty and two-line parameter texts are all refused, and both out pointers, pre-set to a
     sentinel, must come back null. */
  static const char* const refused[] = {NULL, "", "Provider=Oracle\r\nServer=db1", "Server=db1\r\nDataBase=x"};
  for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
    void* factory = (void*)0x5A5A;
    void* info = (void*)0x5A5A;
    VK_CHECK_INT(vk_set_create_factory(set, refused[i], &factory, &info), VK_E_FAIL);
    VK_CHECK(factory == NULL);
    VK_CHECK(info == NULL);
  }
  /* Closing everything on a set with nothing open still succeeds. */
  VK_CHECK_INT(vk_set_close_all(set), VK_S_OK);
}

/* A free value by slot: every getter reads the stored number through its
 * own slot and width, so a shifted slot or a wrong width shows. */
static void check_value_numbers(void* v) {
  const int32_t minus_five = -5;
  /* Type 2 paired with a 4-byte int32; the value is then read back as text and through every
     numeric getter. */
  VK_CHECK_INT(vk_variant_set_value(v, &minus_five, 2, 4, 0), VK_S_OK);
  VK_CHECK_INT(vk_variant_get_data_type(v), 2);
  VK_CHECK_INT(vk_variant_is_null(v), VK_FALSE);
  char* text = vk_variant_text(v);
  VK_CHECK_TEXT(text, "-5");
  free(text);

  int32_t i32[2] = {0, 0x77}; /* a 64-bit write would reach the guard */
  int32_t boolean = 0;
  double f = 0, d = 0, t = 0, dt = 0;
  VK_CHECK_INT(vk_variant_get_integer(v, &i32[0]), VK_S_OK);
  VK_CHECK_INT(i32[0], -5);
  VK_CHECK_INT(i32[1], 0x77);
  /* -5 reads as VK_TRUE, which is -1, not 1. */
  VK_CHECK_INT(vk_variant_get_boolean(v, &boolean), VK_S_OK);
  VK_CHECK_INT(boolean, VK_TRUE);
  /* All four double getters yield -5.0 for the integer -5. */
  VK_CHECK_INT(vk_variant_get_float(v, &f), VK_S_OK);
  VK_CHECK_INT(vk_variant_get_date(v, &d), VK_S_OK);
  VK_CHECK_INT(vk_variant_get_time(v, &t), VK_S_OK);
  VK_CHECK_INT(vk_variant_get_date_time(v, &dt), VK_S_OK);
  VK_CHECK(f == -5.0 && d == -5.0 && t == -5.0 && dt == -5.0);

  /* 2^40 + 3 needs all 64 bits: a 32-bit slot would lose the high word. */
  const int64_t big = ((int64_t)1 << 40) + 3;
  VK_CHECK_INT(vk_variant_set_value(v, &big, 4, 8, 0), VK_S_OK);
  int64_t guard[2] = {0, 0x77};
  VK_CHECK_INT(vk_variant_get_int64(v, &guard[0]), VK_S_OK);
  VK_CHECK_INT(guard[0], big);
  VK_CHECK_INT(guard[1], 0x77);

  const double half = 2.5;
  VK_CHECK_INT(vk_variant_set_value(v, &half, 6, 8, 0), VK_S_OK);
  text = vk_variant_text(v);
  /* The text uses a comma as decimal separator: 2.5 becomes "2,5". */
  VK_CHECK_TEXT(text, "2,5");
  free(text);
  VK_CHECK_INT(vk_variant_get_float(v, &f), VK_S_OK);
  VK_CHECK(f == 2.5);
  /* The test expects a size of 3 under the 4-byte type 2 to be refused. */
  VK_CHECK_INT(vk_variant_set_value(v, &half, 2, 3, 0), VK_E_FAIL);
}

static void check_value_texts_and_blobs(void* v) {
  /* Five bytes with an embedded NUL are stored as text, but the reported string length is 2:
     reading stops at the NUL. */
  VK_CHECK_INT(vk_variant_set_value(v, "ab\0xy", 10, 5, 0), VK_S_OK);
  char buffer[8] = "#######";
  int32_t size = 0;
  VK_CHECK_INT(vk_variant_get_string(v, NULL, &size, 0), VK_S_OK);
  VK_CHECK_INT(size, 2);
  /* A buffer of 1 is too small: the answer is VK_S_FALSE with size set to the 2 bytes needed, and
     nothing is written. */
  size = 1;
  VK_CHECK_INT(vk_variant_get_string(v, buffer, &size, 0), VK_S_FALSE);
  VK_CHECK_INT(size, 2);
  VK_CHECK(buffer[0] == '#');
  size = 7;
  /* With room for 7, get_text writes "ab" and a terminator and leaves the rest of the buffer as it
     was. */
  VK_CHECK_INT(vk_variant_get_text(v, buffer, &size, 0), VK_S_OK);
  VK_CHECK(memcmp(buffer, "ab\0####", 8) == 0);

  /* A text value has no blob, so the blob length query fails. */
  VK_CHECK_INT(vk_variant_get_blob(v, NULL, &size), VK_E_FAIL);
  /* Bytes 0 and 0xFF at either end show the blob is copied byte for byte rather than as text. */
  const unsigned char blob[6] = {0, 1, 2, 0xFD, 0xFE, 0xFF};
  VK_CHECK_INT(vk_variant_set_value(v, blob, 12, 6, 0), VK_S_OK);
  VK_CHECK_INT(vk_variant_get_blob(v, NULL, &size), VK_S_OK);
  VK_CHECK_INT(size, 6);
  unsigned char read[6] = {0};
  VK_CHECK_INT(vk_variant_get_blob(v, read, &size), VK_S_OK);
  VK_CHECK(memcmp(read, blob, 6) == 0);

  /* Clearing marks the value null but reports type 2, not the 0 of a fresh value, although the
     last type set was 12. */
  vk_variant_clear(v);
  VK_CHECK_INT(vk_variant_is_null(v), VK_TRUE);
  VK_CHECK_INT(vk_variant_get_data_type(v), 2);
  /* The code is 16 bits wide and comes back sign-extended. */
  VK_CHECK_INT(vk_variant_set_data_type(v, (int16_t)-3), VK_TRUE);
  VK_CHECK_INT(vk_variant_get_data_type(v), -3);
}

static void check_value_reserved(void* v) {
  /* Each reserved slot answers a fixed result, which keeps the table checked slot by slot up to
     its last slot, 28. */
  VK_CHECK_INT(vk_variant_reserved1(v, 1, 2), VK_E_NOTIMPL);
  VK_CHECK_INT(vk_variant_reserved2(v, 1), VK_TRUE);
  VK_CHECK_INT(vk_variant_reserved3(v), VK_TRUE);
  VK_CHECK_INT(vk_variant_reserved4(v, 1), VK_E_NOTIMPL);
  VK_CHECK_INT(vk_variant_reserved5(v, 1), VK_E_NOTIMPL);
  for (int slot = VK_VARIANT_RESERVED6; slot <= VK_VARIANT_RESERVED11; ++slot) {
    VK_CHECK_INT(vk_variant_reserved_ref(v, slot, v, 1), VK_E_NOTIMPL);
  }
  void* same = NULL;
  /* Asking a value for IVariant returns the same pointer with an extra reference, released at
     once. */
  VK_CHECK_INT(vk_query_interface(v, &VK_IID_IVARIANT, &same), VK_S_OK);
  VK_CHECK(same == v);
  if (same) vk_release(same);
}

static void check_value(void* set) {
  void* v = NULL;
  VK_CHECK_INT(vk_set_create_variant(set, &v), VK_S_OK);
  if (!v) return;
  VK_CHECK_INT(vk_variant_is_null(v), VK_TRUE);
  VK_CHECK_INT(vk_variant_get_data_type(v), 0);
  check_value_numbers(v);
  check_value_texts_and_blobs(v);
  check_value_reserved(v);
  /* The set's create call gives the value one reference; the last release drops it to 0, after
     which v must not be used. */
  VK_CHECK_INT(vk_add_ref(v), 2);
  VK_CHECK_INT(vk_release(v), 1);
  VK_CHECK_INT(vk_release(v), 0);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <libvelkor.so>\n", argv[0]);
    return 2;
  }
  vk_module module;
  if (vk_load(&module, argv[1]) != 0) return 1;
  /* check_export leaves the count at the module's own reference, so the set taken here starts from
     a known state. */
  check_export(&module);

  void* set = NULL;
  VK_CHECK_INT(module.get_database_sql_set(&set), VK_S_OK);
  if (set) {
    check_fixed_operations(set);
    check_status_and_counters(set);
    check_log_window(set);
    check_create_factory_failures(set);
    check_value(set);
    /* The set is released before vk_unload, since its table points into the library that dlclose
       may unmap. */
    vk_release(set);
  }
  VK_CHECK_INT(vk_unload(&module), 0);
  if (vk_failures) fprintf(stderr, "%d check(s) failed\n", vk_failures);
  return vk_failures ? 1 : 0;
}
