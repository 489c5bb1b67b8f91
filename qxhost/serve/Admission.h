// Which requests the editor's server answers: those addressed to it (Host and Origin name this
// server, against DNS rebinding and other sites' pages) and, for the API, those that carry its
// token; and the headers every answer carries. Thread contract: built on the constructing thread
// (Bound before the server runs); then read-only, Admit called from any request thread at once.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <set>
#include <string>

namespace qxhost {

// The token's length in hexadecimal digits (128 random bits).
inline constexpr std::size_t kTokenDigits = 32;

// A fresh token from the system's random source (getrandom); throws Error when there is none.
std::string NewToken();
// Whether two texts are equal, in a time that depends on their lengths alone.
bool SameToken(const std::string& given, const std::string& token);

namespace serve {

// A host as a Host header names it: IPv6 addresses in brackets.
std::string HostPart(const std::string& address);

class Admission {
 public:
  // Draws the token; `listen` is the address the server binds.
  explicit Admission(const std::string& listen);

  // The port bound: the Host headers that name this server.
  void Bound(int port);

  const std::string& Token() const { return token; }

  // The headers of every answer, errors and refusals included (the server's default headers):
  // nothing of the editor is framed by another page, sniffed into another type or sends a
  // Referer.
  static httplib::Headers Headers();

  // Whether the request may go on to its route; when not, `res` holds the refusal (403 for a
  // foreign Host or Origin, 401 for an API call without the right token). API answers are never
  // cached.
  bool Admit(const httplib::Request& req, httplib::Response& res) const;

 private:
  std::string listen, token;
  std::set<std::string> hosts;
};

}  // namespace serve
}  // namespace qxhost
