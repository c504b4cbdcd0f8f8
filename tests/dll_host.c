/* A Windows host as one would be written against bmptrace.dll without its
 * import library: LoadLibrary, GetProcAddress by the plain name "BMPTrace",
 * the version record read back, and one trace.
 * Usage: dll_host DLL INPUT OUTPUT. Prints "version A.B.C.D" and "traced"
 * and exits 0 when everything worked. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

typedef int32_t(__stdcall* TraceFunction)(const wchar_t* inputPath, const wchar_t* outputPath);

static wchar_t* Widen(const char* text) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
  wchar_t* wide = malloc((size_t)n * sizeof *wide);
  MultiByteToWideChar(CP_ACP, 0, text, -1, wide, n);
  return wide;
}

static int PrintVersion(const char* dll) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(dll, &ignored);
  if (size == 0) return 0;
  void* record = malloc(size);
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT length = 0;
  int ok = GetFileVersionInfoA(dll, 0, size, record) && VerQueryValueA(record, "\\", (void**)&fixed, &length) &&
           length >= sizeof *fixed;
  if (ok) {
    printf("version %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    printf("product version %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
           HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
  }
  free(record);
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  HMODULE library = LoadLibraryA(argv[1]);
  if (library == NULL) {
    printf("cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  TraceFunction trace = (TraceFunction)(void (*)(void))GetProcAddress(library, "BMPTrace");
  if (trace == NULL) {
    printf("no BMPTrace in %s\n", argv[1]);
    return 1;
  }
  if (!PrintVersion(argv[1])) {
    printf("no version record in %s\n", argv[1]);
    return 1;
  }
  wchar_t* in = Widen(argv[2]);
  wchar_t* out = Widen(argv[3]);
  DeleteFileW(out);
  int32_t result = trace(in, out);
  DWORD attributes = GetFileAttributesW(out);
  free(in);
  free(out);
  FreeLibrary(library);
  if (result != 0 || attributes == INVALID_FILE_ATTRIBUTES) {
    printf("no output written\n");
    return 1;
  }
  puts("traced");
  return 0;
}
