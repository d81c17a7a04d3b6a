/* Linked into a test program, this dlopen stands in front of the C library's and refuses libsecret,
 * as on a machine where it is not installed; every other library opens as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

void* dlopen(const char* file, int mode) {
  if (file != NULL && strstr(file, "libsecret") != NULL) return NULL;
  void* (*real)(const char*, int) = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  return real(file, mode);
}
