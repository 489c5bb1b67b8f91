// The editor's server: a real server on a loopback port, a real HTTP client, and qxhost itself
// for what the previews, evaluations and saved scenes must equal.
#include "serve/Serve.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "HostTest.h"
#include "ReadImage.h"
#include "RunHost.h"
#include "base/Json.h"
#include "eval/Evaluate.h"
#include "formats/ImageIO.h"
#include "reference/CatalogJson.h"
#include "reference/NodeReference.h"
#include "serve/Admission.h"
#include "serve/Thumbnails.h"

// Drives an in-process server over HTTP, and later the qxhost program itself, and compares answers
// with what the command line produces from the same scene text. The fixture writes a scene and a
// web folder, runs the server on its own thread and stops it in TearDown; a test that needs other
// settings calls Halt and then Start again. Ordinary requests go through the fixture's client,
// while half-sent, idle or oversized ones go through hand-written sockets. Tests about turns,
// limits and stopping post renders too large to finish and then measure how soon something else
// happens. The last tests spawn the program and read its port and token from its first line of
// output.
extern char** environ;

namespace qxhosttest {
namespace {

namespace fs = std::filesystem;
using qxhost::Json;

// The output is the lattice node itself, with no node after it, so tests ask for it as a double.
// Its planet radius is the first "1000" in the text, which the concurrency test finds and
// replaces.
const char* const kDoubleScene =
    R"js({"format": 1, "planet_radius": 1000, "output": "hex", "nodes": {
    "p": {"type": "Sample position"},
    "hex": {"type": "Hexagonal lattice 3D(1)", "params": {"Position": {"node": "p"}, "1": 6}}}})js";

// A server on a free loopback port over a folder of its own: the scene it edits (start.json,
// the lattice) and the front end's files (web/).
class Serve : public ::testing::Test {
 protected:
  void SetUp() override { Start(true); }
  // Halt returns at once when a test has already taken the server down, so this is harmless after
  // such tests.
  void TearDown() override { Halt(); }

  // May run more than once in a test, with Halt in between, since assigning to a thread that is
  // still joinable ends the process. `adjust` runs after the defaults are filled in, so it can
  // override any of them, but before the server is built from them.
  void Start(bool withScene, bool withIndex = true,
             const std::function<void(qxhost::ServeSettings&)>& adjust = {}) {
    static int started = 0;
    // The counter gives a restarted server a folder with a new name. Files saved through an
    // earlier one are not there, and create_symlink below, which throws when its link exists,
    // starts from an empty web folder.
    dir = TempDir() / ("server" + std::to_string(started++));
    fs::create_directories(dir / "web" / "sub");
    if (withIndex) WriteText(dir / "web" / "index.html", "<!doctype html><title>editor</title>\n");
    WriteText(dir / "web" / "app.js", "export const x = 1;\n");
    WriteText(dir / "web" / "sub" / "style.css", "body {}\n");
    WriteText(dir / "web" / ".hidden", "hidden\n");
    WriteText(dir / "secret.txt", "secret\n");
    // A link inside the web folder whose target lies outside it. The static file test asks for
    // /out.txt and expects 404, not the target's text.
    fs::create_symlink(dir / "secret.txt", dir / "web" / "out.txt");
    WriteText(dir / "start.json", kLatticeScene);
    qxhost::ServeSettings s;
    if (withScene) s.scene = (dir / "start.json").string();
    // Port 0 lets the system choose a free port, so servers started at the same time do not
    // collide. The real number comes from server->Port().
    s.port = 0;
    s.webDir = (dir / "web").string();
    if (adjust) adjust(s);
    server = std::make_unique<qxhost::Server>(TestModule(), TestCatalog(), s);
    runner = std::thread([this] { server->Run(); });
    // Port() is read without waiting for the runner thread, so this relies on the port being known
    // once the constructor has returned, not once Run has begun.
    client = std::make_unique<httplib::Client>("127.0.0.1", server->Port());
    // Long enough that the client does not give up on a slow render before the server answers; the
    // tests with time bounds measure those themselves.
    client->set_read_timeout(120, 0);
  }

  // The order matters: Stop makes Run return, join waits for that, and only then may the server
  // go, because the runner thread is inside one of its methods. The null check lets a test call
  // Halt itself and TearDown call it again.
  void Halt() {
    if (!server) return;
    server->Stop();
    runner.join();
    client.reset();
    server.reset();
  }

  httplib::Headers Token() const { return {{"X-Qx-Token", server->Token()}}; }
  // A request's head as a browser sends it, with the token; `length` < 0: no Content-Length.
  std::string Head(const char* method, const char* path, long long length = -1,
                   const std::string& more = "") const {
    // `more` goes in as it stands, so each header line in it must end with CR LF. The blank line
    // that ends the head is added last, after the optional Content-Length.
    std::string h = std::string(method) + " " + path + " HTTP/1.1\r\nHost: " + Host() +
                    "\r\nX-Qx-Token: " + server->Token() + "\r\n" + more;
    // With a length of 0 or more the header is written; the default of -1 leaves it out, which the
    // chunked and read-until-close bodies need.
    if (length >= 0) h += "Content-Length: " + std::to_string(length) + "\r\n";
    return h + "\r\n";
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server->Port()); }

  httplib::Result Get(const std::string& path, const httplib::Headers& h) {
    return client->Get(path.c_str(), h);
  }
  // The one-argument form adds the token. Passing {} as headers to the other form sends none,
  // which is how the tests ask as a page without the token would.
  httplib::Result Get(const std::string& path) { return Get(path, Token()); }
  httplib::Result Post(const std::string& path, const Json& body) {
    return Post(path, body.dump(), Token());
  }
  // Sends the text unchanged and adds no token by itself, so malformed JSON and missing tokens can
  // be tested. The Json overload goes through here with the token added.
  httplib::Result Post(const std::string& path, const std::string& body,
                       const httplib::Headers& h) {
    return client->Post(path.c_str(), h, body, "application/json");
  }

  // The error message of a JSON error answer.
  static std::string ErrorOf(const httplib::Result& r) {
    // Throws when the body is not JSON or has no "error" string, so a refusal in another format
    // fails the test too.
    return Json::parse(r->body).at("error").get<std::string>();
  }

  // What qxhost render writes for the scene text and the options.
  std::string RenderedByHost(const std::string& text, std::vector<std::string> options) {
    // Shared by all calls in the process. The increment is in the second use, so the scene and its
    // image get the same number, for example host3.json and host3.png, and repeated calls in one
    // test do not overwrite each other.
    static int n = 0;
    const fs::path scene = dir / ("host" + std::to_string(n) + ".json");
    const fs::path image = dir / ("host" + std::to_string(n++) + ".png");
    WriteText(scene, text);
    std::vector<std::string> args = {"render", scene.string(), "-o", image.string(), "-q"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = RunHost(args);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadText(image);
  }

  fs::path dir;
  std::unique_ptr<qxhost::Server> server;
  std::thread runner;
  std::unique_ptr<httplib::Client> client;
};

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// HTTP by hand over a loopback socket: for what no HTTP client sends (a head that never ends, a
// chunked body past the limit) and for connections left idle.
class RawConnection {
 public:
  // From `from`, another address of the loopback network (127.0.0.2, ...), when given.
  explicit RawConnection(int port, const char* from = nullptr) {
    // Failure does not throw: `connected` stays false, and the tests that depend on the connection
    // check it. The descriptor is closed by the destructor in either case.
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
      // The port in `f` stays 0, so the bind fixes the source address and leaves the source port
      // to the system.
      sockaddr_in f{};
      f.sin_family = AF_INET;
      inet_pton(AF_INET, from, &f.sin_addr);
      // A source address that cannot be bound leaves `connected` false and makes no attempt from
      // the default address, which would count towards the wrong client.
      if (bind(fd, reinterpret_cast<sockaddr*>(&f), sizeof f) != 0) return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~RawConnection() { Close(); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends all of it; false when the server has closed or stopped reading for `timeout`.
  bool Send(std::string_view s, milliseconds timeout = milliseconds(5000)) {
    // The deadline runs from the call, and it is looked at when the socket has had no room for 50
    // ms. A transfer that keeps moving may therefore take longer than `timeout` in all.
    const auto by = Clock::now() + timeout;
    while (!s.empty()) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 50) <= 0) {
        if (Clock::now() >= by) return false;
        continue;
      }
      // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
      // end the whole test program. MSG_DONTWAIT keeps one large send from blocking past the
      // deadline.
      const ssize_t n = send(fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      // A send may take part of the text, so the rest stays in the view and goes out on the next
      // round.
      if (n > 0) s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // What the server sends until it closes the connection or `timeout` passes; `closed` says
  // which.
  std::string Read(milliseconds timeout, bool* closed = nullptr) {
    std::string out;
    // A complete answer does not end the read, as HTTP is not parsed here: on a connection kept
    // open, the whole timeout passes. Callers that want an answer quickly call this repeatedly
    // with a short timeout and look for a text they expect.
    const auto by = Clock::now() + timeout;
    if (closed) *closed = false;
    while (Clock::now() < by) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      // Zero is the peer's orderly close and an error such as a reset counts as closed as well;
      // EAGAIN and EINTR mean nothing has arrived yet and the loop goes on.
      if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (closed) *closed = true;
        break;
      }
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // The status of an answer's text, 0 for none.
  static int Status(const std::string& answer) {
    // "HTTP/1.1 " is 9 characters, so atoi starts at the status and stops at the blank after it:
    // "HTTP/1.1 503 ..." gives 503. An empty or foreign text gives 0, which callers use as "no
    // answer yet".
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
  }
  void Close() {
    if (fd >= 0) close(fd);
    // Marks the descriptor as gone, so that the destructor after an explicit Close does not close
    // a number the system may have given to something else.
    fd = -1;
  }

  // Open to the tests, since one of them shuts down just the sending side to mark the end of a
  // body.
  int fd = -1;
  bool connected = false;
};

TEST(ServeToken, RandomHexOfFixedLength) {
  const std::string a = qxhost::NewToken(), b = qxhost::NewToken();
  EXPECT_EQ(a.size(), qxhost::kTokenDigits);
  // Lower-case digits only. Together with the fixed length this lets the token stand in a URL
  // fragment and a header without any escaping.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_NE(a, b);
}

TEST(ServeToken, SameTokenComparesWholeTexts) {
  // The wrong texts cover each way a partial comparison could pass: empty, one character short,
  // one too long, and a difference in only the first or the last place. The last one keeps the
  // length of 32 but has a zero byte at index 16, so a comparison that stopped there would take 16
  // equal characters for the whole.
  const std::string t = "0123456789abcdef0123456789abcdef";
  const struct {
    std::string given;
    bool same;
  } cases[] = {{t, true},
               {"", false},
               {t.substr(0, 31), false},
               {t + "0", false},
               {"1123456789abcdef0123456789abcdef", false},
               {"0123456789abcdef0123456789abcdee", false},
               {std::string(t.data(), 16) + std::string(1, '\0') + t.substr(17), false}};
  for (const auto& c : cases) EXPECT_EQ(qxhost::SameToken(c.given, t), c.same) << c.given;
}

TEST_F(Serve, PrintsItsAddressWithTheToken) {
  // The token stands after the '#'. A browser keeps the fragment to itself, so the token is not
  // part of the request line when the page is loaded; the page has to send it in the header.
  EXPECT_EQ(server->Url(), "http://" + Host() + "/#token=" + server->Token());
}

TEST_F(Serve, StaticFilesWithoutToken) {
  const struct {
    const char* path;
    const char* type;
    const char* body;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "<!doctype html><title>editor</title>\n"},
      {"/index.html", "text/html; charset=utf-8", "<!doctype html><title>editor</title>\n"},
      {"/app.js", "text/javascript; charset=utf-8", "export const x = 1;\n"},
      {"/sub/style.css", "text/css; charset=utf-8", "body {}\n"}};
  for (const auto& c : cases) {
    // No token is sent: the page has to load before its script can read the token from the
    // address.
    const auto r = Get(c.path, {});
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 200) << c.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), c.type) << c.path;
    EXPECT_EQ(r->body, c.body) << c.path;
    EXPECT_EQ(r->get_header_value("X-Frame-Options"), "DENY") << c.path;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << c.path;
  }
}

