// A stream buffer that appends to a string whose capacity is kept from one iteration to the next,
// so that what a benchmark measures is its computation and not the regrowth of an output buffer
// (a file write in real use).
#pragma once

#include <streambuf>
#include <string>

class StringWriter : public std::streambuf {
 public:
  explicit StringWriter(std::string& text) : text_(text) {}

 protected:
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    text_.append(data, static_cast<std::size_t>(count));
    return count;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      text_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }

 private:
  std::string& text_;
};
