// table: one row per molecule, as CSV, TSV or NDJSON. Only the name and the
// data items are read (table_record.hpp). Without --fields, CSV and TSV take
// their columns from the one-pass scan of the file's field names; with
// --fields, or as NDJSON, whose objects carry each record's own fields, the
// rows stream out as the records are read, with no scan before them.
#include <algorithm>
#include <string_view>

#include "cells.hpp"
#include "commands.hpp"
#include "exit.hpp"
#include "hooks.hpp"
#include "host_files.hpp"
#include "sd_file.hpp"
#include "table_record.hpp"
#include "text.hpp"

namespace vyrsd {
namespace {

class TableWriter {
   public:
    // columns: the data fields of every row; nullptr (NDJSON only): each
    // record's own.
    TableWriter(const Options &options, const std::vector<std::string> *columns)
        : options_(options), columns_(columns) {}

    void header() const {
        if (options_.ndjson) return;
        std::string line = "molecule";
        line += separator() + cell("name");
        for (const std::string &column : *columns_) line += separator() + cell(column);
        if (options_.status) line += separator() + cell("status");
        put(line + "\n");
    }

    void row(int number, const TableRecord &record, const Molecule &molecule,
             const std::string &status) const {
        if (options_.ndjson) {
            json_row(number, record, molecule, status);
            return;
        }
        std::string line = std::to_string(number);
        line += separator() + cell(record.name);
        for (const std::string &column : *columns_) {
            const mdl_data_item *item = molecule.item(column);
            line += separator();
            if (item && item->value) line += cell(item->value);
        }
        if (options_.status) line += separator() + cell(status);
        put(line + "\n");
    }

   private:
    std::string separator() const { return options_.tsv ? "\t" : ","; }
    std::string cell(std::string_view text) const {
        return options_.tsv ? tsv_cell(text) : csv_cell(text);
    }

    // {"molecule":N,"name":"...","fields":{...},"status":"..."}: the named
    // fields, each once, null where the record has none; or the record's own.
    void json_row(int number, const TableRecord &record, const Molecule &molecule,
                  const std::string &status) const {
        std::string line = "{\"molecule\":" + std::to_string(number) +
                           ",\"name\":" + json_string(record.name) + ",\"fields\":{";
        bool first = true;
        auto field = [&](const std::string &name, const mdl_data_item *item) {
            if (!first) line += ',';
            first = false;
            line += json_string(name) + ':';
            line += item && item->value ? json_string(item->value) : item ? "\"\"" : "null";
        };
        if (columns_) {
            for (size_t i = 0; i < columns_->size(); ++i) {
                const std::string &name = (*columns_)[i];
                if (std::find(columns_->begin(), columns_->begin() + i, name) ==
                    columns_->begin() + i) {
                    field(name, molecule.item(name));
                }
            }
        } else {
            const mdl_data_block &data = molecule.mol.data;
            for (int i = 0; i < data.n_data; ++i) field(data.items[i].field_name, &data.items[i]);
        }
        line += '}';
        if (options_.status) line += ",\"status\":" + json_string(status);
        put(line + "}\n");
    }

    const Options &options_;
    const std::vector<std::string> *columns_;
};

// "ok", or why the library cannot read the record whole: the record is read
// again, header, connection table and data block. Its messages go on to the
// summary.
std::string record_status(sfile *stream, const TableRecord &record) {
    MessageCapture capture;
    Molecule whole;
    bool ok = read_molecule(stream, record.start, record.next >= 0, whole.mol, Wanted());
    std::string status = ok ? "ok" : failure_reason(stream, record.start, capture.messages());
    capture.pass_on(capture.messages().size());
    if (record.next >= 0) sfseek(stream, record.next, 0);
    return status;
}

// A row for each molecule, as the records are read from the start of the file.
int stream_rows(const Options &options, const TableWriter &writer, const Wanted *wanted) {
    const std::string &path = options.operands[0];
    long long size = check_input(path);
    std::unique_ptr<sfile, SfileCloser> stream(sfopen(path.c_str(), "rb"));
    if (!stream) fail(path + ": cannot be opened");
    g_progress.track(stream.get(), size, path);
    writer.header();
    TableRecord record;
    Molecule molecule;
    int molecules = 0;
    for (;;) {
        if (interrupt_requested()) return interrupted();
        set_message_origin(path, molecules + 1);
        if (!read_table_record(stream.get(), record, molecule, wanted)) break;
        if (!record.is_molecule(molecules)) break;
        ++molecules;
        std::string status = options.status ? record_status(stream.get(), record) : "";
        writer.row(molecules, record, molecule, status);
        if (molecules % kReportEvery == 0) host_scan_report(molecules);
        if (record.next < 0) break;
    }
    g_progress.untrack();
    g_progress.clear();
    if (molecules == 0) fail(path + ": not an SD file: no molecules found");
    return 0;
}

// A row for each molecule of the offset table, with the columns of the scan.
int scanned_rows(const Options &options) {
    SdFile file(options.operands[0], true, Verify::no);
    TableWriter writer(options, &file.fields());
    writer.header();
    Wanted wanted(file.fields());
    TableRecord record;
    Molecule molecule;
    int status = 0;
    for (int i = 0; i < file.count(); ++i) {
        if (interrupt_requested()) return interrupted();
        g_progress.reading(i + 1, file.count(), file.offset(i));
        set_message_origin(file.path(), i + 1);
        if (sfseek(file.stream(), file.offset(i), 0) != 0 ||
            !read_table_record(file.stream(), record, molecule, &wanted)) {
            g_progress.clear();
            error(file.describe(i) + " cannot be read");
            status = exit_failure;
            continue;
        }
        writer.row(i + 1, record, molecule,
                   options.status ? record_status(file.stream(), record) : "");
    }
    g_progress.clear();
    return file.partial() ? interrupted() : status;
}

}  // namespace

int run_table(const Options &options) {
    if (!options.fields_given && !options.ndjson) return scanned_rows(options);
    Wanted wanted(options.fields);
    TableWriter writer(options, options.fields_given ? &options.fields : nullptr);
    return stream_rows(options, writer, options.fields_given ? &wanted : nullptr);
}

}  // namespace vyrsd