TEST_F(Serve, StaticFilesStayInsideTheFolder) {
  // Parents, encoded parents, hidden files, a link out of the folder, folders, missing files.
  for (const char* path : {"/../secret.txt", "/%2e%2e/secret.txt", "/sub/../../secret.txt",
                           "/sub/%2E%2E/%2E%2E/secret.txt", "/.hidden", "/out.txt", "/sub", "/sub/",
                           "//etc/passwd", "/missing.js", "/sub/./style.css"}) {
    const auto r = Get(path, {});
    ASSERT_TRUE(r) << path;
    // All of them get the same 404, whether the target exists or not. "/sub/./style.css" names a
    // file that is there, so a dot segment is refused and not resolved.
    EXPECT_EQ(r->status, 404) << path;
    // The newline belongs to the search: a 404 text that repeats the path "/../secret.txt" would
    // contain "secret" but not "secret" followed by a line end, which is the file's content.
    EXPECT_EQ(r->body.find("secret\n"), std::string::npos) << path;
  }
}

TEST_F(Serve, NoFrontEndBuiltAnswers503) {
  Halt();
  // The web folder exists but has no index.html, the state before the front end is built.
  Start(true, false);
  const auto r = Get("/", {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_NE(r->body.find("--web"), std::string::npos) << r->body;
  // One line end means a one-line message; it names --web, the option that gives the folder.
  EXPECT_EQ(std::count(r->body.begin(), r->body.end(), '\n'), 1) << r->body;
}

TEST_F(Serve, RefusesForeignHostsAndOrigins) {
  const std::string port = std::to_string(server->Port());
  // The host must be a loopback name with the server's own port: the next port is refused, and so
  // is no port, which in HTTP means 80. Names compare without regard to case. An origin must match
  // in scheme as well, so https with the right address and port is refused, and so is the "null" a
  // browser sends for opaque origins.
  const struct {
    const char* header;
    std::string value;
    int status;
  } cases[] = {
      {"Host", "evil.example:" + port, 403},  // DNS rebinding: a foreign name on our address
      {"Host", "127.0.0.1:" + std::to_string(server->Port() + 1), 403},
      {"Host", "127.0.0.1", 403},
      {"Host", "localhost:" + port, 200},
      {"Host", "LOCALHOST:" + port, 200},
      {"Host", "[::1]:" + port, 200},
      {"Origin", "http://evil.example", 403},
      {"Origin", "http://evil.example:" + port, 403},
      {"Origin", "https://127.0.0.1:" + port, 403},
      {"Origin", "null", 403},
      {"Origin", "http://127.0.0.1:" + port, 200},
      {"Origin", "http://localhost:" + port, 200},
  };
  for (const auto& c : cases)
    for (const char* path : {"/api/catalog", "/app.js"}) {
      // The right token goes along with each request, so a 403 can come only from the host or the
      // origin. Both an API call and a file are tried, since the check covers the two alike.
      httplib::Headers h = Token();
      h.emplace(c.header, c.value);
      const auto r = Get(path, h);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, c.status) << path << " " << c.header << ": " << c.value;
      if (c.status == 403) {
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
        EXPECT_FALSE(ErrorOf(r).empty());
      }
      // Without this header a browser does not let a page of another origin read the answer, so it
      // must be absent even where the request was accepted.
      EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin"));
    }
}

TEST_F(Serve, ApiNeedsTheToken) {
  const std::string good = server->Token();
  // The reversed token has the right length and the right characters in another order. A header
  // that is missing and one that is empty are separate cases, told apart by `given`.
  const struct {
    bool given;
    std::string token;
    int status;
  } cases[] = {{false, "", 401},
               {true, "", 401},
               {true, good.substr(0, 31), 401},
               {true, good + "0", 401},
               {true, std::string(good.rbegin(), good.rend()), 401},
               {true, good, 200}};
  for (const auto& c : cases) {
    httplib::Headers h;
    if (c.given) h.emplace("X-Qx-Token", c.token);
    const auto get = Get("/api/scene", h);
    // The body is valid, so with the right token both calls give 200 and the token alone decides
    // the outcome. GET and POST are both tried for each token.
    const auto post = Post("/api/validate", Json{{"text", kLatticeScene}}.dump(), h);
    ASSERT_TRUE(get && post);
    EXPECT_EQ(get->status, c.status) << c.token;
    EXPECT_EQ(post->status, c.status) << c.token;
    if (c.status == 401) {
      EXPECT_NE(ErrorOf(get).find("token"), std::string::npos);
    }
  }
}

TEST_F(Serve, UnknownCallsAndWrongMethods) {
  // A path the server knows gets 405 for the wrong method, a path it does not know gets 404
  // whatever the method. Static files take part in this: PUT on /index.html is 405.
  const struct {
    const char* method;
    const char* path;
    int status;
  } cases[] = {{"GET", "/api/render", 405},   {"GET", "/api/save", 405},
               {"POST", "/api/catalog", 405}, {"GET", "/api/nothing", 404},
               {"POST", "/api/nothing", 404}, {"DELETE", "/api/scene", 405},
               {"PUT", "/index.html", 405}};
  for (const auto& c : cases) {
    // The request is built by hand because the method varies from case to case, and one send then
    // covers them all.
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.headers = Token();
    if (std::string(c.method) != "GET") req.body = "{}";
    const auto r = client->send(req);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.method << " " << c.path;
    EXPECT_FALSE(ErrorOf(r).empty());
  }
}

TEST_F(Serve, CatalogIsInfoJson) {
  const auto r = Get("/api/catalog");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  // The bodies are compared as text and not as parsed JSON, so key order and spacing count too.
  EXPECT_EQ(r->body,
            qxhost::CatalogJson(TestModule(), TestCatalog(), qxhost::NodeReference::Builtin()));
}

TEST_F(Serve, SceneOfTheStartFile) {
  const auto r = Get("/api/scene");
  ASSERT_TRUE(r);
  const Json j = Json::parse(r->body);
  EXPECT_EQ(j.at("name"), "start.json");
  // The server reports the resolved folder, so the expected path is made canonical as well; a
  // temporary folder reached through a link would differ otherwise.
  EXPECT_EQ(j.at("folder"), fs::canonical(dir).string());
  EXPECT_EQ(j.at("text"), kLatticeScene);
}

TEST_F(Serve, SceneWithoutAStartFile) {
  Halt();
  Start(false);
  const Json j = Json::parse(Get("/api/scene")->body);
  EXPECT_EQ(j.at("name"), "");
  EXPECT_EQ(j.at("text"), "");
  // With no start file the folder is the working directory of the process, and name and text are
  // empty strings, not null or missing keys.
  EXPECT_EQ(j.at("folder"), fs::current_path().string());
}

TEST_F(Serve, ValidateNamesPathAndNode) {
  const std::string good = kLatticeScene;
  // Replaces the first occurrence of `from`. The text must occur in the scene: when find fails,
  // replace throws out_of_range, so a changed scene shows up as an error and not as a case that
  // tests nothing.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // A path writes plain keys with a dot and others in brackets: the parameter "1" gives
  // .params["1"] and the node "a b" gives .nodes["a b"]. `node` is the node the error lies in, or
  // null when it is outside all nodes, as for .output and .editor.
  const struct {
    std::string text;
    const char* path;
    Json node;
  } cases[] = {
      {with("\"1\": 6", "\"1\": \"six\""), ".nodes.hex.params[\"1\"]", "hex"},
      {with("\"output\": \"col\"", "\"output\": \"nope\""), ".output", nullptr},
      {with("\"In\": {\"node\": \"hex\"}", "\"In\": {\"node\": \"nope\"}"),
       ".nodes.col.params.In.node", "col"},
      {with("\"p\": {\"type\": \"Sample position\"}",
            "\"a b\": {\"type\": \"Sample position\", \"oops\": 1}"),
       ".nodes[\"a b\"].oops", "a b"},
      {"{\"format\": 1,", "", nullptr},  // a syntax error has a line, not a path
      {with("\"format\": 1", "\"format\": 1, \"editor\": []"), ".editor", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = Post("/api/validate", Json{{"text", c.text}});
    ASSERT_TRUE(r);
    // A scene that does not load is a normal result of this call, so the status is 200 and "ok"
    // carries the verdict. 400 is kept for requests that are themselves malformed.
    EXPECT_EQ(r->status, 200);
    const Json j = Json::parse(r->body);
    EXPECT_EQ(j.at("ok"), false) << c.text;
    EXPECT_EQ(j.at("path"), c.path) << j.dump();
    EXPECT_EQ(j.at("node"), c.node) << j.dump();
    const std::string error = j.at("error");
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(error.rfind("start.json: ", 0), 0u) << error;
    // The syntax error has no path. Searching for an empty text would succeed in any message, so
    // the check is skipped there.
    if (*c.path) {
      EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
  }
  const Json ok = Json::parse(Post("/api/validate", Json{{"text", good}})->body);
  // Compares the whole object, so a valid scene gives these two keys and nothing else; the
  // warnings are an empty list, not a missing key.
  EXPECT_EQ(ok, (Json{{"ok", true}, {"warnings", Json::array()}}));
}

TEST_F(Serve, BadRequestsAnswer400WithOneLine) {
  // `says` is a part of the message that shows the right check refused the request. The cases
  // cover wrong body types, a width without its height, a size of zero, wrong counts and fractions
  // in lists, a misspelt key, and x 512, which lies outside although no width is given.
  const struct {
    const char* path;
    std::string body;
    const char* says;
  } cases[] = {
      {"/api/validate", "not json", "line 1"},
      {"/api/validate", "[1]", "JSON object"},
      {"/api/validate", "{}", "\"text\""},
      {"/api/validate", R"({"text": 3})", "\"text\" is a string"},
      {"/api/render", R"({"text": "{}"})", ".: missing \"format\""},
      {"/api/render", Json{{"text", kLatticeScene}, {"projection", "disc"}}.dump(), "disc"},
      {"/api/render", Json{{"text", kLatticeScene}, {"width", 64}}.dump(), "\"height\""},
      {"/api/render", Json{{"text", kLatticeScene}, {"width", 0}, {"height", 8}}.dump(), "size"},
      {"/api/render", Json{{"text", kLatticeScene}, {"window", {1, 2}}}.dump(), "4 numbers"},
      {"/api/render", Json{{"text", kLatticeScene}, {"tile", {0, 0, 1.5, 1}}}.dump(), "whole"},
      {"/api/render", Json{{"text", kLatticeScene}, {"extent", {0, 0, 1, 1}}}.dump(),
       "--projection plane"},
      {"/api/render", Json{{"text", kLatticeScene}, {"widht", 3}}.dump(), "\"widht\""},
      {"/api/render", Json{{"text", kLatticeScene}, {"type", "double"}, {"samples", 99}}.dump(),
       "samples"},
      {"/api/probe", Json{{"text", kLatticeScene}, {"x", 1}}.dump(), "\"y\""},
      {"/api/probe", Json{{"text", kLatticeScene}, {"x", 512}, {"y", 0}}.dump(), "outside"},
      {"/api/eval", Json{{"text", kLatticeScene}, {"points", {{0, 0, 1}}}}.dump(), "\"type\""},
      {"/api/eval",
       Json{{"text", kLatticeScene}, {"type", "rgb"}, {"points", Json::array()}}.dump(), "rgb"},
      {"/api/eval", Json{{"text", kLatticeScene}, {"type", "color"}, {"points", {{0, 1}}}}.dump(),
       "[0]"},
  };
  for (const auto& c : cases) {
    // The string overload is needed, since the first bodies are not JSON objects and one is not
    // JSON at all.
    const auto r = Post(c.path, c.body, Token());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << c.path << " " << c.body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    const std::string e = ErrorOf(r);
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
    EXPECT_EQ(e.find('\n'), std::string::npos) << e;
  }
}

TEST_F(Serve, BadScenesNeverStopTheServer) {
  // "a" reads "b" and "b" reads "a", so an evaluation that followed the links without a check
  // would not end.
  const std::string cycle = R"js({"format": 1, "output": "a", "nodes": {
      "a": {"type": "Vector to color", "params": {"In": {"node": "b"}}},
      "b": {"type": "Vector to color", "params": {"In": {"node": "a"}}}}})js";
  // Opens 100000 arrays inside one another. A parser that recursed once per level without a bound
  // could use up the stack and take the process with it. It is tried both as the scene's text and
  // as the request body itself.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // An empty `says` means that the refusal is checked but not its wording. That case is dumped
  // with the "ignore" handler because the strict one throws on the lone lead byte; the byte is
  // dropped, and what remains is a scene with no nodes.
  const struct {
    std::string body;
    const char* says;
  } cases[] = {
      {Json{{"text", cycle}}.dump(), "cycle"},
      {Json{{"text", deep}}.dump(), "nest"},
      {deep, "nest"},
      {"{\"text\": \"\xff\xfe\"}", "UTF-8"},
      {Json{{"text", std::string("{\"format\": 1, \"description\": \"\xc3\"}")}}.dump(
           -1, ' ', false, Json::error_handler_t::ignore),
       ""},
      {Json{{"text", "{\"format\": 1e999}"}}.dump(), "1e999"},
      {Json{{"text", std::string(1 << 20, ' ')}}.dump(), "line"},
  };
  for (const char* call : {"/api/render", "/api/validate", "/api/eval", "/api/probe", "/api/save"})
    for (const auto& c : cases) {
      const auto r = Post(call, c.body, Token());
      ASSERT_TRUE(r) << call;
      EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << call;
      const Json j = Json::parse(r->body);
      const std::string message = j.contains("error") ? j.at("error").get<std::string>() : "";
      // Validate reports a bad scene with status 200 and "ok" false, but a body it cannot read as
      // a request is still 400. The other calls answer 400 for both.
      if (std::string(call) == "/api/validate" && r->status == 200) {
        EXPECT_EQ(j.at("ok"), false) << c.body.substr(0, 80);
      } else {
        EXPECT_EQ(r->status, 400) << call << " " << c.body.substr(0, 80);
      }
      EXPECT_EQ(message.find('\n'), std::string::npos);
      if (*c.says) {
        EXPECT_NE(r->body.find(c.says), std::string::npos) << call << ": " << r->body;
      }
    }
  // One ordinary request after all the bad ones shows that the server is still up and answering.
  EXPECT_EQ(Get("/api/scene")->status, 200);
}

