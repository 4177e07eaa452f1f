/* Export macros shared by the library and its platform libraries.
 * Each library defines its own *_BUILD macro while it is being built, so that
 * its functions are exported from its own DLL and imported by everyone else. */
#ifndef VYR_PLATFORM_EXPORT_H
#define VYR_PLATFORM_EXPORT_H

#if defined(_WIN32)
#define VYR_DLL_EXPORT __declspec(dllexport)
#define VYR_DLL_IMPORT __declspec(dllimport)
#define VYR_CALL __cdecl
#else
#define VYR_DLL_EXPORT __attribute__((visibility("default")))
#define VYR_DLL_IMPORT __attribute__((visibility("default")))
#define VYR_CALL
#endif

#endif
