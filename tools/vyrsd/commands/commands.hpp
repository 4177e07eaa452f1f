// The commands of the vyrsd host, one function each; vyrsd.cpp lists them in
// its command table. Each returns the exit status, or reports and throws Exit.
#pragma once

#include "command_line.hpp"

namespace vyrsd {

// scans.cpp: what the one-pass scan alone tells.
int run_count(const Options &options);
int run_fields(const Options &options);
int run_index(const Options &options);

int run_show(const Options &options);     // show.cpp
int run_table(const Options &options);    // table.cpp
int run_extract(const Options &options);  // extract.cpp
int run_check(const Options &options);    // check.cpp
int run_join(const Options &options);     // join.cpp
int run_strip(const Options &options);    // strip.cpp
int run_dump(const Options &options);     // dump.cpp

}  // namespace vyrsd