TEST_F(Serve, LimitsAnswer413) {
  // One byte over the limit, so the test also fixes where the limit begins.
  const auto big = Post("/api/validate", std::string(qxhost::kMaxBodyBytes + 1, ' '), Token());
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_NE(ErrorOf(big).find("16 MiB"), std::string::npos);
  // The limit holds for each side and not for the area: 4097x16 is a small picture and is refused
  // all the same.
  for (const auto& [w, h] : {std::pair{4097, 16}, std::pair{16, 4097}}) {
    const auto r = Post("/api/render", Json{{"text", kLatticeScene}, {"width", w}, {"height", h}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413) << w << "x" << h;
    EXPECT_NE(ErrorOf(r).find("4096x4096"), std::string::npos);
  }
  // The scene's own size counts too.
  std::string huge = kLatticeScene;
  // Replacing zero characters inserts the text before "output". The size then comes from the scene
  // alone, as the request gives none, and its width of 8192 is over the 4096 allowed.
  huge.replace(huge.find("\"output\""), 0, R"("render": {"size": [8192, 4096]}, )");
  const auto own = Post("/api/render", Json{{"text", huge}});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->status, 413) << own->body;
  // One point more than allowed; each point is valid in itself, so the count alone causes the
  // refusal.
  const Json many = {
      {"text", kLatticeScene},
      {"type", "color"},
      {"points", Json(std::vector<std::vector<int>>(qxhost::kMaxEvalPoints + 1, {0, 0, 1}))}};
  const auto points = Post("/api/eval", many);
  ASSERT_TRUE(points);
  EXPECT_EQ(points->status, 413);
}

// A preview is the file qxhost render writes for the same settings, byte for byte.
TEST_F(Serve, RenderIsWhatQxhostRenderWrites) {
  // `request` and `options` must say the same thing in two notations, for example a window of
  // {-15, 30, 45, 72} and "-15,30,45,72". A case added with one side different fails on the bytes
  // and not with a message about the settings.
  const struct {
    const char* scene;
    Json request;
    std::vector<std::string> options;
  } cases[] = {
      {kLatticeScene, {{"width", 64}, {"height", 32}}, {"--size", "64x32"}},
      {kLatticeScene,
       {{"projection", "sphere"}, {"width", 40}, {"height", 30}, {"window", {-15, 30, 45, 72}}},
       {"--size", "40x30", "--window", "-15,30,45,72"}},
      {kLatticeScene,
       {{"projection", "plane"}, {"width", 32}, {"height", 24}, {"extent", {-600, -500, 800, 0.5}}},
       {"--projection", "plane", "--size", "32x24", "--extent", "-600,-500,800,0.5"}},
      {kLatticeScene,
       {{"projection", "cube"}, {"layout", "cross"}, {"width", 64}, {"height", 48}},
       {"--projection", "cube", "--layout", "cross", "--size", "64x48"}},
      {kLatticeScene,
       {{"width", 48}, {"height", 24}, {"tile", {1, 0, 3, 2}}, {"samples", 2}},
       {"--size", "48x24", "--tile", "1,0,3,2", "--samples", "2"}},
      {kDoubleScene,
       {{"type", "double"}, {"width", 50}, {"height", 25}},
       {"--type", "double", "--size", "50x25"}},
      {kDoubleScene,
       {{"type", "double"}, {"width", 50}, {"height", 25}, {"range", {-0.25, 2}}},
       {"--type", "double", "--size", "50x25", "--range", "-0.25,2"}},
  };
  for (const auto& c : cases) {
    Json request = c.request;
    request["text"] = c.scene;
    const auto r = Post("/api/render", request);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    // The time is sent in a header and is not part of the image, so two renders of the same
    // settings can still be compared byte for byte.
    EXPECT_TRUE(r->has_header("X-Qx-Render-Ms"));
    // Equality covers the whole file, including the text entries qxhost stores in a PNG, and not
    // just the pixels.
    EXPECT_EQ(r->body, RenderedByHost(c.scene, c.options)) << request.dump();
  }
}

TEST_F(Serve, NullSettingsAreNotGiven) {
  // Width and height are given so that the picture is small; the second request adds null for
  // other settings and must give the same bytes as leaving them out.
  const Json plain = {{"text", kLatticeScene}, {"width", 24}, {"height", 12}};
  Json nulls = plain;
  for (const char* key : {"projection", "window", "tile", "samples", "range", "channel", "seq"})
    nulls[key] = nullptr;
  const auto a = Post("/api/render", plain), b = Post("/api/render", nulls);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->status, 200) << b->body;
  EXPECT_EQ(a->body, b->body);
  // null is no value for what must be given.
  const auto none = Post("/api/render", Json{{"text", nullptr}});
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 400);
}

TEST_F(Serve, RenderRangeOfDoubleOutputs) {
  const auto r = Post("/api/render", Json{{"text", kDoubleScene},
                                          {"type", "double"},
                                          {"width", 40},
                                          {"height", 20},
                                          {"range", {0, 100}}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);
  // The request maps the image over 0 to 100, but this header carries the smallest and largest
  // rendered values, so the two ranges differ on purpose.
  const std::string range = r->get_header_value("X-Qx-Range");
  // The rendered minimum and maximum, whatever range the image is mapped over.
  const fs::path png = dir / "range.png";
  // ReadPng takes a path, so the bytes are written out once more. No --range is given here, which
  // makes the stored range the picture's own.
  WriteText(png, RenderedByHost(kDoubleScene, {"--type", "double", "--size", "40x20"}));
  const PngFile f = ReadPng(png.string());
  ASSERT_TRUE(f.ok);
  const std::string stored = f.texts.at("qxhost.range");  // "LO HI" of the file's own range
  // The file separates the two numbers by a blank and the header by a comma, so a stored "0.5 2"
  // is expected as "0.5,2". The digits must agree as text.
  EXPECT_EQ(range, stored.substr(0, stored.find(' ')) + "," + stored.substr(stored.find(' ') + 1));
  EXPECT_FALSE(Post("/api/render", Json{{"text", kLatticeScene}, {"width", 8}, {"height", 4}})
                   ->has_header("X-Qx-Range"));
}

// The glTF binary's JSON chunk, after checking the header: magic, version 2, the length.
Json GlbJson(const std::string& glb) {
  // Reads four bytes, least significant first, as glTF binary stores its numbers: starting from
  // the highest byte, 02 00 00 00 gives 2. at() throws when the answer is too short.
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(glb.at(at + k));
    return v;
  };
  EXPECT_EQ(glb.substr(0, 4), "glTF");
  EXPECT_EQ(u32(4), 2u);
  // The length field counts the whole file, its 12-byte header included.
  EXPECT_EQ(u32(8), glb.size());
  EXPECT_EQ(glb.substr(16, 4), "JSON");
  // The first chunk begins after the 12-byte header with its length at 12 and its type at 16, so
  // the JSON itself starts at byte 20.
  return Json::parse(glb.substr(20, u32(12)));
}

