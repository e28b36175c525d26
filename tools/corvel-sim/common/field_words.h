// How a door says a description's field in what it tells the user: the
// command line by its option (--time-tolerance 1e-06, --missing hold), the
// Python package by its keyword argument (time_tolerance=1e-06,
// missing='hold'). Fields are named as the descriptions name them
// (time_tolerance); a message below the doors names them through this.
#ifndef CORVEL_SIM_FIELD_WORDS_H
#define CORVEL_SIM_FIELD_WORDS_H

#include <string>

namespace corvel::sim {

enum class FieldWords { kOptions, kKeywords };

// `field` as the door names it: --time-tolerance, or time_tolerance.
std::string field_name(FieldWords words, const std::string& field);

// The field given `value`: "--missing hold", or "missing='hold'" (a word
// quoted as Python writes it) and "time_tolerance=1e-06" (a number bare).
std::string field_given(FieldWords words, const std::string& field, const std::string& value, bool word = false);

}  // namespace corvel::sim

#endif
