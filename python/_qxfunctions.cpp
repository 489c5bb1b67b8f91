// The Python extension over libqxhost's public API: one module per process, scenes, evaluation of
// numpy arrays and rendering into them with the GIL released. The Python package
// (qxfunctions/__init__.py) adds the names Python users call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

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
  {
    py::gil_scoped_release release;
    scene.Render(s, res, r.Values(), threads);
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
      .def("_eval", &Eval, py::arg("points"), py::arg("type"))
      .def("_region", &Region, py::arg("settings"))
      .def("_placement", &Placement, py::arg("settings"))
      .def("_render", &Render, py::arg("settings"), py::arg("threads"));
}
