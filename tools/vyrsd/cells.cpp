#include "cells.hpp"

#include "VyrSdFile.h"

namespace vyrsd {

std::string csv_cell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string cell = "\"";
    for (char c : text) {
        if (c == '"') cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

std::string tsv_cell(std::string_view text) {
    std::string cell = mdl_process_data_value(std::string(text).c_str());
    for (char &c : cell) {
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    }
    return cell;
}

}  // namespace vyrsd