TEST_F(Serve, MeshIsTheScenesPlanetAsGlb) {
  // A colour output colours the vertices; a double output is the height alone.
  const struct {
    const char* text;
    int n;
    double scale;
    bool colours;
  } cases[] = {{kLatticeScene, 8, 1, true}, {kDoubleScene, 3, 50, false}};
  for (const auto& c : cases) {
    const auto r = Post("/api/mesh", Json{{"text", c.text},
                                          {"subdivision", c.n},
                                          {"height_scale", c.scale},
                                          {"channel", "mesh.page"},
                                          {"seq", 1}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "model/gltf-binary");
    // The planet radius of the scene as a plain number. It is the same for both scenes, which the
    // probe test also relies on when it compares their positions.
    EXPECT_EQ(r->get_header_value("X-Qx-Radius"), "1000");
    const Json gltf = GlbJson(r->body);
    const Json& attributes = gltf.at("meshes").at(0).at("primitives").at(0).at("attributes");
    // The number of vertices of an icosahedron with each edge cut into n parts, shared vertices
    // counted once: 10n²+2, so 642 for n = 8 and 92 for n = 3.
    EXPECT_EQ(gltf.at("accessors").at(attributes.at("POSITION").get<int>()).at("count"),
              10 * c.n * c.n + 2);
    EXPECT_EQ(attributes.contains("COLOR_0"), c.colours) << c.text;
    // The height scale reaches the vertices: the lattice's distances lift them off the sphere.
    const Json& max = gltf.at("accessors").at(attributes.at("POSITION").get<int>()).at("max");
    // On a bare sphere of radius 1000 no coordinate exceeds 1000, so a largest coordinate above
    // 1001 shows that the heights, scaled by 50, moved the vertices.
    if (c.scale == 50) {
      EXPECT_GT(std::max({max[0], max[1], max[2]}).get<double>(), 1001);
    }
  }
  // It takes its turn on its channel as a render does: an older number than the last is stale.
  const auto stale =
      Post("/api/mesh",
           Json{{"text", kDoubleScene}, {"subdivision", 1}, {"channel", "mesh.page"}, {"seq", 0}});
  // Number 0 has to arrive soon after the meshes with number 1: a channel left idle for a moment
  // starts counting afresh, as the test of stale requests shows.
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->status, 409);
  // A subdivision of 0 is a bad value and gives 400, while 129 is one above the limit and gives
  // 413 with a pointer to the command that has no page waiting. "width" belongs to render and is
  // refused here as an unknown key.
  const struct {
    std::string body;
    int status;
    const char* says;
  } bad[] = {
      {"[]", 400, "JSON object"},
      {Json{{"subdivision", 8}}.dump(), 400, "\"text\""},
      {Json{{"text", "{}"}}.dump(), 400, "missing \"format\""},
      {Json{{"text", kLatticeScene}, {"subdivision", 0}}.dump(), 400, "from 1 to 128"},
      {Json{{"text", kLatticeScene}, {"subdivision", 2.5}}.dump(), 400, "whole number"},
      {Json{{"text", kLatticeScene}, {"height_scale", "big"}}.dump(), 400, "finite number"},
      {Json{{"text", kLatticeScene}, {"width", 64}}.dump(), 400, "\"width\""},
      {Json{{"text", kLatticeScene}, {"subdivision", 129}}.dump(), 413, "qxhost mesh"},
  };
  for (const auto& b : bad) {
    const auto r = Post("/api/mesh", b.body, Token());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, b.status) << b.body;
    EXPECT_NE(ErrorOf(r).find(b.says), std::string::npos) << ErrorOf(r);
  }
  // Without the token, refused as every call is.
  EXPECT_EQ(Post("/api/mesh", Json{{"text", kLatticeScene}}.dump(), {})->status, 401);
}

TEST_F(Serve, ConcurrentPreviewsEqualSerialOnes) {
  // Different scenes and planet radii at once: each gets the pixels it gets alone.
  std::vector<Json> requests;
  // Even k takes the double scene and odd k the other one, with radii 1000, 1250 and so on up to
  // 2250 and widths 96 to 136. State shared between renders, such as a radius, would show up as
  // differing pixels.
  for (int k = 0; k < 6; ++k) {
    std::string scene = k % 2 ? kLatticeScene : kDoubleScene;
    // Replaces the first "1000" in the text with a number that is also four digits long for each k
    // used here.
    scene.replace(scene.find("1000"), 4, std::to_string(1000 + 250 * k));
    requests.push_back({{"text", scene}, {"width", 96 + 8 * k}, {"height", 48}});
    if (k % 2 == 0) requests.back()["type"] = "double";
  }
  std::vector<std::string> serial;
  for (const Json& q : requests) serial.push_back(Post("/api/render", q)->body);
  // Sized before the threads start, so that each thread writes an element of its own and no lock
  // is needed.
  std::vector<std::string> parallel(requests.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < requests.size(); ++k)
    threads.emplace_back([&, k] {
      // A client per thread gives each request its own connection, so the requests are in flight
      // together.
      httplib::Client c("127.0.0.1", server->Port());
      c.set_read_timeout(120, 0);
      const auto r = c.Post("/api/render", Token(), requests[k].dump(), "application/json");
      if (r && r->status == 200) parallel[k] = r->body;
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < requests.size(); ++k) {
    // A request that fails in its thread leaves an empty text, which must not pass as equal to an
    // empty serial answer.
    EXPECT_FALSE(serial[k].empty());
    EXPECT_EQ(parallel[k], serial[k]) << k;
  }
}

TEST_F(Serve, StaleRequestsAnswer409) {
  // The picture is a small plane, so each render ends quickly and the numbers alone decide the
  // status.
  auto request = [&](long long seq, int side) {
    return Json{{"text", kLatticeScene}, {"channel", "preview"}, {"seq", seq},
                {"projection", "plane"}, {"width", side},        {"height", side}};
  };
  // Number 5 sets the mark on the channel "preview"; 4 is then older and refused, while 5 again is
  // accepted.
  ASSERT_EQ(Post("/api/render", request(5, 16))->status, 200);
  const auto late = Post("/api/render", request(4, 16));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 409);
  EXPECT_EQ(ErrorOf(late), "superseded");
  EXPECT_EQ(Post("/api/render", request(5, 16))->status, 200);  // the same number is not stale
  // Another channel, or none, is not affected.
  Json other = request(1, 16);
  other["channel"] = "probe";
  EXPECT_EQ(Post("/api/render", other)->status, 200);
  Json none = request(1, 16);
  none.erase("channel");
  EXPECT_EQ(Post("/api/render", none)->status, 200);
  // A channel idle for a moment starts afresh: a page loaded again counts from 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // After the pause number 1 is accepted although 5 was the last before it. The channel counts
  // again from there, so 0 is stale at once.
  EXPECT_EQ(Post("/api/render", request(1, 16))->status, 200);
  EXPECT_EQ(Post("/api/render", request(0, 16))->status, 409);
}

TEST_F(Serve, SupersededRenderStopsEarly) {
  // A render far too long to finish while the next one is asked for: it answers 409, whether it
  // was running (stopped at a row) or had not yet begun (stale on arrival).
  const Json slow = {{"text", kLatticeScene}, {"channel", "c"}, {"seq", 1},
                     {"width", 4096},         {"height", 4096}, {"samples", 4}};
  // Written by the thread and read after join, which makes the values visible here without a lock.
  // The 0 stays when no answer came, so a dropped connection fails the test.
  int slowStatus = 0;
  std::string slowError;
  std::thread first([&] {
    httplib::Client c("127.0.0.1", server->Port());
    c.set_read_timeout(600, 0);
    const auto r = c.Post("/api/render", Token(), slow.dump(), "application/json");
    if (r) {
      slowStatus = r->status;
      slowError = r->body;
    }
  });
  // Gives the long render time to arrive and normally to begin. If it were still on its way it
  // would be stale on arrival, with the same status, so the test does not hang on this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto next = Post(
      "/api/render",
      Json{{"text", kLatticeScene}, {"channel", "c"}, {"seq", 2}, {"width", 32}, {"height", 16}});
  first.join();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
  EXPECT_EQ(slowStatus, 409);
  EXPECT_EQ(Json::parse(slowError).at("error"), "superseded");
}

TEST_F(Serve, StoppingEndsRendersInProgress) {
  // No channel: only the server's end stops it.
  const Json slow = {{"text", kLatticeScene}, {"width", 4096}, {"height", 4096}, {"samples", 4}};
  int status = 0;
  std::string body;
  std::thread first([&] {
    httplib::Client c("127.0.0.1", server->Port());
    c.set_read_timeout(600, 0);
    if (const auto r = c.Post("/api/render", Token(), slow.dump(), "application/json")) {
      status = r->status;
      body = r->body;
    }
  });
  // Lets the render begin before the server is told to stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  server->Stop();
  runner.join();  // Run returns: the render did not go on to its end
  first.join();
  // The client still gets a proper answer with the reason, not a connection cut off in the middle.
  EXPECT_EQ(status, 503);
  EXPECT_EQ(body, "{\"error\":\"qxhost serve is stopping\"}\n");
  client.reset();
  // The runner is joined already and joining it again would throw. With the server gone, Halt in
  // TearDown returns at its first check.
  server.reset();
}

// The connections a client may hold without holding up another: heads that never end, connections
// that never send, connections kept alive after an answer. More of each than a pool of eight
// threads, and more in all than the connections kept per address.
TEST_F(Serve, SlowAndIdleConnectionsDoNotHoldUpOthers) {
  // Keeps the connections open until the end of the test, since the destructor of each closes its
  // socket.
  std::vector<std::unique_ptr<RawConnection>> held;
  // Fifteen of each kind: remainder 0 sends a head without its closing blank line, remainder 1
  // gets an answer and then stays open, remainder 2 sends nothing at all.
  for (int i = 0; i < 45; ++i) {
    auto c = std::make_unique<RawConnection>(server->Port());
    ASSERT_TRUE(c->connected);
    if (i % 3 == 0) {
      ASSERT_TRUE(c->Send("GET /api/scene HTTP/1.1\r\nHost: " + Host() + "\r\n"));
    } else if (i % 3 == 1) {
      ASSERT_TRUE(c->Send(Head("GET", "/app.js")));
      std::string answer;
      // Waits for the file's text, up to 100 times 20 ms, so that this connection is idle after a
      // complete answer and not still being served when the loop moves on.
      for (int k = 0; k < 100 && answer.find("export const x") == std::string::npos; ++k)
        answer += c->Read(milliseconds(20));
      ASSERT_EQ(RawConnection::Status(answer), 200) << answer;
    }
    held.push_back(std::move(c));
  }
  // Another client is answered within a second (the bound): before, it waited behind them for
  // their read and keep-alive timeouts, 5 s each.
  for (const char* path : {"/api/scene", "/app.js"}) {
    const auto t0 = Clock::now();
    // A new client means a new connection, made while the 45 others are still open from the same
    // address.
    httplib::Client c("127.0.0.1", server->Port());
    c.set_read_timeout(30, 0);
    const auto r = c.Get(path, Token());
    const auto took = Clock::now() - t0;
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_LT(took, milliseconds(1000)) << path;
  }
}

