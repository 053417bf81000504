/*
 * Wraps the slot calls into single steps that check each status with VK_CHECK_INT and hand back
 * plain values or malloc'ed text. A failed check only counts, so each step runs on to its end and
 * returns a placeholder instead.
 */
#include "vk_steps.h"

#include <stdio.h>
#include <stdlib.h>

#include "vk_host.h"
#include "vk_session.h"

void* vk_step_factory(void* set, const char* params) { return vk_step_factory_ident(set, params, NULL); }

void* vk_step_factory_ident(void* set, const char* params, char** ident) {
  void* factory = NULL;
  void* info = NULL;
  vk_status status = vk_set_create_factory(set, params, &factory, &info);
  if (status != VK_S_OK) {
    char* text = info ? vk_variant_text(info) : NULL;
    fprintf(stderr, "CreateFactory failed: %s\n", text ? text : "(no text)");
    free(text);
  }
  VK_CHECK_INT(status, VK_S_OK);
  /* When ident is given it is always written, NULL on failure or when no info came back; info is
     released either way. */
  if (ident) *ident = status == VK_S_OK && info ? vk_variant_text(info) : NULL;
  if (info) vk_release(info);
  return factory;
}

void* vk_step_value(void* set) {
  void* v = NULL;
  VK_CHECK_INT(vk_set_create_variant(set, &v), VK_S_OK);
  return v;
}

int32_t vk_step_integer(void* value) {
  int32_t i = -999;
  VK_CHECK_INT(vk_variant_get_integer(value, &i), VK_S_OK);
  return i;
}

void vk_step_exec(void* db, const char* sql) {
  void* q = NULL;
  vk_status status = vk_db_exec_query(db, sql, &q);
  /* The statement is printed before the check, so a counted failure can be traced to its text. */
  if (status != VK_S_OK) fprintf(stderr, "statement failed: %s\n", sql);
  VK_CHECK_INT(status, VK_S_OK);
  if (q) vk_release(q);
}

char* vk_step_last_error(void* set, void* query) {
  void* v = vk_step_value(set);
  VK_CHECK_INT(vk_query_get_last_error(query, &v), VK_S_OK);
  char* text = vk_variant_text(v);
  vk_release(v);
  return text;
}

int32_t vk_step_exists(void* db, int32_t kind, const char* name) {
  int32_t answer = 5;
  VK_CHECK_INT(vk_db_object_exists(db, kind, name, &answer), VK_S_OK);
  return answer;
}

int32_t vk_step_key(void* db, const char* name, int32_t delta) {
  void* v = NULL;
  VK_CHECK_INT(vk_db_generate_key(db, name, delta, &v), VK_S_OK);
  if (!v) return -999;
  /* A wrong type is only counted, so the integer read still runs. */
  VK_CHECK_INT(vk_variant_get_data_type(v), 2);
  int32_t k = vk_step_integer(v);
  vk_release(v);
  return k;
}

char* vk_step_text(vk_status status, void* text) {
  VK_CHECK_INT(status, VK_S_OK);
  /* On a failed status this returns NULL without releasing text. */
  if (status != VK_S_OK || !text) return NULL;
  char* result = vk_variant_text(text);
  vk_release(text);
  return result;
}
