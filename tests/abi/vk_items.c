/*
 * Shared database steps run against a set and an open database object. vk_items_insert writes
 * three rows into items through one prepared statement, and vk_items_read reads them back through
 * navigation, live field values, the record and field interfaces, and pumping into a packed
 * struct. Every expected value in the read checks is derived from those three rows, so the insert
 * must run first on a table that holds nothing else. The dialect record supplies what the checks
 * take from outside: the reported spelling of the name field, a fragment of the missing-table
 * error and a statement that should succeed. vk_items_statement_error checks that a failed
 * statement leaves its out value alone and that the query can run again.
 */
#include "vk_items.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vk_session.h"
#include "vk_steps.h"

/* The name's raw bytes travel unchanged: the same macro is inserted and then compared byte for
   byte with what the reads return. */
#define CYRILLIC_NAME "\xEE\xE4\xE8\xED" /* a name in Windows-1251 */

/* ---- Inserts with parameters ------------------------------------------- */

void vk_items_insert(void* set, void* db) {
  void* q = NULL;
  /* All placeholders but note are set by name below, and note by position, so this text fixes both
     the names and the order. */
  VK_CHECK_INT(vk_db_prepare_query(db, "insert into items values (:id, :name, :amount, :note, :stamp)", &q),
               VK_S_OK);
  if (!q) return;
  struct {
    int32_t id;
    const char* name;
    double amount;
    int has_amount;
    const char* note;
    double stamp;
  } rows[] = {{1, CYRILLIC_NAME, 1.5, 1, "first note", 45293.25},
              {2, "two", 2.5, 1, NULL, 45294.0},
              {3, "three", 0, 0, "third", 45295.5}};
  /* One value object is reused for every parameter and row; the test relies on each set_param
     taking the value's content at the time of the call, since the next set_value overwrites it. */
  void* value = NULL;
  VK_CHECK_INT(vk_query_create_variant(q, &value), VK_S_OK);
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    VK_CHECK_INT(vk_variant_set_value(value, &rows[i].id, 2, 4, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "id", value), VK_S_OK);
    VK_CHECK_INT(vk_variant_set_value(value, rows[i].name, 10, (int32_t)strlen(rows[i].name), 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "name", value), VK_S_OK);
    /* A size of 0 marks the amount null: the third row has has_amount 0, and the reads expect its
       amount to be null. */
    VK_CHECK_INT(vk_variant_set_value(value, &rows[i].amount, 6, rows[i].has_amount ? 8 : 0, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "amount", value), VK_S_OK);
    /* A null note is sent as an empty text; the reads expect the second row's note, field 3, to
       read as null. */
    const char* note = rows[i].note ? rows[i].note : "";
    VK_CHECK_INT(vk_variant_set_value(value, note, 10, (int32_t)strlen(note), 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param(q, 3, value), VK_S_OK); /* the fourth parameter by position */
    /* The stamp is a double under type 16, read back later as 45293.25, 45294.0 and 45295.5. */
    VK_CHECK_INT(vk_variant_set_value(value, &rows[i].stamp, 16, 8, 0), VK_S_OK);
    VK_CHECK_INT(vk_query_set_param_by_name(q, "stamp", value), VK_S_OK);
    /* run answers VK_TRUE on success; anything else is reported with the last error text and
       counted by hand, since no check macro wraps this call. */
    if (vk_query_run(q) != VK_TRUE) {
      char* text = vk_step_last_error(set, q);
      fprintf(stderr, "insert %d failed: %s\n", rows[i].id, text ? text : "");
      free(text);
      ++vk_failures;
    }
  }
  vk_release(value);
  vk_release(q);
}

/* ---- Reading: navigation, field values, the record, pumping -------------- */

static void check_navigation(void* set, void* q) {
  /* The three-row result is active and scrollable, so LAST and PRIOR work. */
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_ACTIVE), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_IS_ACTIVE), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_UNI_DIRECTIONAL), VK_FALSE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_RECORD_COUNT), 3);
  /* Record numbers are 1-based: after LAST the number is 3, NEXT past it fails and PRIOR moves to
     2. */
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_REC_NO), 1);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_LAST), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_REC_NO), 3);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_NEXT), VK_FALSE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_PRIOR), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_REC_NO), 2);
  /* vk_query_move_to takes a 0-based index: 0 lands on record 1, and 3 is past the last of three
     rows. */
  VK_CHECK_INT(vk_query_move_to(q, 0), VK_TRUE);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_GET_REC_NO), 1);
  VK_CHECK_INT(vk_query_move_to(q, 3), VK_FALSE); /* past the end */
  /* The failed move leaves a non-empty last error. */
  char* text = vk_step_last_error(set, q);
  VK_CHECK(text && text[0] != '\0');
  free(text);
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_FIRST), VK_TRUE);
  VK_CHECK_INT(vk_query_reserved_arg(q, VK_QUERY_RESERVED15, 0), VK_E_NOTIMPL);
}

