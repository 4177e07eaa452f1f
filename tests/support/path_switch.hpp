// Chooses between the fast line path of the readers and scans and their
// field-by-field reference path for as long as it lives.
#pragma once

#include "internal.hpp"

namespace vyrtest {

class PathSwitch {
   public:
    explicit PathSwitch(bool fast) : was_(vyr::fast_path::enabled) {
        vyr::fast_path::enabled = fast;
    }
    ~PathSwitch() { vyr::fast_path::enabled = was_; }
    PathSwitch(const PathSwitch &) = delete;
    PathSwitch &operator=(const PathSwitch &) = delete;

   private:
    bool was_;
};

}  // namespace vyrtest
