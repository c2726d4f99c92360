#pragma once
// The file name of a "#line" marker between the preprocessor and the
// compiler. The name stands between double quotes, so a double quote or a
// backslash in it is written with a backslash before it; reading undoes
// exactly that and leaves any other backslash as it is.

#include <string>

inline std::string line_marker_quote(const std::string& name) {
  std::string text;
  text.reserve(name.size());
  for (char c : name) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text;
}

inline std::string line_marker_unquote(const std::string& text) {
  std::string name;
  name.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) ++i;
    name += text[i];
  }
  return name;
}