static void check_field_values(void* q) {
  void* id = NULL;
  void* name = NULL;
  void* amount = NULL;
  VK_CHECK_INT(vk_query_get_field_value(q, 0, &id), VK_S_OK);
  /* "NAME" in capitals finds the name column, so lookup by name ignores case. */
  VK_CHECK_INT(vk_query_get_field_value_by_name(q, "NAME", &name), VK_S_OK);
  VK_CHECK_INT(vk_query_get_field_value_by_name(q, "amount", &amount), VK_S_OK);
  if (!id || !name || !amount) return;
  static const char* const names[] = {CYRILLIC_NAME, "two", "three"};
  int32_t row = 0;
  /* The values were taken once above and are read again on each row while the cursor moves
     underneath them. */
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_FIRST), VK_TRUE);
  do {
    VK_CHECK_INT(vk_step_integer(id), row + 1); /* live views: taken once, read per row */
    char* text = vk_variant_text(name);
    VK_CHECK_TEXT(text, names[row]);
    free(text);
    double f = -1;
    /* 5 is neither VK_TRUE nor VK_FALSE, so an unwritten flag shows. */
    int32_t is_null = 5;
    VK_CHECK_INT(vk_query_is_field_null_by_name(q, "amount", &is_null), VK_S_OK);
    /* Only the third row has a null amount; the first two give 1.5 and 2.5. */
    VK_CHECK_INT(is_null, row == 2 ? VK_TRUE : VK_FALSE);
    VK_CHECK_INT(vk_variant_is_null(amount), row == 2 ? VK_TRUE : VK_FALSE);
    if (row < 2) {
      VK_CHECK_INT(vk_variant_get_float(amount, &f), VK_S_OK);
      VK_CHECK(f == 1.5 + row);
    }
    /* Field 3 is the note; only the second row was inserted with an empty note, which reads as
       null. */
    VK_CHECK_INT(vk_query_is_field_null(q, 3), row == 1 ? VK_TRUE : VK_FALSE);
    ++row;
  } while (vk_query_call(q, VK_QUERY_NEXT) == VK_TRUE);
  VK_CHECK_INT(row, 3);

  /* Pre-set to a non-null address so the check proves that a failed lookup clears the out pointer. */
  void* none = (void*)&row;
  VK_CHECK_INT(vk_query_get_field_value_by_name(q, "missing", &none), VK_E_FAIL);
  VK_CHECK(none == NULL);
  vk_release(amount);
  vk_release(name);
  vk_release(id);
}

static void check_record(void* q, const vk_items_dialect* d) {
  void* record = NULL;
  VK_CHECK_INT(vk_query_get_record(q, &record), VK_S_OK);
  if (!record) return;
  /* Five columns with valid indexes 0 to 4: "Note" in any case is 3, index 4 has a name and 5 is
     refused. */
  VK_CHECK_INT(vk_record_get_field_count(record), 5);
  int32_t index = -7;
  VK_CHECK_INT(vk_record_get_field_index(record, "Note", &index), VK_S_OK);
  VK_CHECK_INT(index, 3);
  int32_t found = 5;
  VK_CHECK_INT(vk_record_field_exists(record, "nothing", &found), VK_S_OK);
  VK_CHECK_INT(found, VK_FALSE);
  VK_CHECK_INT(vk_record_get_field_name(record, 4), VK_S_OK);
  VK_CHECK_INT(vk_record_get_field_name(record, 5), VK_E_FAIL);

  void* field = NULL;
  VK_CHECK_INT(vk_record_get_field(record, 1, &field), VK_S_OK);
  if (field) {
    /* Field 1 is name: size 20, type 10 (the text code used for inserts) and not null on the
       current row. */
    VK_CHECK_INT(vk_field_call(field, VK_FIELD_GET_SIZE), 20);
    VK_CHECK_INT(vk_field_call(field, VK_FIELD_GET_DATA_TYPE), 10);
    VK_CHECK_INT(vk_field_call(field, VK_FIELD_IS_NULL), VK_FALSE);
    VK_CHECK_INT(vk_field_call(field, VK_FIELD_RESERVED_FLAG5), VK_TRUE);
    void* text = NULL;
    VK_CHECK_INT(vk_field_get_name(field, &text), VK_S_OK);
    if (text) {
      char* name = vk_variant_text(text);
      /* The reported field name is compared with the dialect's spelling. */
      VK_CHECK_TEXT(name, d->name_field);
      free(name);
      vk_release(text);
    }
    void* value = NULL;
    VK_CHECK_INT(vk_field_get_value(field, &value), VK_S_OK);
    void* same = NULL;
    VK_CHECK_INT(vk_query_interface(field, &VK_IID_IVARIANT, &same), VK_S_OK);
    /* Asking the field for IVariant yields the same pointer get_value returned, so the field is
       its own value; both references are released. */
    VK_CHECK(value != NULL && value == same);
    if (same) vk_release(same);
    if (value) vk_release(value);
    vk_release(field);
  }
  VK_CHECK_INT(vk_record_get_field(record, 5, &field), VK_E_FAIL);
  vk_release(record);
}

