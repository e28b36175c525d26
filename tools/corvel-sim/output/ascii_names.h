// A name safe where only ASCII letters and digits are (a file name, a MAT
// variable): every other character becomes '_', except those `kept`.
#ifndef CORVEL_SIM_ASCII_NAMES_H
#define CORVEL_SIM_ASCII_NAMES_H

#include <cctype>
#include <cstring>
#include <string>

namespace corvel::sim {

inline std::string ascii_name(const std::string& text, const char* kept = "") {
  std::string name;
  name.reserve(text.size());
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool safe = (u < 0x80 && std::isalnum(u) != 0) || (c != '\0' && std::strchr(kept, c) != nullptr);
    name += safe ? c : '_';
  }
  return name;
}

}  // namespace corvel::sim

#endif
