/*
 * Builds JSON text in one growing string, placing the commas itself so that callers only name keys
 * and values in order. Each value or key first passes through value_start(), which consults a
 * stack with one flag per open container, and a key suppresses the comma for the value after it.
 * The writer does not check nesting: begin and end calls must pair up, and inside an object each
 * value needs a key() before it. Strings go through json_escape(), which leaves valid UTF-8 as it
 * is.
 */
#include "json.h"

#include <cmath>
#include <cstdio>

namespace vexo_info {
namespace {

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
std::size_t utf8_length(const std::string &s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  std::size_t n;
  unsigned lo = 0x80, hi = 0xbf;  // range of the second byte
  if (c < 0x80) return 1;
  // 0xc0 and 0xc1 could only begin overlong forms of ASCII, and bytes above 0xf4 would exceed
  // U+10FFFF, so none of them starts a sequence.
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    // The narrower second byte rejects overlong forms: e0 80 80 would encode U+0000 in three
    // bytes.
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;  // no surrogates
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  // Must precede the reads below, since a sequence may be cut off by the end of the text.
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  return n;
}

}  // namespace

std::string json_escape(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
      continue;
    }
    const std::size_t n = utf8_length(text, i);
    if (n == 0) {
      out += "\\ufffd";
      // Only one byte is skipped, so the next may start a valid sequence: e2 82 41 gives two
      // replacements and then "A".
      ++i;
    } else {
      out.append(text, i, n);
      i += n;
    }
  }
  return out;
}

void JsonWriter::value_start() {
  // The comma, if needed, was written before the key, so its value must add none and must leave
  // the container's flag alone.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

void JsonWriter::quoted(const std::string &text) {
  out_ += '"';
  out_ += json_escape(text);
  out_ += '"';
}

void JsonWriter::key(const std::string &name) {
  value_start();
  quoted(name);
  out_ += ':';
  after_key_ = true;
}

void JsonWriter::string(const std::string &text) {
  value_start();
  quoted(text);
}

void JsonWriter::number(long long v) {
  value_start();
  out_ += std::to_string(v);
}

void JsonWriter::number(double v) {
  value_start();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.7g", v);  // the records hold floats
  out_ += buf;
}

void JsonWriter::null() {
  value_start();
  out_ += "null";
}

}  // namespace vexo_info
