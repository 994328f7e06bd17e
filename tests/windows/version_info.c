/* Reads the version resource of a file back through the Windows API and
 * compares it with the build's project version, description and settings.
 *   version_info FILE DESCRIPTION */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* Counts mismatches instead of stopping at the first, so one run reports every field that differs;
   main turns a nonzero count into exit status 1. */
static int failures;

/* Looks the name up in the string table for US English (0409) and Unicode (04B0). The result
   points into `block`, so it lives only as long as that buffer; a missing or empty value gives "",
   which Expect can still compare. */
static const char* Value(void* block, const char* name) {
  char path[128];
  snprintf(path, sizeof path, "\\StringFileInfo\\040904B0\\%s", name);
  char* value = NULL;
  UINT size = 0;
  if (!VerQueryValueA(block, path, (void**)&value, &size) || size == 0) return "";
  return value;
}

static void Expect(void* block, const char* name, const char* expected) {
  const char* value = Value(block, name);
  if (strcmp(value, expected) != 0) {
    printf("%s is \"%s\", expected \"%s\"\n", name, value, expected);
    ++failures;
  }
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
  /* Static keeps 64 KiB off the stack; a larger resource is reported as missing. */
  static char block[65536];
  if (size == 0 || size > sizeof block || !GetFileVersionInfoA(argv[1], 0, size, block)) {
    printf("%s: no version resource\n", argv[1]);
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT fixed_size = 0;
  if (!VerQueryValueA(block, "\\", (void**)&fixed, &fixed_size) || fixed_size < sizeof *fixed) {
    printf("%s: no fixed file information\n", argv[1]);
    return 1;
  }
  /* MAKELONG takes the low word first: version 1.2.3 gives high 0x00010002 and low 0x00030000, the
     fourth number being 0. */
  const DWORD high = MAKELONG(VERSION_MINOR, VERSION_MAJOR), low = MAKELONG(0, VERSION_PATCH);
  if (fixed->dwFileVersionMS != high || fixed->dwFileVersionLS != low ||
      fixed->dwProductVersionMS != high || fixed->dwProductVersionLS != low) {
    printf("numeric version %lx.%lx, expected %lx.%lx\n", (unsigned long)fixed->dwFileVersionMS,
           (unsigned long)fixed->dwFileVersionLS, (unsigned long)high, (unsigned long)low);
    ++failures;
  }
  /* Strips directories with either separator: out/bin\a.dll becomes bin\a.dll, then a.dll. The
     comparison with OriginalFilename is case-sensitive. */
  const char* name = strrchr(argv[1], '/') ? strrchr(argv[1], '/') + 1 : argv[1];
  name = strrchr(name, '\\') ? strrchr(name, '\\') + 1 : name;
  Expect(block, "FileVersion", VERSION_STRING);
  Expect(block, "ProductVersion", VERSION_STRING);
  Expect(block, "CompanyName", COMPANY);
  Expect(block, "ProductName", PRODUCT);
  Expect(block, "FileDescription", argv[2]);
  Expect(block, "OriginalFilename", name);
  if (failures == 0) printf("%s: %s %s, %s, %s\n", name, Value(block, "ProductName"),
                            Value(block, "FileVersion"), Value(block, "CompanyName"),
                            Value(block, "FileDescription"));
  return failures != 0;
}