// Renders in flight, more than the renders run at once and more than a pool of eight threads,
// hold up no other call: each waits for its turn without holding the others' threads.
TEST_F(Serve, RendersInFlightHoldUpNoOtherCall) {
  const std::string slow =
      Json{{"text", kLatticeScene}, {"width", 4096}, {"height", 4096}, {"samples", 8}}.dump();
  std::vector<std::unique_ptr<RawConnection>> renders;
  // Sent by hand so that nothing here waits for the answers; the connections stay open and their
  // renders stay wanted until the vector goes.
  for (int i = 0; i < 10; ++i) {
    renders.push_back(std::make_unique<RawConnection>(server->Port()));
    ASSERT_TRUE(renders.back()->Send(
        Head("POST", "/api/render", static_cast<long long>(slow.size())) + slow));
  }
  std::this_thread::sleep_for(milliseconds(200));
  for (const char* path : {"/", "/api/scene"}) {
    const auto t0 = Clock::now();
    const auto r = Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_LT(Clock::now() - t0, milliseconds(1000)) << path;
  }
}  // the renders' clients go: their renders stop

// An address whose connections are all busy with requests gets 503 for another at once, with
// the headers of every answer; another address is served as ever.
TEST_F(Serve, ConnectionsArePerAddress) {
  Halt();
  // A small limit, so that four busy connections fill it without a large number of renders.
  Start(true, true, [](qxhost::ServeSettings& s) { s.connectionsPerAddress = 4; });
  const std::string slow =
      Json{{"text", kLatticeScene}, {"width", 4096}, {"height", 4096}, {"samples", 8}}.dump();
  std::vector<std::unique_ptr<RawConnection>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<RawConnection>(server->Port()));
    ASSERT_TRUE(
        busy.back()->Send(Head("POST", "/api/render", static_cast<long long>(slow.size())) + slow));
  }
  // Time for the server to read the four requests, so that their connections count as busy and not
  // as idle.
  std::this_thread::sleep_for(milliseconds(200));
  const std::string get = Head("GET", "/api/scene");
  RawConnection more(server->Port());
  ASSERT_TRUE(more.connected);
  // The result is not checked: the server may refuse and close before it reads this request, and
  // the answer that follows is what matters.
  more.Send(get);
  bool closed = false;
  const std::string refused = more.Read(milliseconds(2000), &closed);
  EXPECT_EQ(RawConnection::Status(refused), 503) << refused;
  EXPECT_NE(refused.find("too many connections from 127.0.0.1"), std::string::npos) << refused;
  EXPECT_NE(refused.find("X-Frame-Options: DENY"), std::string::npos) << refused;
  EXPECT_TRUE(closed);
  RawConnection other(server->Port(), "127.0.0.2");
  ASSERT_TRUE(other.connected);
  ASSERT_TRUE(other.Send(get));
  std::string answer;
  for (int k = 0; k < 100 && answer.find("\"text\"") == std::string::npos; ++k)
    answer += other.Read(milliseconds(20));
  EXPECT_EQ(RawConnection::Status(answer), 200) << answer;
}

// A head that comes a byte at a time, each in time for a per-read timeout, is dropped when the
// whole request has not come within the read timeout.
TEST_F(Serve, TricklingRequestsAreDroppedAtTheReadTimeout) {
  Halt();
  // The limit covers the request as a whole. The bytes below arrive about 20 ms apart, so a limit
  // on the gap between two reads would not be reached.
  Start(true, true, [](qxhost::ServeSettings& s) { s.readSeconds = 0.5; });
  RawConnection c(server->Port());
  ASSERT_TRUE(c.connected);
  // The head does not end, and its more than 200 bytes at 20 ms each would take over 4 s, well
  // past both the 0.5 s limit and the 2 s checked below.
  const std::string head =
      "GET /app.js HTTP/1.1\r\nHost: " + Host() + "\r\nX-Pad: " + std::string(200, 'a');
  const auto t0 = Clock::now();
  bool closed = false;
  for (std::size_t i = 0; i < head.size() && !closed; ++i) {
    if (!c.Send(head.substr(i, 1), milliseconds(100))) break;
    // Serves as the pause between bytes and as the check whether the server has closed; the text
    // it returns is not needed.
    c.Read(milliseconds(20), &closed);
  }
  const auto took = Clock::now() - t0;
  EXPECT_TRUE(closed) << "still open after " << head.size() << " bytes";
  EXPECT_LT(took, milliseconds(2000));
}