#pragma pack(push, 1)
/* Packed so that offsetof gives each slot with no padding; each value is followed by one presence
   byte, which the checks below expect to be 1 for a present value and 0 for null. */
typedef struct {
  int32_t id; uint8_t id_present;
  double amount; uint8_t amount_present;
  double stamp; uint8_t stamp_present;
  int32_t name_length; uint8_t name_present;
  int32_t note_length; uint8_t note_present;
} item_record;
#pragma pack(pop)

static void check_pumping(void* q) {
  void* source = NULL;
  VK_CHECK_INT(vk_query_get_record_source(q, &source), VK_S_OK);
  if (!source) return;
  /* Arguments are field index, offset in the record, slot width and a mode; the text fields name
     (1) and note (3) use mode 1, which stores their length in the slot and leaves the bytes for
     vk_source_get_pump_data. */
  VK_CHECK_INT(vk_source_add_pump_field(source, 0, offsetof(item_record, id), 4, 0), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 2, offsetof(item_record, amount), 8, 0), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 4, offsetof(item_record, stamp), 8, 0), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 1, offsetof(item_record, name_length), 4, 1), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 3, offsetof(item_record, note_length), 4, 1), VK_TRUE);
  VK_CHECK_INT(vk_source_add_pump_field(source, 0, 0, 2, 0), VK_FALSE); /* slot too narrow */

  static const char* const names[] = {CYRILLIC_NAME, "two", "three"};
  static const char* const notes[] = {"first note", NULL, "third"};
  static const double stamps[] = {45293.25, 45294.0, 45295.5};
  int32_t row = 0;
  VK_CHECK_INT(vk_query_call(q, VK_QUERY_FIRST), VK_TRUE);
  do {
    item_record r;
    /* Zeroing first makes an unwritten presence byte read as 0. */
    memset(&r, 0, sizeof r);
    VK_CHECK_INT(vk_source_pump_record(source, &r), VK_S_OK);
    VK_CHECK_INT(r.id, row + 1);
    VK_CHECK_INT(r.id_present, 1);
    VK_CHECK_INT(r.amount_present, row == 2 ? 0 : 1);
    if (row < 2) VK_CHECK(r.amount == 1.5 + row);
    VK_CHECK(r.stamp == stamps[row]);
    /* The zeroed bytes end the text, since get_pump_data is asked for exactly the length in the
       record; 32 bytes hold the longest text, "first note". */
    char bytes[32] = {0};
    VK_CHECK_INT(r.name_length, (int32_t)strlen(names[row]));
    VK_CHECK_INT(vk_source_get_pump_data(source, bytes, 1, r.name_length), VK_S_OK);
    VK_CHECK_TEXT(bytes, names[row]);
    VK_CHECK_INT(r.note_present, notes[row] ? 1 : 0);
    if (notes[row]) {
      memset(bytes, 0, sizeof bytes);
      VK_CHECK_INT(r.note_length, (int32_t)strlen(notes[row]));
      VK_CHECK_INT(vk_source_get_pump_data(source, bytes, 3, r.note_length), VK_S_OK);
      VK_CHECK_TEXT(bytes, notes[row]);
    }
    ++row;
  } while (vk_query_call(q, VK_QUERY_NEXT) == VK_TRUE);
  VK_CHECK_INT(row, 3);
  char byte;
  VK_CHECK_INT(vk_source_get_pump_data(source, &byte, 0, 1), VK_E_FAIL); /* a direct field */
  vk_release(source);
}

/* Each check moves the cursor itself, starting with FIRST, so the checks share one open query
   without depending on where the previous one left it. */
void vk_items_read(void* set, void* db, const vk_items_dialect* d) {
  void* q = NULL;
  VK_CHECK_INT(vk_db_exec_query(db, "select id, name, amount, note, stamp from items order by id", &q), VK_S_OK);
  if (!q) return;
  check_navigation(set, q);
  check_field_values(q);
  check_record(q, d);
  check_pumping(q);
  vk_release(q);
}

void vk_items_statement_error(void* set, void* db, const vk_items_dialect* d) {
  void* q = NULL;
  VK_CHECK_INT(vk_db_create_query(db, &q), VK_S_OK);
  if (!q) return;
  int32_t done = 5;
  /* 5 is a sentinel: a failed run must leave done untouched. */
  VK_CHECK_INT(vk_query_run_sql(q, "select * from no_such_table", &done), VK_E_FAIL);
  VK_CHECK_INT(done, 5);
  char* text = vk_step_last_error(set, q);
  /* The error text must contain the dialect's fragment naming the missing table. */
  VK_CHECK(text && strstr(text, d->missing_table) != NULL);
  free(text);
  /* The same query object runs a valid statement after the failure, and done is then VK_TRUE. */
  VK_CHECK_INT(vk_query_run_sql(q, d->select_seven, &done), VK_S_OK);
  VK_CHECK_INT(done, VK_TRUE);
  vk_release(q);
}
