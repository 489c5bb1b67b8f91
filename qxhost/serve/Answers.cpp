/*
 * Writes JSON answers and reads a request's JSON object. Body's constructor settles that the text
 * parses, is an object and has only allowed keys; the getters then go through Find, which
 * separates a value not given from one of the wrong type. The first gives an empty result, except
 * in Text, and the second throws a 400 through Wrong.
 */
#include "serve/Answers.h"

namespace qxhost::serve {

void Send(httplib::Response& res, const Json& value) {
  res.set_content(value.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n",
                  "application/json");
}

void Answer(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  Send(res, Json{{"error", OneLine(message)}});
}

Body::Body(const std::string& text, std::span<const char* const> allowed) {
  try {
    json = ParseJson(text);
  } catch (const JsonError& e) {
    throw HttpError(400, "the request: " + std::string(e.what()));
  }
  // Checked before the key search, which needs an object.
  if (!json.is_object())
    throw HttpError(400, std::string("the request is a JSON object, not ") + JsonKind(json));
  if (const auto u = FindUnknownKey(json, allowed))
    throw HttpError(400, "the request: " + u->message);
}

const Json* Body::Find(const char* key) const {
  const auto it = json.find(key);
  // The pointer refers into this Body's own json, so it must not outlive the Body.
  return it == json.end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> Body::String(const char* key) const {
  const Json* v = Find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) Wrong(key, "a string", *v);
  return v->get<std::string>();
}

std::string Body::Text() const {
  const auto t = String("text");
  // Only a missing or null text is refused here; an empty string passes.
  if (!t) throw HttpError(400, "the request needs \"text\", the scene");
  return *t;
}

std::optional<long long> Body::Whole(const char* key) const {
  const Json* v = Find(key);
  if (!v) return std::nullopt;
  // The test is on the JSON type, not the value: 3.0 is stored as a float and is refused.
  if (!v->is_number_integer()) Wrong(key, "a whole number", *v);
  return v->get<long long>();
}

std::optional<std::string> Body::Numbers(const char* key, std::size_t n, bool whole) const {
  const Json* v = Find(key);
  if (!v) return std::nullopt;
  const std::string shape =
      "an array of " + std::to_string(n) + (whole ? " whole" : "") + " numbers";
  if (!v->is_array() || v->size() != n) Wrong(key, shape, *v);
  std::string text;
  for (const Json& e : *v) {
    // One bad element refuses the whole array. With n 2 and whole set, [640, 360] becomes
    // "640,360", while [640, 360.5] throws.
    if (whole ? !e.is_number_integer() : !e.is_number()) Wrong(key, shape, *v);
    if (!text.empty()) text += ',';
    text += whole ? std::to_string(e.get<long long>()) : Num(e.get<double>());
  }
  return text;
}

void Body::Wrong(const char* key, const std::string& what, const Json& v) {
  throw HttpError(400,
                  std::string("the request's \"") + key + "\" is " + what + ", not " + JsonKind(v));
}

}  // namespace qxhost::serve
