// A small writer of JSON text: objects, arrays, strings, numbers, null.
// Strings are escaped for JSON and made valid UTF-8 (a byte that does not
// belong to a well-formed sequence becomes U+FFFD), so that any name read
// from an event file gives a document every parser takes.
#ifndef VEXO_INFO_JSON_H
#define VEXO_INFO_JSON_H

#include <string>
#include <vector>

namespace vexo_info {

class JsonWriter {
 public:
  void begin_object() { value_start(); out_ += '{'; first_.push_back(true); }
  void end_object() { out_ += '}'; first_.pop_back(); }
  void begin_array() { value_start(); out_ += '['; first_.push_back(true); }
  void end_array() { out_ += ']'; first_.pop_back(); }
  /** The name of the next member of the current object. */
  void key(const std::string &name);
  void string(const std::string &text);
  void number(long long v);
  /** A non-finite value has no JSON form and is written as null. */
  void number(double v);
  void null();
  const std::string &text() const { return out_; }

 private:
  void value_start();
  void quoted(const std::string &text);

  std::string out_;
  std::vector<bool> first_;  // per open container: no member written yet
  bool after_key_ = false;
};

/** @p text with JSON's escapes and bytes of broken UTF-8 replaced, without
 *  the quotes. */
std::string json_escape(const std::string &text);

}  // namespace vexo_info

#endif