// A slow render (no channel: only its client's leaving can stop it) whose client goes away stops,
// and its turn goes to the next request at once.
TEST_F(Serve, DisconnectedClientsRenderStops) {
  Halt();
  // With a single slot the abandoned render would keep the next request waiting, so the time of
  // that answer shows whether the render was stopped.
  Start(true, true, [](qxhost::ServeSettings& s) { s.renders = 1; });
  const std::string slow =
      Json{{"text", kLatticeScene}, {"width", 4096}, {"height", 4096}, {"samples", 8}}.dump();
  {
    // The inner scope ends the connection: the destructor closes the socket without an answer
    // having been read.
    RawConnection c(server->Port());
    ASSERT_TRUE(c.Send(Head("POST", "/api/render", static_cast<long long>(slow.size())) + slow));
    std::this_thread::sleep_for(milliseconds(300));
  }  // gone, its render seconds from its end
  const auto t0 = Clock::now();
  const auto r = Post("/api/render", Json{{"text", kLatticeScene}, {"width", 32}, {"height", 16}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_LT(Clock::now() - t0, milliseconds(2000));
}

// A render past the time limit stops and says so.
TEST_F(Serve, RendersStopAtTheTimeLimit) {
  Halt();
  // Far less than the render below needs, and an exact value, since the message repeats it as "0.3
  // s".
  Start(true, true, [](qxhost::ServeSettings& s) { s.timeLimit = 0.3; });
  const auto t0 = Clock::now();
  const auto r =
      Post("/api/render",
           Json{{"text", kLatticeScene}, {"width", 4096}, {"height", 4096}, {"samples", 8}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_NE(ErrorOf(r).find("time limit of 0.3 s"), std::string::npos) << r->body;
  EXPECT_LT(Clock::now() - t0, milliseconds(3000));
  // The limit counts for one render and not for the server: a small one afterwards is done as
  // usual, and the slot of the stopped one is free again.
  EXPECT_EQ(Post("/api/render", Json{{"text", kLatticeScene}, {"width", 8}, {"height", 4}})->status,
            200);
}

// With one render at a time, a page that asks for many does not keep another page waiting for all
// of them: when the slot is free, the page served least recently goes next.
TEST_F(Serve, PreviewQueueTakesTurnsBetweenPages) {
  Halt();
  // One slot makes the order in which requests get their turn visible in the order of the answers.
  Start(true, true, [](qxhost::ServeSettings& s) { s.renders = 1; });
  std::mutex m;
  std::vector<std::string> done;  // "CHANNEL STATUS", in the order they are answered
  // The lambda copies channel, number and side because the arguments are gone when the thread
  // runs. It refers to the list and the mutex in the test, so all threads must be joined before
  // the test ends.
  auto send = [&](const std::string& channel, long long seq, int side) {
    return std::thread([&, channel, seq, side] {
      // The side decides the samples too: 4096 gets 8 and is meant to be superseded, 512 gets 2
      // and is meant to finish.
      const Json q = {
          {"text", kLatticeScene}, {"channel", channel}, {"seq", seq},
          {"width", side},         {"height", side},     {"samples", side > 512 ? 8 : 2}};
      httplib::Client c("127.0.0.1", server->Port());
      c.set_read_timeout(120, 0);
      const auto r = c.Post("/api/render", Token(), q.dump(), "application/json");
      std::lock_guard lock(m);
      done.push_back(channel + " " + std::to_string(r ? r->status : 0));
    });
  };
  // Page A's long render holds the slot while page A asks for three more and page B for one;
  // then page A supersedes the long one. The others take long enough (tens of milliseconds) that
  // the order of their answers is the order of their turns.
  std::vector<std::thread> threads;
  // Page A's channels share the ending ".pageA" but have different names, so its requests do not
  // supersede each other and wait side by side.
  threads.push_back(send("a1.pageA", 1, 4096));
  std::this_thread::sleep_for(milliseconds(300));
  for (const char* channel : {"a2.pageA", "a3.pageA", "a4.pageA", "b.pageB"}) {
    threads.push_back(send(channel, 1, 512));
    // Keeps the order of arrival certain: all three of page A's further requests are queued before
    // page B's, so a plain first-come queue would serve page B after them.
    std::this_thread::sleep_for(milliseconds(20));
  }
  std::this_thread::sleep_for(milliseconds(300));
  // Same channel as the long render with a higher number, which ends that render with 409 and
  // frees the slot.
  threads.push_back(send("a1.pageA", 2, 512));
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(done.size(), 6u);
  EXPECT_EQ(std::count(done.begin(), done.end(), "a1.pageA 409"), 1);
  // The 409 of the superseded render may be noted first, so the search skips to the first answer
  // with status 200, which must be page B's although it asked last of the four waiting.
  const auto first = std::find_if(done.begin(), done.end(), [](const std::string& d) {
    return d.size() > 4 && d.compare(d.size() - 4, 4, " 200") == 0;
  });
  ASSERT_NE(first, done.end());
  EXPECT_EQ(*first, "b.pageB 200");
  // Everything except the superseded render finishes: three of page A's, page B's and the
  // replacement make five.
  EXPECT_EQ(std::count_if(done.begin(), done.end(),
                          [](const std::string& d) { return d.find(" 200") != std::string::npos; }),
            5);
}

// The body limit holds however a body comes: with a length, chunked, or until the connection
// ends; a body under it is read whole however it comes.
TEST_F(Serve, BodiesOverTheLimitGet413HoweverTheyCome) {
  const std::string chunk = std::string(1 << 20, ' ');
  const std::string ok = Json{{"text", kLatticeScene}}.dump();
  const struct {
    const char* name;
    std::string head;
    bool chunked;
  } cases[] = {
      {"chunked", Head("POST", "/api/validate", -1, "Transfer-Encoding: chunked\r\n"), true},
      {"chunked, not found", Head("POST", "/nowhere", -1, "Transfer-Encoding: chunked\r\n"), true},
      {"no length", Head("POST", "/api/validate", -1, "Connection: close\r\n"), false},
  };
  for (const auto& c : cases) {
    RawConnection raw(server->Port());
    ASSERT_TRUE(raw.Send(c.head)) << c.name;
    std::string answer;
    // 20 MiB in pieces of 1 MiB, or fewer when the server stops reading and answers.
    for (int i = 0; i < 20 && RawConnection::Status(answer) == 0; ++i) {
      // A chunk starts with its size in hexadecimal: 100000 is 1048576 bytes, the length of
      // `chunk`. Without chunking the same bytes go out bare.
      std::string piece = c.chunked ? "100000\r\n" + chunk + "\r\n" : chunk;
      // A server that has refused the body may stop reading, so a failed send ends the loop and is
      // no error; the answer is read afterwards.
      if (!raw.Send(piece, milliseconds(2000))) break;
      answer += raw.Read(milliseconds(1));
    }
    if (c.chunked) raw.Send("0\r\n\r\n", milliseconds(500));
    // Without a length or chunks, the end of the body is the end of the connection. Shutting down
    // just the sending side marks it and leaves the other side open for the answer.
    if (!c.chunked) shutdown(raw.fd, SHUT_WR);
    answer += raw.Read(milliseconds(3000));
    EXPECT_EQ(RawConnection::Status(answer), 413) << c.name << ": " << answer.substr(0, 200);
    EXPECT_NE(answer.find("16 MiB"), std::string::npos) << c.name;
  }
  // Under the limit, chunked in small pieces: read whole.
  RawConnection raw(server->Port());
  std::string body = Head("POST", "/api/validate", -1, "Transfer-Encoding: chunked\r\n");
  for (std::size_t i = 0; i < ok.size(); i += 100) {
    const std::string piece = ok.substr(i, 100);
    char size[16];
    // The size must match the piece and not the step of 100: a full piece gives "64", the last one
    // usually less.
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    body += size + piece + "\r\n";
  }
  ASSERT_TRUE(raw.Send(body + "0\r\n\r\n"));
  std::string answer;
  for (int k = 0; k < 100 && answer.find("\"ok\":true") == std::string::npos; ++k)
    answer += raw.Read(milliseconds(20));
  EXPECT_EQ(RawConnection::Status(answer), 200) << answer;
  // A compressed body would be inflated past the limit: refused.
  const auto zipped =
      client->Post("/api/validate", {{"X-Qx-Token", server->Token()}, {"Content-Encoding", "gzip"}},
                   ok, "application/json");
  ASSERT_TRUE(zipped);
  // The header alone is enough for the refusal; the body sent here is plain text, and short.
  EXPECT_EQ(zipped->status, 415);
}

// The headers docs/editor.md promises, on every answer: refusals, errors and files alike, and on
// answers httplib makes itself (a request line it cannot read).
TEST_F(Serve, EveryAnswerCarriesTheSecurityHeaders) {
  const std::string port = std::to_string(server->Port());
  // Covers answers made at different stages: a good call, a file, a missing token, a foreign host
  // or origin, an unknown path, a wrong method, a bad body and an unreadable request line. The
  // case with a length of 1 << 30 sends no body at all, so 413 has to come from the announced
  // length.
  const struct {
    std::string request;
    int status;
  } cases[] = {
      {Head("GET", "/api/scene"), 200},
      {Head("GET", "/app.js"), 200},
      {"GET /api/scene HTTP/1.1\r\nHost: " + Host() + "\r\n\r\n", 401},
      {"GET /api/scene HTTP/1.1\r\nHost: evil.example:" + port + "\r\n\r\n", 403},
      {"GET /app.js HTTP/1.1\r\nHost: " + Host() + "\r\nOrigin: http://evil.example\r\n\r\n", 403},
      {Head("GET", "/missing.js"), 404},
      {Head("GET", "/api/render"), 405},
      {Head("POST", "/api/validate", 2) + "[]", 400},
      {Head("POST", "/api/validate", 1LL << 30), 413},
      {"GARBAGE\r\n\r\n", 400},
  };
  for (const auto& c : cases) {
    RawConnection raw(server->Port());
    ASSERT_TRUE(raw.Send(c.request));
    std::string answer;
    bool closed = false;
    for (int k = 0; k < 100 && !closed && answer.find("\r\n\r\n") == std::string::npos; ++k)
      answer += raw.Read(milliseconds(20), &closed);
    // Adding 2 keeps the CR LF of the last header line, so that a header in last place is found as
    // well. When the blank line did not come, npos + 2 wraps round to 1 and the head is one
    // character at most, which fails the status check.
    const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
    EXPECT_EQ(RawConnection::Status(head), c.status) << c.request.substr(0, 60);
    for (const char* h : {"X-Content-Type-Options: nosniff\r\n", "X-Frame-Options: DENY\r\n",
                          "Referrer-Policy: no-referrer\r\n"}) {
      const std::size_t at = head.find(h);
      EXPECT_NE(at, std::string::npos) << h << " in " << head;
      // A second search from just behind the first match catches a header that was set in two
      // places.
      EXPECT_EQ(head.find(h, at + 1), std::string::npos) << "twice: " << h;
    }
    // Refusals under /api/ count too: the 401, 403, 405, 400 and 413 answers must not be stored by
    // the browser any more than the good one.
    if (c.request.find(" /api/") != std::string::npos) {
      EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos) << head;
    }
  }
}

// A file it saved, replaced by a link out of the folder, is not written through; file names with
// control characters are refused.
TEST_F(Serve, SavesRefuseLinksOutOfTheFolderAndControlCharacters) {
  // After this save mine.json is a file the server wrote and may write again, so the 409 below
  // comes from the link and not from the rule about files that already exist.
  ASSERT_EQ(Post("/api/save", Json{{"text", kLatticeScene}, {"name", "mine.json"}})->status, 200);
  const fs::path outside = dir.parent_path() / (dir.filename().string() + "-outside.json");
  WriteText(outside, "outside\n");
  // Both ways of choosing a target are tried: mine.json by its name in the request, start.json by
  // giving no name.
  for (const fs::path& link : {dir / "mine.json", dir / "start.json"}) {
    fs::remove(link);
    fs::create_symlink(outside, link);
    Json request = {{"text", kLatticeScene}};
    if (link.filename() == "mine.json") request["name"] = "mine.json";
    const auto r = Post("/api/save", request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 409) << link;
    EXPECT_NE(ErrorOf(r).find("symbolic link"), std::string::npos) << ErrorOf(r);
    EXPECT_EQ(ReadText(outside), "outside\n");
    // The link itself must be untouched as well: replacing it with a regular file would also leave
    // the outside text as it was.
    EXPECT_TRUE(fs::is_symlink(link));
  }
  // A link to a file inside the folder is followed, as the atomic file follows it.
  fs::remove(dir / "start.json");
  WriteText(dir / "real.json", "{}");
  fs::create_symlink(dir / "real.json", dir / "start.json");
  ASSERT_EQ(Post("/api/save", Json{{"text", kLatticeScene}})->status, 200);
  // The new text is in the file the link points to, so saving did not put a regular file in the
  // link's place with the target left at its old content.
  EXPECT_EQ(ReadText(dir / "real.json"), kLatticeScene);
  for (const char* name : {"a\nb.json", "a\rb.json", "tab\t.json", "bell\x07.json", "del\x7f.json",
                           "esc\x1b[31m.json"}) {
    const auto r = Post("/api/save", Json{{"text", kLatticeScene}, {"name", name}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << name;
    EXPECT_NE(ErrorOf(r).find("control characters"), std::string::npos) << ErrorOf(r);
    EXPECT_FALSE(fs::exists(dir / name)) << name;
  }
}

TEST_F(Serve, ProbeGivesTheRenderedValue) {
  const int w = 40, h = 20;
  // Colour: the value before quantising is the pixel the PNG holds once quantised.
  const fs::path png = dir / "probe.png";
  WriteText(png, RenderedByHost(kLatticeScene, {"--size", "40x20"}));
  const PngFile f = ReadPng(png.string());
  ASSERT_TRUE(f.ok);
  // Both opposite corners and a point between them, so that an error of one at either edge or
  // swapped axes would show.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{13, 7}, std::pair{w - 1, h - 1}}) {
    const auto r =
        Post("/api/probe",
             Json{{"text", kLatticeScene}, {"width", w}, {"height", h}, {"x", x}, {"y", y}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    const Json j = Json::parse(r->body);
    EXPECT_EQ(j.at("type"), "color");
    // The PNG row holds three bytes per pixel, so channel 1 of x = 13 is byte 40. The probe gives
    // the value before rounding, and To8 has to bring it to exactly that byte.
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(qxhost::To8(j.at("value")[k].get<double>()), f.rows[y][3 * x + k]) << x << "," << y;
    // Double: the same bits as qxhost eval at the probe's position.
    const auto d = Post("/api/probe", Json{{"text", kDoubleScene},
                                           {"type", "double"},
                                           {"width", w},
                                           {"height", h},
                                           {"x", x},
                                           {"y", y}});
    const Json dj = Json::parse(d->body);
    EXPECT_EQ(dj.at("type"), "double");
    const Json p = dj.at("position");
    // The position depends on the pixel, the size and the planet radius, not on what the scene
    // computes, so both scenes must give the same one.
    EXPECT_EQ(p, j.at("position"));
    WriteText(dir / "d.json", kDoubleScene);
    // The position goes through text on its way to the command line. The comparison of the results
    // works only if Num writes digits that read back as the same double.
    const RunResult e =
        RunHost({"eval", (dir / "d.json").string(), "--type", "double", "--at",
                 qxhost::Num(p[0]) + "," + qxhost::Num(p[1]) + "," + qxhost::Num(p[2])});
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_EQ(qxhost::Num(dj.at("value").get<double>()) + "\n", e.out);
  }
  // A cross layout's empty cell has no position.
  const auto empty = Post("/api/probe", Json{{"text", kLatticeScene},
                                             {"projection", "cube"},
                                             {"width", 64},
                                             {"height", 48},
                                             {"x", 1},
                                             {"y", 1}});
  ASSERT_TRUE(empty);
  // At 64x48 the cross has 4 by 3 cells of 16 pixels, and (1, 1) lies in the corner cell, which
  // has no face. The answer is 200 with a null position and no value key.
  EXPECT_EQ(Json::parse(empty->body), (Json{{"position", nullptr}}));
}

TEST_F(Serve, EvalIsWhatQxhostEvalPrints) {
  // Besides ordinary points, one has components of 1e-300 and -1e300, so that very small and very
  // large numbers must also survive the way through JSON and through the command line.
  const std::vector<std::array<double, 3>> points = {
      {0, 0, 1000}, {1000, 0, 0}, {0.1, -0.2, 0.3}, {-707.1, 707.1, 3}, {1e-300, 0, -1e300}};
  Json list = Json::array();
  std::vector<std::string> at;
  for (const auto& p : points) {
    list.push_back({p[0], p[1], p[2]});
    at.push_back("--at");
    at.push_back(qxhost::Num(p[0]) + "," + qxhost::Num(p[1]) + "," + qxhost::Num(p[2]));
  }
  WriteText(dir / "e.json", kLatticeScene);
  for (const char* type : {"color", "vec3", "double", "int", "colora"}) {
    const auto r =
        Post("/api/eval", Json{{"text", kLatticeScene}, {"type", type}, {"points", list}});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200) << r->body;
    std::vector<std::string> args = {"eval", (dir / "e.json").string(), "--type", type};
    args.insert(args.end(), at.begin(), at.end());
    const RunResult e = RunHost(args);
    ASSERT_EQ(e.status, 0) << e.err;
    // Each value in qxhost eval's text: components by blanks, each number as it reads back.
    std::string text;
    const Json values = Json::parse(r->body).at("values");
    for (const Json& v : values) {
      // Types with several components come as an array for each point, double and int as a bare
      // number. An integer is printed without going through Num, as qxhost eval writes it.
      if (v.is_array()) {
        for (std::size_t k = 0; k < v.size(); ++k)
          text += (k ? " " : "") + qxhost::Num(v[k].get<double>());
      } else {
        text += v.is_number_integer() ? std::to_string(v.get<long long>())
                                      : qxhost::Num(v.get<double>());
      }
      text += "\n";
    }
    EXPECT_EQ(text, e.out) << type;
  }
  const auto none = Post(
      "/api/eval", Json{{"text", kLatticeScene}, {"type", "color"}, {"points", Json::array()}});
  // No points is a valid request with an empty list as its result, in contrast to a missing type.
  EXPECT_EQ(Json::parse(none->body), (Json{{"values", Json::array()}}));
}

TEST(ServeJson, NumbersReadBackExactly) {
  // The values that are easily lost: negative zero, the smallest positive double, a whole number
  // that must stay exact, and 1/3, which needs all its digits.
  const double cases[] = {0.0, -0.0, 0.1, -1.5e-7, 1e300, 4.9e-324, 6000000, 1.0 / 3};
  for (const double d : cases) {
    std::string out;
    qxhost::AppendJsonNumber(d, out);
    EXPECT_TRUE(Json::parse(out).is_number()) << out;       // valid JSON
    const double back = std::strtod(out.c_str(), nullptr);  // as JavaScript reads it
    // -0.0 and 0.0 compare equal, so the next check alone would miss a lost sign.
    EXPECT_EQ(std::signbit(back), std::signbit(d)) << out;
    EXPECT_EQ(back, d) << out;
  }
  // JSON has no number for these three, so they are written as strings, quotes included, and the
  // document stays valid.
  const struct {
    double d;
    const char* text;
  } special[] = {{std::numeric_limits<double>::quiet_NaN(), "\"nan\""},
                 {std::numeric_limits<double>::infinity(), "\"inf\""},
                 {-std::numeric_limits<double>::infinity(), "\"-inf\""}};
  for (const auto& s : special) {
    std::string out;
    qxhost::AppendJsonNumber(s.d, out);
    EXPECT_EQ(out, s.text);
  }
}

TEST_F(Serve, SavesTheStartFileOrNewFilesBesideIt) {
  std::string edited = kLatticeScene;
  // The text replaced is 6 characters long, the same as its replacement.
  edited.replace(edited.find("\"1\": 6"), 6, "\"1\": 4");
  // Inserts before the last closing brace, which is that of the whole scene, so "editor" becomes a
  // top-level key.
  edited.insert(edited.rfind('}'), R"(, "editor": {"positions": {"hex": [10, 20]}})");
  // No name: the start file, exactly the text given.
  const auto plain = Post("/api/save", Json{{"text", edited}});
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->status, 200) << plain->body;
  EXPECT_EQ(Json::parse(plain->body),
            (Json{{"name", "start.json"}, {"path", fs::canonical(dir / "start.json").string()}}));
  // The file must hold the text as it was sent, not a scene parsed and written again, which could
  // change its spacing and key order.
  EXPECT_EQ(ReadText(dir / "start.json"), edited);
  // A new name, then again (a file this server saved), then the start file by its name.
  for (const char* name : {"new.json", "new.json", "start.json"}) {
    const auto r = Post("/api/save", Json{{"text", edited}, {"name", name}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << name << " " << r->body;
    EXPECT_EQ(ReadText(dir / name), edited);
  }
  // Another file that exists is never overwritten.
  WriteText(dir / "other.json", "mine");
  const auto taken = Post("/api/save", Json{{"text", edited}, {"name", "other.json"}});
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->status, 409);
  EXPECT_EQ(ReadText(dir / "other.json"), "mine");
  // Names that are no plain .json file name of this folder.
  for (const char* name : {"../up.json", "sub/x.json", ".hidden.json", ".json", "x.txt", "",
                           "x.json/", "/tmp/abs.json", "x.JSON"}) {
    const auto r = Post("/api/save", Json{{"text", edited}, {"name", name}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << name;
    EXPECT_NE(ErrorOf(r).find(".json"), std::string::npos) << ErrorOf(r);
  }
  EXPECT_FALSE(fs::exists(dir.parent_path() / "up.json"));
  // A scene that does not load is not saved.
  const auto bad = Post("/api/save", Json{{"text", "{\"format\": 1}"}});
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(ErrorOf(bad).find("missing \"nodes\""), std::string::npos) << ErrorOf(bad);
  // The refused save leaves the earlier text in place: the scene is checked before the file is
  // touched.
  EXPECT_EQ(ReadText(dir / "start.json"), edited);
  // Nothing but the files saved: no temporary file left behind.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".json" || e.path().extension() == ".tmp")
      names.push_back(e.path().filename().string());
  // The order of a directory listing is not specified, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new.json", "other.json", "start.json"}));
}

TEST_F(Serve, SavedSceneRendersAsThePreview) {
  std::string edited = kLatticeScene;
  // Changes the picture as well as the editor's data, so that saving an unchanged scene by mistake
  // would be noticed.
  edited.replace(edited.find("\"1\": 6"), 6, "\"1\": 3");
  edited.insert(edited.rfind('}'), R"(, "editor": {"positions": {"col": [1.5, -2]}})");
  ASSERT_EQ(Post("/api/save", Json{{"text", edited}, {"name", "saved.json"}})->status, 200);
  const auto preview = Post("/api/render", Json{{"text", edited}, {"width", 64}, {"height", 32}});
  ASSERT_EQ(preview->status, 200);
  const fs::path out = dir / "saved.png";
  const RunResult r = RunHost(
      {"render", (dir / "saved.json").string(), "-o", out.string(), "-q", "--size", "64x32"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadText(out), preview->body);
}

TEST_F(Serve, SaveWithoutAStartFileNeedsAName) {
  Halt();
  Start(false);
  const auto r = Post("/api/save", Json{{"text", kLatticeScene}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  // There is no file to fall back on, so the request must name one, and the message says which key
  // is missing.
  EXPECT_NE(ErrorOf(r).find("\"name\""), std::string::npos);
}

// The editor's own key changes nothing that is rendered or evaluated.
// Base64 as the thumbnails carry their PNG files.
std::string FromBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int n = 0;
  for (const char c : text) {
    if (c == '=') break;
    // Shifts in six bits for each character. Older bits run out at the top of the 32, which does
    // no harm as they have been written already. The text must hold nothing but the alphabet and
    // the padding, since find gives npos for anything else.
    bits = bits << 6 | static_cast<std::uint32_t>(digits.find(c));
    // `n` counts the bits not yet written, and a byte goes out once there are eight. For "QQ==":
    // 16 gives n = 6, the second 16 gives bits = 1040 and n = 12, and 1040 >> 4 is 65, the letter
    // A.
    if ((n += 6) >= 8) out += static_cast<char>((bits >> (n -= 8)) & 255);
  }
  return out;
}

TEST_F(Serve, ThumbnailsAreEachNodesOwnRender) {
  // Each node is what qxhost render writes with it as the output, in its natural type: the
  // noise a double (grey over its own range), the lattice (a vector) colour.
  Json scene = Json::parse(kDoubleScene);
  // Nothing reads this node and it is not the output, so its thumbnail shows that any node of the
  // scene can be asked for.
  scene["nodes"]["noise"] = {{"type", "Fractal noise"}};
  const auto r = Post("/api/thumbnails", Json{{"text", scene.dump()},
                                              {"nodes", {"noise", "hex"}},
                                              {"width", 24},
                                              {"height", 12},
                                              {"channel", "thumbs"},
                                              {"seq", 1}});
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const Json answer = Json::parse(r->body).at("thumbnails");
  // The answers come in the order the nodes were asked for, not in that of the scene, so they can
  // be read by index.
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0].at("node"), "noise");
  EXPECT_EQ(answer[0].at("type"), "double");
  scene["output"] = "noise";
  // The expected picture is made by setting the node as the scene's output and rendering that on
  // the command line, at the same size and with the type the server chose.
  EXPECT_EQ(FromBase64(answer[0].at("png")),
            RenderedByHost(scene.dump(), {"--type", "double", "--size", "24x12"}));
  const Json range = answer[0].at("range");
  EXPECT_LT(range[0].get<double>(), range[1].get<double>());
  EXPECT_EQ(answer[1].at("node"), "hex");
  EXPECT_EQ(answer[1].at("type"), "color");
  // A range belongs to grey pictures of doubles; a colour picture must not have the key at all.
  EXPECT_FALSE(answer[1].contains("range"));
  scene["output"] = "hex";
  EXPECT_EQ(FromBase64(answer[1].at("png")), RenderedByHost(scene.dump(), {"--size", "24x12"}));

  // One unknown name or one entry that is no string fails the whole request, even next to a good
  // node, and null counts as not given. The last case has valid nodes and is refused for its size
  // alone.
  const struct {
    Json nodes;
    int side, status;
  } bad[] = {{{"hex", "nope"}, 8, 400},
             {{"hex", 3}, 8, 400},
             {nullptr, 8, 400},
             {{"hex", "p"}, 4096, 413}};
  for (const auto& b : bad) {
    const auto e = Post(
        "/api/thumbnails",
        Json{{"text", kDoubleScene}, {"nodes", b.nodes}, {"width", b.side}, {"height", b.side}});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status, b.status) << b.nodes.dump() << " " << e->body;
  }
}

// After an edit of one leaf only it and the nodes that read it are rendered again; the others come
// from the server's cache, and every picture is still that node's own render. Renaming a node and
// the editor's key render nothing; another view renders everything.
TEST_F(Serve, ThumbnailsRenderOnlyWhatAnEditChanged) {
  // "p" feeds "r"; "f" and "r" feed "sum"; "sum" and "r" feed "mix"; "lone" feeds nothing. A
  // change in "f" therefore reaches "sum" directly and "mix" through it, and leaves "p", "r" and
  // "lone" alone.
  Json scene = Json::parse(R"js({"format": 1, "output": "mix", "nodes": {
      "p": {"type": "Sample position"},
      "f": {"type": "Fractal noise", "params": {"Octaves": 3}},
      "r": {"type": "Ridged multifractal", "params": {"Position": {"node": "p"}, "Seed": 2}},
      "sum": {"type": "Add", "params": {"A": {"node": "f"}, "B": {"node": "r"}}},
      "mix": {"type": "Mix", "params": {"A": {"node": "sum"}, "B": {"node": "r"}, "T": 0.3}},
      "lone": {"type": "Billow noise"}}})js");
  const std::vector<std::string> all = {"p", "f", "r", "sum", "mix", "lone"};
  // Goes up with each call, because all of them use one channel, where an older number would be
  // answered with 409.
  int seq = 0;
  std::map<std::string, std::string> last;  // node -> PNG of the last answer
  // Returns the names the server says it rendered in this call, and keeps each picture in `last`
  // whether it was rendered or came from the cache.
  const auto ask = [&](const Json& s, const std::vector<std::string>& nodes, int side = 24) {
    const auto r = Post("/api/thumbnails", Json{{"text", s.dump()},
                                                {"nodes", nodes},
                                                {"width", side},
                                                {"height", side / 2},
                                                {"channel", "thumbs"},
                                                {"seq", ++seq}});
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    const Json a = Json::parse(r->body);
    std::set<std::string> rendered;
    for (const Json& id : a.at("rendered")) rendered.insert(id.get<std::string>());
    EXPECT_EQ(a.at("thumbnails").size(), nodes.size());
    for (const Json& t : a.at("thumbnails"))
      last[t.at("node").get<std::string>()] = FromBase64(t.at("png").get<std::string>());
    return rendered;
  };
  // Takes the scene by value, since it changes the output. All nodes but "p" are rendered as
  // doubles here, to match the type the server picks for them.
  const auto own = [&](Json s, const std::string& id) {
    s["output"] = id;
    const bool grey = id == "f" || id == "r" || id == "sum" || id == "mix" || id == "lone";
    return RenderedByHost(s.dump(),
                          grey ? std::vector<std::string>{"--type", "double", "--size", "24x12"}
                               : std::vector<std::string>{"--size", "24x12"});
  };
  using Set = std::set<std::string>;
  EXPECT_EQ(ask(scene, all), Set(all.begin(), all.end()));
  const auto before = last;
  // The same scene again renders nothing, yet the answer still has all the pictures, and they are
  // the same bytes.
  EXPECT_EQ(ask(scene, all), Set{});
  EXPECT_EQ(last, before);

  scene["nodes"]["f"]["params"]["Octaves"] = 5;
  // Exactly the edited node and its readers, near and far. A missing name would mean an old
  // picture was served, and an extra one that work was repeated.
  EXPECT_EQ(ask(scene, all), (Set{"f", "sum", "mix"}));
  for (const std::string& id : all) {
    EXPECT_EQ(last[id], own(scene, id)) << id;
    if (id != "f" && id != "sum" && id != "mix") {
      EXPECT_EQ(last[id], before.at(id)) << id;
    }
  }
  // Makes sure the edit changed the picture at all; otherwise an outdated one could not be told
  // from a new one.
  EXPECT_NE(last["f"], before.at("f"));

  // Renamed (its readers follow), moved: nothing new to render.
  Json renamed = scene;
  renamed["nodes"]["ridge"] = renamed["nodes"]["r"];
  renamed["nodes"].erase("r");
  // Both readers of "r" must follow the new name, or the scene would refer to a node that is gone
  // and would not load.
  renamed["nodes"]["sum"]["params"]["B"] = {{"node", "ridge"}};
  renamed["nodes"]["mix"]["params"]["B"] = {{"node", "ridge"}};
  renamed["editor"] = {{"positions", {{"mix", {40, 8}}}}};
  EXPECT_EQ(ask(renamed, {"p", "f", "ridge", "sum", "mix", "lone"}), Set{});
  // The original scene is in the cache at a side of 24, but at 32 each picture is a different one,
  // so all six are rendered.
  EXPECT_EQ(ask(scene, all, 32).size(), all.size());
}

// The cache keeps at most its bytes, forgetting the least recently used first; a picture larger
// than the whole cache is not kept.
TEST(ThumbnailCache, KeepsItsBoundForgettingTheLeastRecentlyUsed) {
  qxhost::serve::ThumbnailCache cache(100);
  const auto picture = [](std::size_t n) {
    return qxhost::serve::Thumbnail{"color", std::string(n, 'x'), {}};
  };
  cache.Put({1, 0}, picture(40));
  cache.Put({2, 0}, picture(40));
  EXPECT_TRUE(cache.Find({1, 0}));  // now the most recently used
  // A third picture would make 120 bytes of 100, so one has to go. The look-up of {1, 0} just
  // before made {2, 0} the one used longest ago, and 80 bytes remain.
  cache.Put({3, 0}, picture(40));
  EXPECT_TRUE(cache.Find({1, 0}));
  EXPECT_FALSE(cache.Find({2, 0}));
  EXPECT_TRUE(cache.Find({3, 0}));
  EXPECT_EQ(cache.Bytes(), 80u);
  cache.Put({3, 0}, picture(60));  // the same key again: replaced, not counted twice
  // Replacing 40 bytes by 60 gives 80 - 40 + 60 = 100, which is just within the bound, so nothing
  // else is dropped.
  EXPECT_EQ(cache.Bytes(), 100u);
  // One byte more than the cache may hold. It is turned away without emptying the cache first, so
  // the entries and the count stay as they were.
  cache.Put({4, 0}, picture(101));
  EXPECT_FALSE(cache.Find({4, 0}));
  EXPECT_EQ(cache.Find({3, 0})->png.size(), 60u);
  EXPECT_EQ(cache.Bytes(), 100u);
}

TEST_F(Serve, ValidateNamesTheSceneAsTheRequestDoes) {
  const auto r = Post("/api/validate", Json{{"text", "{"}, {"name", "opened.json"}});
  ASSERT_TRUE(r);
  // The name from the request stands in front of the message in place of the start file's, which
  // this server also has.
  EXPECT_EQ(Json::parse(r->body).at("error").get<std::string>().rfind("opened.json: ", 0), 0u)
      << r->body;
}

TEST_F(Serve, EditorKeyIsIgnoredByRenderAndEval) {
  // The two scenes differ by the editor's key alone, so any difference in the answers would come
  // from it.
  std::string with = kLatticeScene;
  // The editor's positions, frames and comments, as the page stores them, and keys it never wrote.
  with.insert(with.rfind('}'), R"(, "editor": {"positions": {"hex": [0, 0]}, "zoom": 2, )"
                               R"("groups": [{"title": "lattice", "nodes": ["hex"]}], )"
                               R"("comments": [{"text": "a note", "at": [10, -40]}]})");
  const Json points = {{0, 0, 1000}, {1, 2, 3}};
  for (const char* call : {"/api/render", "/api/eval"}) {
    Json a = {{"text", kLatticeScene}, {"width", 32}, {"height", 16}};
    if (std::string(call) == "/api/eval")
      a = {{"text", kLatticeScene}, {"type", "color"}, {"points", points}};
    Json b = a;
    b["text"] = with;
    const auto ra = Post(call, a), rb = Post(call, b);
    ASSERT_TRUE(ra && rb);
    ASSERT_EQ(ra->status, 200);
    ASSERT_EQ(rb->status, 200) << rb->body;
    EXPECT_EQ(ra->body, rb->body) << call;
  }
}

// The program itself: the printed line, a request, SIGTERM and SIGINT end it with status 0.
class ServeProgram : public ::testing::TestWithParam<int> {};

// Starts qxhost serve ARGS with standard output into a pipe; returns the pid and the first line.
std::pair<pid_t, std::string> StartServe(const std::vector<std::string>& args) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the writing end of the pipe; standard error is left as it
  // is, so its messages still reach the test's own output.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<std::string> all = {QXHOST_PATH, "--plugin", QX_MODULE_PATH, "serve"};
  all.insert(all.end(), args.begin(), args.end());
  // Holds pointers into the strings of `all`, which must stay unchanged until the spawn, and ends
  // with the null pointer that posix_spawn expects.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, QXHOST_PATH, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copy of the writing end. Otherwise the read below would wait for
  // ever if the program ended without printing a line, as the pipe would still have a writer.
  close(fds[1]);
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  return {pid, line};
}

int WaitFor(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A program that the signal itself killed did not exit by itself and gives -1, so a test that
  // expects 0 also shows that the signal was handled.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_P(ServeProgram, PrintsTheAddressServesAndStops) {
  const fs::path scene = TempDir() / "s.json";
  WriteText(scene, kLatticeScene);
  const auto [pid, line] = StartServe({scene.string(), "--port", "0", "--web", TempDir().string()});
  const std::string head = "qxhost: editor at http://127.0.0.1:";
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  const std::size_t slash = line.find("/#token=", head.size());
  ASSERT_NE(slash, std::string::npos) << line;
  // The port is what stands between the fixed beginning of the line and "/#token="; that marker is
  // 8 characters long, and the rest of the line is the token.
  const int port = std::stoi(line.substr(head.size(), slash - head.size()));
  const std::string token = line.substr(slash + 8);
  EXPECT_EQ(token.size(), qxhost::kTokenDigits);
  httplib::Client c("127.0.0.1", port);
  const auto r = c.Get("/api/scene", {{"X-Qx-Token", token}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(Json::parse(r->body).at("text"), kLatticeScene);
  kill(pid, GetParam());
  // Waits without a time limit for the program to end; the bound on how long stopping takes is
  // checked by the next test.
  EXPECT_EQ(WaitFor(pid), 0);
}

INSTANTIATE_TEST_SUITE_P(Serve, ServeProgram, ::testing::Values(SIGTERM, SIGINT));

// SIGTERM ends the server within a second (the bound) whatever it is doing: a slow render in
// progress, connections idle or still sending their heads. Before, it waited for each of them.
TEST(ServeProgramStops, WithinASecondOfSigterm) {
  const fs::path scene = TempDir() / "s.json";
  WriteText(scene, kLatticeScene);
  const auto [pid, line] = StartServe({scene.string(), "--port", "0", "--web", TempDir().string()});
  // The last colon of the line is the one before the port, since neither the marker nor a
  // hexadecimal token contains one.
  const std::size_t colon = line.rfind(':'), slash = line.find("/#token=");
  ASSERT_NE(slash, std::string::npos) << line;
  const int port = std::stoi(line.substr(colon + 1, slash - colon - 1));
  const std::string token = line.substr(slash + 8);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  std::vector<std::unique_ptr<RawConnection>> held;
  const std::string slow =
      Json{{"text", kLatticeScene}, {"width", 4096}, {"height", 4096}, {"samples", 8}}.dump();
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(held.back()->Send(
        "POST /api/render HTTP/1.1\r\nHost: " + host + "\r\nX-Qx-Token: " + token +
        "\r\nContent-Length: " + std::to_string(slow.size()) + "\r\n\r\n" + slow));
  }
  // Of the twelve, six say nothing and six have sent a head without its closing blank line. With
  // the two renders, each kind of unfinished work is present when the signal comes.
  for (int i = 0; i < 12; ++i) {
    held.push_back(std::make_unique<RawConnection>(port));
    if (i % 2) {
      ASSERT_TRUE(held.back()->Send("GET / HTTP/1.1\r\nHost: " + host + "\r\n"));
    }
  }
  // Lets the renders begin and the heads arrive, so that the program is stopped in the middle of
  // its work and not before it.
  std::this_thread::sleep_for(milliseconds(300));
  const auto t0 = Clock::now();
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitFor(pid), 0);
  EXPECT_LT(Clock::now() - t0, milliseconds(1000));
}

TEST(ServeProgramErrors, PortTakenOrBadOptions) {
  const fs::path scene = TempDir() / "s.json";
  WriteText(scene, kLatticeScene);
  // This server stays up during the whole loop, because the first case needs a port that is really
  // taken.
  const auto [pid, line] = StartServe({scene.string(), "--port", "0"});
  const std::size_t colon = line.rfind(':'), slash = line.find("/#");
  ASSERT_NE(slash, std::string::npos) << line;
  const std::string port = line.substr(colon + 1, slash - colon - 1);
  // Status 1 is for a server that could not listen: port taken, or a host with no address. Status
  // 2 is for options and scenes refused beforehand. 65536 is one above the highest port, and names
  // under .invalid are reserved so that they do not resolve.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"serve", scene.string(), "--port", port}, 1, "--port 0"},
      {{"serve", scene.string(), "--port", "65536"}, 2, "--port"},
      {{"serve", scene.string(), "--port", "x"}, 2, "--port"},
      {{"serve", scene.string(), "--time-limit", "-1"}, 2, "--time-limit"},
      {{"serve", scene.string(), "--time-limit", "soon"}, 2, "--time-limit"},
      {{"serve", (TempDir() / "missing.json").string()}, 2, "missing.json"},
      {{"serve", "a.json", "b.json"}, 2, "at most one"},
      {{"serve", scene.string(), "--listen", "no.such.host.invalid", "--port", "0"},
       1,
       "no.such.host.invalid"},
  };
  for (const auto& c : cases) {
    const RunResult r = RunHost(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // One line on standard error for each failure, whatever its cause, so a usage text or a second
    // message would be noticed.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  kill(pid, SIGTERM);
  // The server from the start of the test has to end normally as well: the attempt to take its
  // port did not disturb it.
  EXPECT_EQ(WaitFor(pid), 0);
}

}  // namespace
}  // namespace qxhosttest
