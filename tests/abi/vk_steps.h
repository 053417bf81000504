/* Checked steps that the session hosts share: each calls by slot and counts
 * a failed check (vk_failures) instead of stopping. */
#ifndef VK_STEPS_H
#define VK_STEPS_H

#include <stdint.h>

#include "vk_host.h"

/* A factory from the parameter text; NULL (and the set's message on
 * stderr) when CreateFactory fails. */
void* vk_step_factory(void* set, const char* params);
/* The same, and the factory's identifier text in *ident (malloc'ed; NULL
 * when CreateFactory fails). */
void* vk_step_factory_ident(void* set, const char* params, char** ident);
/* A new free value of the set. */
void* vk_step_value(void* set);
int32_t vk_step_integer(void* value);
/* Runs a statement through the session's ExecQuery. */
void vk_step_exec(void* db, const char* sql);
/* The query's pending error text, taken; malloc'ed. */
char* vk_step_last_error(void* set, void* query);
/* ObjectExists' answer for kind and name. */
int32_t vk_step_exists(void* db, int32_t kind, const char* name);
/* The key GenerateKey draws; -999 when it draws none. */
int32_t vk_step_key(void* db, const char* name, int32_t delta);
/* A text answer of the session (GetFieldTypeSQL, GetObjectList, ...) and
 * the value released; malloc'ed, NULL when the call fails. */
char* vk_step_text(vk_status status, void* text);

#endif
