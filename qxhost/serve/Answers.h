// What every part of the editor's server answers with: an error as its status and one line, a JSON
// body, and the request's JSON object read with the request's own keys in messages. Thread
// contract: plain values and functions; a Body belongs to the request that reads it.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "base/Errors.h"
#include "base/Json.h"

namespace qxhost::serve {

// An answer other than 200, with its one-line message.
struct HttpError : Error {
  HttpError(int status, const std::string& message) : Error(message), status(status) {}
  int status;
};

// A JSON answer's body: one line, text that is not UTF-8 replaced rather than refused.
void Send(httplib::Response& res, const Json& value);
// An error answer: the status and {"error": MESSAGE}, the message on one line.
void Answer(httplib::Response& res, int status, const std::string& message);

// The request's JSON object, its members read with the request's own paths in messages. Throws
// HttpError (400) for a body that is no JSON object or holds a key outside `allowed`.
class Body {
 public:
  Body(const std::string& text, std::span<const char* const> allowed);

  // A key given as null counts as not given, as a front end's unset setting often is.
  const Json* Find(const char* key) const;
  std::optional<std::string> String(const char* key) const;
  // "text", the scene, which must be given.
  std::string Text() const;
  std::optional<long long> Whole(const char* key) const;
  // An array of exactly n numbers (whole numbers when `whole`), as the render option's text.
  std::optional<std::string> Numbers(const char* key, std::size_t n, bool whole) const;

 private:
  [[noreturn]] static void Wrong(const char* key, const std::string& what, const Json& v);

  Json json;
};

}  // namespace qxhost::serve
