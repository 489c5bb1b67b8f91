// The editor's routes: the API table, one row per call and a handler each, the static files of
// the front end and the error answers. Adding a call is a row in kCalls (Routes.cpp) and a
// handler here. Thread contract: built on the constructing thread; the handlers run on any
// request thread at once and share only the catalogue, the queue of previews, the cache of
// thumbnails and, under `saving`, the files saved.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "eval/Catalog.h"
#include "eval/PluginModule.h"
#include "scene/Scene.h"
#include "serve/Admission.h"
#include "serve/Previews.h"
#include "serve/Serve.h"
#include "serve/Thumbnails.h"

namespace qxhost::serve {

class Routes {
 public:
  // Reads the catalogue; the module and the catalogue are borrowed, as is the queue.
  Routes(const PluginModule& module, const Catalog& catalog, const ServeSettings& settings,
         Previews& previews);

  // Installs on `http`: the admission of every request, the calls, the static files and the
  // JSON error answers. `admission` is borrowed and must outlive `http`'s serving.
  void Install(httplib::Server& http, const Admission& admission);

 private:
  using Handler = void (Routes::*)(const httplib::Request&, httplib::Response&);
  struct Call {
    bool get;  // else POST
    const char* path;
    Handler handler;
  };
  static const Call kCalls[];

  // Runs a handler, every exception an error answer.
  template <class F>
  void Guarded(httplib::Response& res, F&& f);

  Scene Load(const std::string& text) const;

  void Catalog(const httplib::Request& req, httplib::Response& res);
  void SceneText(const httplib::Request& req, httplib::Response& res);
  void Validate(const httplib::Request& req, httplib::Response& res);
  void RenderPng(const httplib::Request& req, httplib::Response& res);
  void Probe(const httplib::Request& req, httplib::Response& res);
  void MeshGlb(const httplib::Request& req, httplib::Response& res);
  void Eval(const httplib::Request& req, httplib::Response& res);
  void Thumbnails(const httplib::Request& req, httplib::Response& res);
  void Save(const httplib::Request& req, httplib::Response& res);
  void Static(const httplib::Request& req, httplib::Response& res);

  const qxhost::Catalog& catalog;
  ServeSettings settings;
  Previews& previews;
  std::string catalogJson, label;
  std::filesystem::path scenePath, folder, webDir;
  std::filesystem::path startReal;  // the start file, links resolved, as the server started
  std::mutex saving;
  std::set<std::filesystem::path> saved;  // under `saving`
  // The recent thumbnails by key: a few hundred of the editor's size; under its own lock.
  ThumbnailCache thumbnails{std::size_t{4} << 20};
};

}  // namespace qxhost::serve
