// Fixtures of the scan tests: a one-record SD text, and the three scans that
// hand out offset tables or field names run over a file, with what they gave.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vyrtest {

// One record: a header block, a one-atom connection table, the data items
// named by `fields` (value "v" each) and the delimiter.
inline std::string record(const std::vector<std::string> &fields = {}) {
    std::string text =
        "name\n  program\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n";
    for (const auto &field : fields) text += "> <" + field + ">\nv\n\n";
    return text + "$$$$\n";
}

// Results of the three offset scans over one text.
struct CountRun {
    int result;
    std::vector<int> table;
    std::string messages;
};

inline CountRun run_count(const std::string &path, size_t entries) {
    SfilePtr stream = open_sfile(path);
    MessageCapture capture;
    OffsetTable table;
    int result = count_molecules_in_file(stream.get(), &table.entries, 1);
    return {result, table.first(entries), capture.text()};
}

struct IndicesRun {
    int result;
    int n_mols;
    std::vector<int> table;
    std::string names;
    int n_fields;
    std::string messages;
};

inline IndicesRun run_indices(sfile *stream, size_t entries, int collect = 1, int quiet = 1) {
    MessageCapture capture;
    OffsetTable table;
    int n_mols = -1, n_fields = -1;
    std::vector<char> names(64 * 1024, 'u');
    names.back() = '\0';
    int result = sdfile_indices_and_properties_fp(stream, &n_mols, &table.entries, collect,
                                                  names.data(), &n_fields, quiet);
    return {result, n_mols, table.first(entries), names.data(), n_fields, capture.text()};
}

inline IndicesRun run_indices(const std::string &path, size_t entries, int collect = 1) {
    SfilePtr stream = open_sfile(path);
    return run_indices(stream.get(), entries, collect);
}

struct FieldsRun {
    int result;
    std::string names;
    int n_fields;
    std::string messages;
};

// read_mdl_data_fields closes the file under the handle, so the handle only
// goes back with free_sfile.
inline FieldsRun run_fields(const std::string &path, long offset = 0, int quiet = 1) {
    FILE *fp = std::fopen(path.c_str(), "rb");
    std::fseek(fp, offset, SEEK_SET);
    sfile *stream = fp2sfile(fp);
    MessageCapture capture;
    int n_fields = -1;
    std::vector<char> names(64 * 1024, 'u');
    names.back() = '\0';
    int result = read_mdl_data_fields(stream, names.data(), 0, &n_fields, quiet);
    free_sfile(stream);
    return {result, names.data(), n_fields, capture.text()};
}

}  // namespace vyrtest
