// The Python extension over libqxhost's public API: one module per process, scenes, evaluation of
// numpy arrays with the GIL released. The Python package (qxfunctions/__init__.py) adds the names
// Python users call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <string>

#include "qxfunctions/Host.h"

namespace py = pybind11;

namespace {

// The module is loaded once per process, on first use: from QX_PLUGIN or beside libqxhost.
std::shared_ptr<const qxfunctions::Module> TheModule() {
  static std::mutex mutex;
  static std::shared_ptr<const qxfunctions::Module> module;
  std::lock_guard lock(mutex);
  if (!module) module = qxfunctions::Module::Load();
  return module;
}

using Points = py::array_t<double, py::array::c_style | py::array::forcecast>;

py::array_t<double> Eval(const qxfunctions::Scene& scene, const Points& points,
                         const std::string& typeName) {
  const qxfunctions::OutputType type = qxfunctions::ParseOutputType(typeName);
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
  {
    py::gil_scoped_release release;
    scene.Eval(in, n, type, res);
  }
  return out;
}

}  // namespace

PYBIND11_MODULE(_qxfunctions, m) {
  m.doc() = "The qxfunctions nodes: scenes and their evaluation (see the qxfunctions package)";
  py::register_exception<qxfunctions::Error>(m, "Error", PyExc_ValueError);

  m.def("module_path", [] { return TheModule()->Path(); });
  m.def("catalog_json", [] { return TheModule()->CatalogJson(); });

  py::class_<qxfunctions::Scene>(m, "Scene")
      .def_static(
          "_from_file",
          [](const std::string& path) { return qxfunctions::Scene::FromFile(TheModule(), path); },
          py::arg("path"))
      .def_static(
          "_from_text",
          [](const std::string& text, const std::string& name) {
            return qxfunctions::Scene::FromText(TheModule(), text, name);
          },
          py::arg("text"), py::arg("name") = "<string>")
      .def_property_readonly("text", &qxfunctions::Scene::Text)
      .def_property_readonly("name", &qxfunctions::Scene::Name)
      .def("_eval", &Eval, py::arg("points"), py::arg("type"));
}
