// The Python extension over libqxhost's public API: one module per process, scenes, evaluation of
// numpy arrays and rendering into them with the GIL released, stopped by Ctrl-C. The Python
// package (qxfunctions/__init__.py) adds the names Python users call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qxfunctions/Host.h"

namespace py = pybind11;

namespace {

// The module is loaded once per process, on first use: from QX_PLUGIN or beside libqxhost.
std::shared_ptr<const qxfunctions::Module> TheModule() {
  // The lock spans both the test and the load, so two threads making the first call cannot load
  // twice. If Load throws, the pointer stays null and the next call tries again.
  static std::mutex mutex;
  static std::shared_ptr<const qxfunctions::Module> module;
  std::lock_guard lock(mutex);
  if (!module) module = qxfunctions::Module::Load();
  return module;
}

// The interpreter's main thread, the one Python's signal handlers run on.
unsigned long mainThread = 0;

// The calls that run with the GIL released, and the interpreter's exit. At exit (an atexit
// function: before the interpreter finalises, while other threads may still take the GIL) every
// running call is cancelled and waited for. From then on a call of any thread but the main one
// never takes the GIL again: it waits for the process to end, as the daemon thread it is on is
// meant to. Taking the GIL once the interpreter finalises would end the thread part way through
// C++ (the interpreter exits such threads on the spot), and the process would abort. Thread
// contract: every member under `m`; Stop is called with the GIL released.
class Calls {
 public:
  // False when the call is not to run: the interpreter exits and this is not the main thread.
  bool Enter(qxfunctions::Cancel& cancel, bool main) {
    std::lock_guard lock(m);
    if (exiting && !main) return false;
    running.push_back(&cancel);
    return true;
  }
  // The call's work has ended. Returns when it may take the GIL back, and then Returned follows
  // once it has; at exit it does not return but on the main thread.
  void Leave(qxfunctions::Cancel& cancel, bool main) {
    std::unique_lock lock(m);
    std::erase(running, &cancel);
    if (exiting && !main) {
      changed.notify_all();
      lock.unlock();
      Park();
    }
    ++returning;
  }
  void Returned() {
    std::lock_guard lock(m);
    --returning;
    changed.notify_all();
  }
  // At exit: cancels the running calls and waits until each has ended or taken the GIL back.
  void Stop() {
    std::unique_lock lock(m);
    exiting = true;
    for (qxfunctions::Cancel* c : running) c->Request();
    changed.wait(lock, [&] { return running.empty() && returning == 0; });
  }
  [[noreturn]] static void Park() {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }

 private:
  std::mutex m;
  std::condition_variable changed;
  std::vector<qxfunctions::Cancel*> running;
  int returning = 0;
  bool exiting = false;
};

// Never destroyed: threads parked at exit may outlive the library's static objects.
Calls& TheCalls() {
  static Calls* calls = new Calls;
  return *calls;
}

// Runs work(cancel) with the GIL released, called with it held. On the main thread the Cancel
// polls for signals (PyErr_CheckSignals, with the GIL taken for that moment): Ctrl-C stops the
// work within milliseconds and raises KeyboardInterrupt, or whatever the signal's handler raised.
// The GIL is taken back by plain calls, not by a destructor, and the work's failure is rethrown
// only once it is held.
template <class Work>
void WithoutGil(Work&& work) {
  const bool main = PyThread_get_thread_ident() == mainThread;
  PyThreadState* state = nullptr;
  std::function<bool()> signals;
  if (main)
    signals = [&state] {
      PyEval_RestoreThread(state);
      const bool raised = PyErr_CheckSignals() != 0;
      state = PyEval_SaveThread();
      return raised;
    };
  qxfunctions::Cancel cancel(std::move(signals));
  Calls& calls = TheCalls();
  state = PyEval_SaveThread();
  if (!calls.Enter(cancel, main)) Calls::Park();
  std::exception_ptr failure;
  try {
    work(&cancel);
  } catch (...) {
    failure = std::current_exception();
  }
  calls.Leave(cancel, main);
  PyEval_RestoreThread(state);
  calls.Returned();
  // A signal handler's exception goes first: it is why the work was cancelled, and it is not
  // lost when the work ended before it saw the request.
  if (PyErr_Occurred()) throw py::error_already_set();
  if (failure) std::rethrow_exception(failure);
}

using Points = py::array_t<double, py::array::c_style | py::array::forcecast>;

py::array_t<double> Eval(const qxfunctions::Scene& scene, const Points& points,
                         const std::string& typeName, const std::string& evaluatorName) {
  const qxfunctions::OutputType type = qxfunctions::ParseOutputType(typeName);
  if (evaluatorName != "batched" && evaluatorName != "per-sample")
    throw py::value_error("evaluator is \"batched\" or \"per-sample\", not \"" + evaluatorName +
                          "\"");
  const qxfunctions::Evaluator evaluator = evaluatorName == "batched"
                                               ? qxfunctions::Evaluator::Batched
                                               : qxfunctions::Evaluator::PerSample;
  if (points.ndim() != 2 || points.shape(1) != 3)
    throw py::value_error("points must be an (N, 3) array, not one of shape (" + [&] {
      std::string s;
      for (py::ssize_t i = 0; i < points.ndim(); ++i)
        s += (i ? ", " : "") + std::to_string(points.shape(i));
      return s;
    }() + ")");
  const auto n = static_cast<std::size_t>(points.shape(0));
  const int k = qxfunctions::Components(type);
  py::array_t<double> out =
      k == 1 ? py::array_t<double>({static_cast<py::ssize_t>(n)})
             : py::array_t<double>({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(k)});
  const double* in = points.data();
  double* res = out.mutable_data();
  WithoutGil(
      [&](qxfunctions::Cancel* cancel) { scene.Eval(in, n, type, res, 0, cancel, evaluator); });
  return out;
}

// The render settings from the package's keyword arguments, already of the right types and
// lengths (qxfunctions/__init__.py checks them); None or absent: the scene's own or the default.
qxfunctions::RenderSettings Settings(const py::dict& d) {
  qxfunctions::RenderSettings s;
  auto get = [&]<class T>(const char* key, std::optional<T>& field) {
    if (d.contains(key) && !d[key].is_none()) field = d[key].cast<T>();
  };
  get("size", s.size);
  get("projection", s.projection);
  get("window", s.window);
  get("extent", s.extent);
  get("origin", s.origin);
  get("axes", s.axes);
  get("face", s.face);
  get("layout", s.layout);
  get("tile", s.tile);
  get("samples", s.samples);
  get("type", s.type);
  get("range", s.range);
  get("evaluator", s.evaluator);
  return s;
}

py::dict Region(const qxfunctions::Scene& scene, const py::dict& settings) {
  const qxfunctions::RenderRegion r = scene.Region(Settings(settings));
  py::dict d;
  d["x"] = r.x;
  d["y"] = r.y;
  d["width"] = r.width;
  d["height"] = r.height;
  d["channels"] = r.channels;
  d["image_width"] = r.imageWidth;
  d["image_height"] = r.imageHeight;
  d["projection"] = r.projection;
  d["type"] = r.type;
  // The explicit py::object gives both arms of the conditional one type; an unset range reaches
  // Python as None.
  d["range"] = r.range ? py::object(py::make_tuple((*r.range)[0], (*r.range)[1])) : py::none();
  return d;
}

py::dict Placement(const qxfunctions::Scene& scene, const py::dict& settings) {
  const qxfunctions::RenderPlacement p = scene.Placement(Settings(settings));
  py::dict d;
  d["projection"] = p.projection;
  d["planet_radius"] = p.planetRadius;
  d["window"] = py::make_tuple(p.window[0], p.window[1], p.window[2], p.window[3]);
  d["extent"] = py::make_tuple(p.extent[0], p.extent[1], p.extent[2], p.extent[3]);
  d["origin"] = py::make_tuple(p.origin[0], p.origin[1], p.origin[2]);
  d["axes"] = py::make_tuple(p.axes[0], p.axes[1], p.axes[2], p.axes[3], p.axes[4], p.axes[5]);
  d["face"] = p.face.empty() ? py::object(py::none()) : py::str(p.face);
  d["layout"] = p.layout.empty() ? py::object(py::none()) : py::str(p.layout);
  return d;
}

py::array_t<double> Render(const qxfunctions::Scene& scene, const py::dict& settings,
                           unsigned threads) {
  const qxfunctions::RenderSettings s = Settings(settings);
  const qxfunctions::RenderRegion r = scene.Region(s);
  std::vector<py::ssize_t> shape = {r.height, r.width};
  if (r.channels > 1) shape.push_back(r.channels);
  py::array_t<double> out(shape);
  double* res = out.mutable_data();
  WithoutGil(
      [&](qxfunctions::Cancel* cancel) { scene.Render(s, res, r.Values(), threads, cancel); });
  return out;
}

}  // namespace

PYBIND11_MODULE(_qxfunctions, m) {
  m.doc() = "The qxfunctions nodes: scenes and their evaluation (see the qxfunctions package)";
  py::register_exception<qxfunctions::Error>(m, "Error", PyExc_ValueError);

  mainThread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  m.def("_stop_calls", [] {
    py::gil_scoped_release release;  // on the main thread, before the interpreter finalises
    TheCalls().Stop();
  });
  py::module_::import("atexit").attr("register")(m.attr("_stop_calls"));

  m.def("module_path", [] { return TheModule()->Path(); });
  m.def("catalog_json", [] { return TheModule()->CatalogJson(); });

  py::class_<qxfunctions::Scene>(m, "Scene")
      .def_static(
          "_from_file",
          [](const std::string& path, double maxCost, int maxLoop) {
            return qxfunctions::Scene::FromFile(TheModule(), path, {maxCost, maxLoop});
          },
          py::arg("path"), py::arg("max_cost"), py::arg("max_loop"))
      .def_static(
          "_from_text",
          [](const std::string& text, const std::string& name, double maxCost, int maxLoop) {
            return qxfunctions::Scene::FromText(TheModule(), text, name, {maxCost, maxLoop});
          },
          py::arg("text"), py::arg("name"), py::arg("max_cost"), py::arg("max_loop"))
      .def_property_readonly("text", &qxfunctions::Scene::Text)
      .def_property_readonly("name", &qxfunctions::Scene::Name)
      .def_property_readonly("max_cost",
                             [](const qxfunctions::Scene& s) { return s.Options().maxCost; })
      .def_property_readonly("max_loop",
                             [](const qxfunctions::Scene& s) { return s.Options().maxLoop; })
      .def_property_readonly("warnings", &qxfunctions::Scene::Warnings)
      .def("_eval", &Eval, py::arg("points"), py::arg("type"), py::arg("evaluator"))
      .def("_region", &Region, py::arg("settings"))
      .def("_placement", &Placement, py::arg("settings"))
      .def("_render", &Render, py::arg("settings"), py::arg("threads"));
}
