/* The rows every session host writes and reads back: a table "items" (id
 * integer key, name varchar(20), amount double, note text or memo, stamp
 * timestamp) that the host has made, three rows inserted through
 * parameters and read by navigation, field values, the record and pumping,
 * and a failing statement's message. */
#ifndef VK_ITEMS_H
#define VK_ITEMS_H

/* What differs between servers. */
typedef struct {
  const char* name_field;     /* the column "name" as the server names it */
  const char* missing_table;  /* "no_such_table" as the server's message writes it */
  const char* select_seven;   /* a statement that selects 7 in one row */
} vk_items_dialect;

void vk_items_insert(void* set, void* db);
void vk_items_read(void* set, void* db, const vk_items_dialect* dialect);
void vk_items_statement_error(void* set, void* db, const vk_items_dialect* dialect);

#endif
