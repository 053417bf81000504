/* Logged statements reach a host's log window, by slot number from plain C:
 * the host hands the set its callback record through ISQLWindowLogger and
 * hears every record of a logging factory (message 0x0403, the statement
 * text, the record's flags) on the thread that ran the statement, until it
 * names no window.
 * Usage: abi_log_window_host <path of libvelkor.so>; the server comes from
 * VELKOR_PG_* (scripts/pg start). */
#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "vk_host.h"
#include "vk_session.h"
#include "vk_steps.h"

#define MAX_HEARD 16

typedef struct {
  uint32_t msg;
  int32_t flags;
  char text[256];
  int on_caller_thread;
} heard_message;

static heard_message g_heard[MAX_HEARD];
static int g_count;
static pthread_t g_caller;

static void hear(void* ctx, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  (void)ctx;
  if (g_count == MAX_HEARD) return;
  heard_message* h = &g_heard[g_count++];
  h->msg = msg;
  h->flags = (int32_t)lparam;
  snprintf(h->text, sizeof h->text, "%s", wparam ? (const char*)wparam : "");
  h->on_caller_thread = pthread_equal(pthread_self(), g_caller);
}

/* Runs a statement; checks the status and that the window heard exactly
 * the expected records (flags, and the text each ends with). */
static void run(void* db, const char* sql, vk_status status, int n, const int32_t* flags, const char* const* tails) {
  g_count = 0;
  void* q = NULL;
  VK_CHECK_INT(vk_db_exec_query(db, sql, &q), status);
  if (q) vk_release(q);
  VK_CHECK_INT(g_count, n);
  for (int i = 0; i < n && i < g_count; ++i) {
    VK_CHECK_INT(g_heard[i].msg, 0x0403);
    VK_CHECK_INT(g_heard[i].flags, flags[i]);
    VK_CHECK(g_heard[i].on_caller_thread);
    const size_t length = strlen(g_heard[i].text), tail = strlen(tails[i]);
    const int ends = length >= tail && strcmp(g_heard[i].text + length - tail, tails[i]) == 0;
    if (!ends) fprintf(stderr, "heard \"%s\", not ending in \"%s\"\n", g_heard[i].text, tails[i]);
    VK_CHECK(ends);
  }
}

static void remove_folder(const char* path) {
  DIR* d = opendir(path);
  if (!d) return;
  char file[512];
  for (struct dirent* e; (e = readdir(d)) != NULL;) {
    if (e->d_name[0] == '.') continue;
    snprintf(file, sizeof file, "%s/%s", path, e->d_name);
    unlink(file);
  }
  closedir(d);
  rmdir(path);
}

static void run_session(void* set, void* logger, const char* folder) {
  char extra[512];
  snprintf(extra, sizeof extra, "ACCESSORIAL=YES\r\nSQLLOG=full\r\nSQLLogDir=%s\r\nALIAS NAME=abi\r\n", folder);
  void* factory = vk_make_pg_factory(set, extra);
  if (!factory) return;
  void* db = NULL;
  VK_CHECK_INT(vk_factory_create_session(factory, &db, 7), VK_S_OK);
  if (db) {
    const int32_t opened[] = {2};
    const char* const select[] = {"select 42 as n"};
    run(db, "select 42 as n", VK_S_OK, 1, opened, select);
    const int32_t executed[] = {1};
    const char* const create[] = {"create temporary table abi_log_window (n int)"};
    run(db, create[0], VK_S_OK, 1, executed, create);
    const int32_t failed[] = {2, -1, -1};
    const char* const missing[] = {"select * from abi_no_such_table", "\r\nselect * from abi_no_such_table",
                                   "does not exist [SQLSTATE 42P01]"};
    run(db, missing[0], VK_E_FAIL, 3, failed, missing);

    VK_CHECK_INT(vk_logger_set_log_window(logger, 0), VK_S_OK);
    run(db, "select 1 as n", VK_S_OK, 0, NULL, NULL);
    vk_release(db);
  }
  VK_CHECK_INT(vk_factory_close(factory), VK_S_OK);
  vk_release(factory);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <libvelkor.so>\n", argv[0]);
    return 2;
  }
  char folder[] = "/tmp/velkor-abi-log-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  g_caller = pthread_self();
  vk_module module;
  if (vk_load(&module, argv[1]) != 0) return 1;
  void* set = NULL;
  VK_CHECK_INT(module.get_database_sql_set(&set), VK_S_OK);
  if (set) {
    void* logger = NULL;
    VK_CHECK_INT(vk_query_interface(set, &VK_IID_ISQLWINDOWLOGGER, &logger), VK_S_OK);
    static vk_log_window window = {hear, NULL};
    if (logger) {
      VK_CHECK_INT(vk_logger_set_log_window(logger, (uintptr_t)&window), VK_S_OK);
      run_session(set, logger, folder);
      vk_release(logger);
    }
    VK_CHECK_INT(vk_set_close_all(set), VK_S_OK);
    vk_release(set);
  }
  VK_CHECK_INT(vk_unload(&module), 0);
  remove_folder(folder);
  if (vk_failures) fprintf(stderr, "%d check(s) failed\n", vk_failures);
  return vk_failures ? 1 : 0;
}
