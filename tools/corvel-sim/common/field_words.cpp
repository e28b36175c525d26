#include "common/field_words.h"

#include <algorithm>

namespace corvel::sim {

std::string field_name(FieldWords words, const std::string& field) {
  if (words == FieldWords::kKeywords) return field;
  std::string option = field;
  std::replace(option.begin(), option.end(), '_', '-');
  return "--" + option;
}

std::string field_given(FieldWords words, const std::string& field, const std::string& value, bool word) {
  if (words == FieldWords::kOptions) return field_name(words, field) + " " + value;
  return field + "=" + (word ? "'" + value + "'" : value);
}

}  // namespace corvel::sim
