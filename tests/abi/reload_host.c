/* Loads, uses and unloads the library repeatedly: while loaded the module
 * runs exactly one thread of its own (the sweep thread); once unloaded it
 * leaves no thread and no mapping behind (and, under a leak checker, no
 * memory).
 * Usage: abi_reload_host <path of libvelkor.so> */
#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "vk_host.h"

enum { kRounds = 20 };

static int thread_count(void) {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return -1;
  int count = 0;
  for (struct dirent* entry; (entry = readdir(tasks)) != NULL;) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

/* Some runtimes (thread sanitizer) start a helper thread with the first
 * thread a program creates; one short thread lets that happen before the
 * baseline is counted. */
static void* idle(void* arg) { return arg; }
static void start_runtime_helpers(void) {
  pthread_t thread;
  if (pthread_create(&thread, NULL, idle, NULL) == 0) pthread_join(thread, NULL);
}

/* Whether a file whose path ends in name is mapped into the process. */
static int is_mapped(const char* name) {
  FILE* maps = fopen("/proc/self/maps", "r");
  if (!maps) return -1;
  char line[4096];
  int found = 0;
  const size_t length = strlen(name);
  while (!found && fgets(line, sizeof line, maps)) {
    line[strcspn(line, "\n")] = '\0';
    const size_t size = strlen(line);
    found = size >= length && strcmp(line + size - length, name) == 0;
  }
  fclose(maps);
  return found;
}

/* "/libvelkor.so" of "/some/dir/libvelkor.so". */
static const char* file_part(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash : path;
}

/* One round of use: the set, a value, a status text and a refused factory. */
static void use(vk_module* module) {
  void* set = NULL;
  VK_CHECK_INT(module->get_database_sql_set(&set), VK_S_OK);
  if (!set) return;
  void* value = NULL;
  VK_CHECK_INT(vk_set_create_variant(set, &value), VK_S_OK);
  if (value) {
    VK_CHECK_INT(vk_variant_set_value(value, "text", 10, 4, 0), VK_S_OK);
    vk_release(value);
  }
  void* text = NULL;
  VK_CHECK_INT(vk_set_get_status_text(set, 0, 0, &text), VK_S_OK);
  if (text) vk_release(text);
  void* factory = NULL;
  void* info = NULL;
  VK_CHECK_INT(vk_set_create_factory(set, "Provider=Oracle", &factory, &info), VK_E_FAIL);
  vk_release(set);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <libvelkor.so>\n", argv[0]);
    return 2;
  }
  const char* library = file_part(argv[1]);
  start_runtime_helpers();
  const int baseline = thread_count();
  VK_CHECK(baseline > 0);
  for (int round = 0; round < kRounds && !vk_failures; ++round) {
    vk_module module;
    if (vk_load(&module, argv[1]) != 0) return 1;
    VK_CHECK_INT(thread_count(), baseline + 1);
    use(&module);
    VK_CHECK_INT(vk_unload(&module), 0);
    VK_CHECK_INT(thread_count(), baseline);
    VK_CHECK_INT(is_mapped(library), 0);
  }
  if (vk_failures) fprintf(stderr, "%d check(s) failed\n", vk_failures);
  return vk_failures ? 1 : 0;
}
