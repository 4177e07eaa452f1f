// What the stream library promises of its otherwise opaque handle: the first
// member is a 32-bit int and the second the FILE * underneath. The library
// relies on it to close that stream under a handle the host passed in; the
// stream stand-in checks its own layout against it. Not installed: for hosts
// the handle stays opaque.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "VyrUtil.h"

namespace vyr_sfile {

struct Prefix {
    std::int32_t first;
    FILE *fp;
};

// The member is read and written as bytes: the handle's real type is not
// visible here.
inline FILE *file_under(const sfile *stream) {
    FILE *fp = nullptr;
    std::memcpy(&fp, reinterpret_cast<const char *>(stream) + offsetof(Prefix, fp), sizeof fp);
    return fp;
}

inline void set_file_under(sfile *stream, FILE *fp) {
    std::memcpy(reinterpret_cast<char *>(stream) + offsetof(Prefix, fp), &fp, sizeof fp);
}

}  // namespace vyr_sfile
