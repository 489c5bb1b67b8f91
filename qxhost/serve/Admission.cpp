/*
 * Draws the server's token and decides whether a request may proceed. Bound fills the set of
 * accepted host:port texts, and Admit checks Host, then Origin, then the token for API paths,
 * answering at the first check that fails. Until Bound has run the set is empty and Admit refuses
 * every request.
 */
#include "serve/Admission.h"

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/Errors.h"
#include "serve/Answers.h"

namespace qxhost {

std::string NewToken() {
  unsigned char bytes[kTokenDigits / 2];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    // getrandom may be interrupted or return fewer bytes than asked: an interrupted call is
    // repeated, and a short one advances got for the next round.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw Error(std::string("no random numbers for the token: ") + std::strerror(errno), kFailed);
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char b : bytes) {
    // The high four bits come first: byte 0xa7 gives "a7", so 16 bytes make 32 digits.
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

bool SameToken(const std::string& given, const std::string& token) {
  // Every byte of the token is compared whatever the given text holds, so the time tells
  // nothing of how much of it was right.
  unsigned diff = given.size() == token.size() ? 0 : 1;
  // The loop runs over the token's length, with 0 standing in where the given text is shorter. A
  // longer text that begins with the token still fails, because diff started at 1.
  for (std::size_t i = 0; i < token.size(); ++i)
    diff |= static_cast<unsigned char>(token[i]) ^
            static_cast<unsigned char>(i < given.size() ? given[i] : 0);
  return diff == 0;
}

namespace serve {

namespace {

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative char values other than EOF.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string HostPart(const std::string& address) {
  return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

Admission::Admission(const std::string& listen) : listen(listen), token(NewToken()) {}

void Admission::Bound(int port) {
  // Stored in lower case because Admit lowers what it looks up. A listen address equal to one of
  // the fixed names merges in the set.
  for (const std::string& h :
       {std::string("127.0.0.1"), std::string("localhost"), std::string("[::1]"), HostPart(listen)})
    hosts.insert(Lower(h) + ":" + std::to_string(port));
}

httplib::Headers Admission::Headers() {
  return {{"X-Content-Type-Options", "nosniff"},
          {"X-Frame-Options", "DENY"},
          {"Referrer-Policy", "no-referrer"}};
}

bool Admission::Admit(const httplib::Request& req, httplib::Response& res) const {
  // The headers of every answer are the server's defaults (Headers); API answers, refusals
  // included, are never cached.
  if (req.path.rfind("/api/", 0) == 0) res.set_header("Cache-Control", "no-store");
  if (!hosts.count(Lower(req.get_header_value("Host")))) {
    Answer(res, 403,
           "the request's Host is not this server's: open the address qxhost serve "
           "printed");
    return false;
  }
  if (req.has_header("Origin")) {
    const std::string origin = Lower(req.get_header_value("Origin"));
    if (origin.rfind("http://", 0) != 0 || !hosts.count(origin.substr(7))) {
      Answer(res, 403, "requests from other sites are refused");
      return false;
    }
  }
  if (req.path.rfind("/api/", 0) == 0 && !SameToken(req.get_header_value("X-Qx-Token"), token)) {
    Answer(res, 401,
           req.has_header("X-Qx-Token") ? "wrong token: open the address qxhost serve printed"
                                        : "the request lacks the token (header X-Qx-Token): open "
                                          "the address qxhost serve printed");
    return false;
  }
  return true;
}

}  // namespace serve
}  // namespace qxhost
