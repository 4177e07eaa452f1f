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

    // The row without its molecule number, which the caller puts before it.
    std::string row(const TableRecord &record, const Molecule &molecule,
                    const std::string &status) const {
        if (options_.ndjson) return json_row(record, molecule, status);
        std::string line = separator() + cell(record.name);
        for (const std::string &column : *columns_) {
            const mdl_data_item *item = molecule.item(column);
            line += separator();
            if (item && item->value) line += cell(item->value);
        }
        if (options_.status) line += separator() + cell(status);
        return line + "\n";
    }

    void put_row(long long number, const std::string &row) const {
        put((options_.ndjson ? "{\"molecule\":" : "") + std::to_string(number) + row);
    }

   private:
    std::string separator() const { return options_.tsv ? "\t" : ","; }
    std::string cell(std::string_view text) const {
        return options_.tsv ? tsv_cell(text) : csv_cell(text);
    }

    // {"molecule":N,"name":"...","fields":{...},"status":"..."}: the named
    // fields, each once, null where the record has none; or the record's own.
    std::string json_row(const TableRecord &record, const Molecule &molecule,
                         const std::string &status) const {
        std::string line = ",\"name\":" + json_string(record.name) + ",\"fields\":{";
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
        return line + "}\n";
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

// What the work on a block gives for one record: its row (or why it cannot
// be read), the library's messages, and the offset after it.
struct Row {
    long long number = 0;  // in the file, from 1
    std::string text;
    long long start = 0;  // offset of the record
    std::string failure;  // not empty: why the record cannot be read
    std::vector<std::string> messages;
    long long next = 0;
};

// The row of a record longer than the block library reads.
Row passed_over(const vyrb_block *block) {
    Row row;
    row.start = block->start;
    row.next = block->start + block->length;
    row.failure = " cannot be read: " + longer_than_the_cap();
    return row;
}

// Puts the rows of a block in file order; false after an interrupt.
bool put_rows(const SdFile &file, const TableWriter &writer, const std::vector<Row> &rows,
              bool streamed, int &status) {
    for (const Row &row : rows) {
        if (interrupt_requested()) return false;
        if (!streamed) g_progress.reading(row.number, file.count(), file.offset(row.number - 1));
        set_message_origin(file.path(), static_cast<int>(row.number));
        replay_messages(row.messages);
        if (!row.failure.empty()) {
            g_progress.clear();
            error(file.path() + ": molecule " + std::to_string(row.number) + " at offset " +
                  std::to_string(row.start) + row.failure);
            status = exit_failure;
            continue;
        }
        writer.put_row(row.number, row.text);
        if (streamed && row.number % kReportEvery == 0) {
            vyrb_progress where{};
            vyrb_get_progress(file.input().get(), &where);
            where.offset = row.next;
            if (!vyrb_is_gzip(file.input().get())) where.stored_done = row.next;
            host_scan_report(row.number, where);
        }
    }
    return true;
}

// A row for each molecule, as the records are read from the start of the
// input, block by block: no scan before them.
int stream_rows(const Options &options, const TableWriter &writer, const Wanted *wanted) {
    const std::string &path = options.operands[0];
    SdFile file(path, SdFile::Streamed{});
    g_progress.track(path);
    writer.header();
    long long molecules = 0;
    int status = 0;
    auto work = [&](const BlockMolecules &in) {
        std::vector<Row> rows;
        const vyrb_block *block = in.block;
        if (block->oversized) {
            // A record longer than a block may grow: counted, not read.
            if (block->delimited) rows.push_back(passed_over(block));
            return rows;
        }
        TableRecord record;
        Molecule molecule;
        for (long long local = 0;; ++local) {
            Row row;
            {
                MessageCapture capture;
                if (!read_table_record(block->stream, record, molecule, wanted)) break;
                // Text after the last delimiter line follows a molecule.
                if (!record.is_molecule(block->lone ? static_cast<int>(local) : 1)) break;
                row.text = writer.row(record, molecule,
                                      options.status ? record_status(block->stream, record) : "");
                row.messages = capture.messages();
            }
            row.number = local;  // made a number in the file by done
            row.start = block->start + record.start;
            row.next = block->start + (record.next >= 0 ? record.next : block->length);
            rows.push_back(std::move(row));
            if (record.next < 0) break;
        }
        return rows;
    };
    bool stopped = false;
    auto done = [&](std::vector<Row> &rows) {
        for (Row &row : rows) row.number += molecules + 1;
        molecules += static_cast<long long>(rows.size());
        stopped = !put_rows(file, writer, rows, true, status);
        return !stopped;
    };
    each_block<std::vector<Row>>(file, work, done);
    g_progress.untrack();
    g_progress.clear();
    if (stopped) return interrupted();
    if (molecules == 0) fail(path + ": not an SD file: no molecules found");
    return status;
}

// A row for each molecule of the offset table, with the columns of the scan.
int scanned_rows(const Options &options) {
    SdFile file(options.operands[0], true, Verify::no, "table without --fields");
    TableWriter writer(options, &file.fields());
    writer.header();
    Wanted wanted(file.fields());
    int status = 0;
    auto work = [&](const BlockMolecules &in) {
        std::vector<Row> rows;
        TableRecord record;
        Molecule molecule;
        for (long long i = in.first; i < in.last; ++i) {
            Row row;
            row.number = i + 1;
            row.start = file.offset(i);
            MessageCapture capture;
            int local = static_cast<int>(file.offset(i) - in.block->start);
            if (in.block->oversized) {
                row.failure = passed_over(in.block).failure;
            } else if (sfseek(in.block->stream, local, 0) != 0 ||
                       !read_table_record(in.block->stream, record, molecule, &wanted)) {
                row.failure = " cannot be read";
            } else {
                row.text =
                    writer.row(record, molecule,
                               options.status ? record_status(in.block->stream, record) : "");
            }
            row.messages = capture.messages();
            rows.push_back(std::move(row));
        }
        return rows;
    };
    bool stopped = false;
    auto done = [&](std::vector<Row> &rows) {
        stopped = !put_rows(file, writer, rows, false, status);
        // A block past the molecules of an interrupted scan ends the reading.
        return !stopped && !(rows.empty() && file.partial());
    };
    each_block<std::vector<Row>>(file, work, done);
    g_progress.clear();
    if (stopped || file.partial()) return interrupted();
    return status;
}

}  // namespace

int run_table(const Options &options) {
    if (!options.fields_given && !options.ndjson) return scanned_rows(options);
    Wanted wanted(options.fields);
    TableWriter writer(options, options.fields_given ? &options.fields : nullptr);
    return stream_rows(options, writer, options.fields_given ? &wanted : nullptr);
}

}  // namespace vyrsd
